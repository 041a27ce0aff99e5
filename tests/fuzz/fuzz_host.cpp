// libFuzzer entry for a real host's ear (online/listener.h) driven through
// sequences of datagrams from many addresses. The host runs on a memory
// transport and a clock of its own; the clients beside it make their keys
// as a joiner does (its commitment, its share, the keys and the proof), so
// that the input reaches the deep states: viewers placed, players in line,
// measured, started and taken, dropped and back with or without the seat's
// ticket.
//
// The input: a first byte of setup (bit 0: the host takes a password; bits
// 1 and 2: the host's --delay), then
// steps, each an operation byte and its arguments: a client sends raw bytes,
// a first Hello, its Hello with the cookie of the last Retry, its Reveal
// with a good or a wrong proof, a sealed packet of its session, an earlier
// datagram again or changed at one byte; the clock moves on; the host
// pumps, steps, takes or forgets its player, opens the seat; the book grows.
//
// What it checks after every step, aborting at a breach:
// - never more handshakes under way than Listener::kMaxNewcomers, nor more
//   from one host than kNewcomersPerHost (counted from what the host told
//   each address: a Welcome begins one; a Refuse, a viewer's place, the
//   seat taken or its time running out end it);
// - never more viewers than kMaxViewers;
// - an address that has said nothing of its own for kQuiet (only replays,
//   changed datagrams and rubbish came from it) is sent no more bytes than
//   it sent since, and one answer to the last thing it said: the host is
//   nobody's amplifier;
// - a Retry answers a datagram at least as large, and only one per Hello;
// - the host sends only to addresses that spoke to it, and only datagrams
//   of its own kinds; its Welcome is signed with its own key;
// - a real joiner's good proof, alone, never draws "another password";
// - take_player() is true at most once until forget_player().
#include "online/handshake_blocks.h"
#include "online/keys.h"
#include "online/link.h"
#include "online/listener.h"
#include "online/match_book.h"
#include "online/protocol.h"
#include "online/secure_channel.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace console::online;
using Bytes = std::vector<u8>;

// TARV_FUZZ_HOST_SAY set: a run tells how deep it went (for making seeds).
bool saying() {
    static const bool say = std::getenv("TARV_FUZZ_HOST_SAY") != nullptr;
    return say;
}

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "host under fuzz: %s\n", what.c_str());
    std::abort();
}

constexpr const char* kVersion = "1.2.3";
constexpr std::string_view kHostPassword = "correct horse";
// Long enough that a handshake's last packets from the host (the Starts of
// one whose turn came) are sent within it after its client last spoke.
constexpr Nanos kQuiet = 10 * kSecond;
// A handshake not yet proved lasts this long at most after its Welcome, and
// one proved at least this long after its Reveal (the host's own times).
constexpr Nanos kRevealTime = 3 * kSecond;
constexpr Nanos kInLineSilence = 2 * kSecond;

// Ten hosts: eight of two ports each, one of four ports, and four IPv6
// addresses in one /64 (one home). Enough hosts to fill the host's
// handshakes, and more ports on one than its budget for one host.
constexpr int kClients = 24;

Address address_of(int k) {
    Address a;
    if (k < 20) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<u16>(40000 + (k < 16 ? k % 2 : k - 16)));
        const std::string ip = k < 16 ? "192.0.2." + std::to_string(k / 2 + 1) : "198.51.100.1";
        inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
        Address::from_system(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, a);
    } else {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(40000);
        const std::string ip = "2001:db8:1::" + std::to_string(k - 19);
        inet_pton(AF_INET6, ip.c_str(), &sa.sin6_addr);
        Address::from_system(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, a);
    }
    return a;
}

// The input, read a byte at a time; zeros once it runs out.
struct Input {
    const u8* data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    u8 byte() { return at < size ? data[at++] : 0; }
    u16 u16le() {
        const u16 lo = byte();
        return static_cast<u16>(lo | byte() << 8);
    }
    u32 u32le() {
        const u32 lo = u16le();
        return lo | static_cast<u32>(u16le()) << 16;
    }
};

struct Clock {
    Nanos now = 1000 * kSecond;
};

struct Client {
    Address addr;
    int index = 0;
    // The handshake as this client made it.
    u32 session = 0;
    Seat seat = Seat::Player;
    const Stretched* password = nullptr;
    bool other_version = false;
    PakeSide pake;
    HelloBlock block;
    Bytes hello_said, welcome;
    std::optional<SessionKeys> keys;
    std::optional<SecureChannel> channel;
    u64 unreadable = 0;
    Bytes good_reveal, bad_reveal;
    u32 next_seq = 1;
    std::vector<Packet> answers;  // Echoes and StartAcks owed
    std::optional<std::array<u8, kTicketSize>> ticket;
    u32 token = 0;
    u32 words_first = 0;
    std::deque<Bytes> history;  // what it sent lately, for replays

    // The host's handshake with this address, as what the host said shows it.
    bool live = false;
    Nanos welcomed_at = 0;
    std::optional<Nanos> revealed_at;
    bool is_player = false;
    // Its proof: a datagram of a Reveal's size other than its good Reveal
    // is waiting at the host, or was read in the last pump.
    bool odd_reveal = false;

    // What the host sent it and got from it since it last spoke itself.
    Nanos spoke_at = -kQuiet;
    bool quiet = true;
    u64 quiet_sent = 0, quiet_received = 0;
    size_t last_received_size = 0;  // by the host, from this address
    u64 hellos_received = 0, retries = 0;
    bool spoke_to_host = false;
};

struct World;

// Datagrams to the host, in order, and the host's answers, per address.
class MemoryTransport final : public Transport {
public:
    explicit MemoryTransport(World& w) : world_(w) {}
    bool send(const Address& to, const u8* data, size_t size) override;
    long receive(u8* data, size_t capacity, Address& from) override;
    bool wait_readable(int) override { return !to_host.empty(); }

    struct Datagram {
        int client;
        Bytes bytes;
        bool own = false;  // the client's own, not a replay, a changed one or rubbish
    };
    std::deque<Datagram> to_host;
    std::vector<Datagram> from_host;

private:
    World& world_;
};

struct World {
    Clock clock;
    std::array<Client, kClients> clients;
    MemoryTransport net{*this};
    Stretched right, wrong, none;
    bool with_password = false;
    Link link;
    HandshakeSetup setup;
    StrangerLog log{[this] { return clock.now; }, [](const std::string&) {}};
    MatchBook book;
    std::optional<Listener> host;
    bool holds_player = false;
    u64 sink_packets = 0;
    u32 sessions = 0;

    int client_at(const Address& a) const {
        for (int k = 0; k < kClients; ++k)
            if (clients[static_cast<size_t>(k)].addr == a) return k;
        return -1;
    }

    void settle(Client& c) {
        const bool quiet_now = clock.now - c.spoke_at >= kQuiet;
        // One answer, no larger, is still owed to the last datagram it
        // sent: a refusal of it after the host was held up, say.
        if (quiet_now && !c.quiet) {
            c.quiet_sent = 0;
            c.quiet_received = c.last_received_size;
        }
        c.quiet = quiet_now;
    }
};

bool MemoryTransport::send(const Address& to, const u8* data, size_t size) {
    const int k = world_.client_at(to);
    if (k < 0) broken("sent to an address nobody spoke from: " + to.text());
    Client& c = world_.clients[static_cast<size_t>(k)];
    if (!c.spoke_to_host) broken("sent to " + to.text() + ", which never spoke to the host");
    if (size == kRetrySize && data[5] == kRetryKind) {
        if (size > c.last_received_size) broken("a Retry larger than the datagram it answers");
        if (++c.retries > c.hellos_received) broken("more Retries than Hellos from " + to.text());
    }
    world_.settle(c);
    if (saying())
        std::fprintf(stderr, "host: at %.3f s, %zu bytes of kind %d to %s (last heard at %.3f s)\n",
                     static_cast<double>(world_.clock.now) / 1e9, size, size > 5 ? data[5] : -1, to.text().c_str(),
                     static_cast<double>(c.spoke_at) / 1e9);
    if (c.quiet) {
        c.quiet_sent += size;
        if (c.quiet_sent > c.quiet_received)
            broken("sent " + std::to_string(c.quiet_sent) + " bytes to the quiet " + to.text() + ", which sent " +
                   std::to_string(c.quiet_received));
    }
    from_host.push_back({k, Bytes(data, data + size)});
    return true;
}

long MemoryTransport::receive(u8* data, size_t capacity, Address& from) {
    if (to_host.empty()) return -1;
    Datagram d = std::move(to_host.front());
    to_host.pop_front();
    Client& c = world_.clients[static_cast<size_t>(d.client)];
    from = c.addr;
    if (d.bytes.size() == kHelloSize) ++c.hellos_received;
    // Quiet is counted from what the host hears, as its own silences are;
    // a quiet that begins now owes an answer to what came before this.
    if (d.own) c.spoke_at = world_.clock.now;
    world_.settle(c);
    c.last_received_size = d.bytes.size();
    if (c.quiet) c.quiet_received += d.bytes.size();
    if (!d.bytes.empty()) std::memcpy(data, d.bytes.data(), std::min(capacity, d.bytes.size()));
    return static_cast<long>(d.bytes.size());
}

// The client's datagram to the host: `own` when the client says it itself
// (not a replay, a changed one or rubbish).
void send_from(World& w, Client& c, const Bytes& bytes, bool own) {
    c.spoke_to_host = true;
    if (bytes.size() == kRevealSize && bytes != c.good_reveal) c.odd_reveal = true;
    w.net.to_host.push_back({c.index, bytes, own});
    c.history.push_back(bytes);
    if (c.history.size() > 8) c.history.pop_front();
    if (bytes.size() == kRevealSize && c.live && !c.revealed_at) c.revealed_at = w.clock.now;
}

Bytes hello_of(const Client& c, u32 seq) {
    Packet p;
    p.kind = Kind::Hello;
    p.version = version_field(c.other_version ? "0.9.9" : kVersion);
    p.video_hz = 60;
    p.seat = c.seat;
    p.session = c.session;
    p.seq = seq;
    return with_block(encode_packet(p), c.block);
}

void new_session(World& w, Client& c, u8 how) {
    c.session = ++w.sessions * 2654435761u + static_cast<u32>(c.index);
    if (c.session == 0) c.session = 1;
    c.seat = (how & 1) ? Seat::Viewer : Seat::Player;
    const bool other = how & 2;
    const Stretched& own = w.with_password ? w.right : w.none;
    const Stretched& wrong = w.with_password ? ((how & 4) ? w.none : w.wrong) : w.right;
    c.password = other ? &wrong : &own;
    c.other_version = (how & 0x18) == 0x18;
    for (size_t i = 0; i < c.block.nonce.size(); ++i) c.block.nonce[i] = static_cast<u8>(c.session >> (i % 4 * 8) ^ i);
    if (!c.pake.start(*c.password, c.block.nonce, c.session)) broken("a client that cannot start");
    c.block.commitment = commit_to(c.pake.share());
    c.block.cookie = Cookie{};
    c.block.password = c.password->present;
    c.next_seq = 1;
    c.hello_said.clear();
    c.welcome.clear();
    c.keys.reset();
    c.channel.reset();
    c.good_reveal.clear();
    c.bad_reveal.clear();
    c.answers.clear();
}

void send_sealed(World& w, Client& c, Packet p) {
    if (!c.channel) return;
    p.session = c.session;
    send_from(w, c, seal_packet(*c.channel, p), true);
}

// What the client makes of a Welcome: keys and its Reveal, as a joiner does.
void welcomed(World& w, Client& c, const Bytes& d) {
    Packet p;
    if (parse_packet(d.data(), kPacketSize, Expect{}, p) != Verdict::Ok || p.kind != Kind::Welcome)
        broken("a Welcome-sized datagram that is no Welcome");
    // Of a session the client has left: what it said then is gone with it.
    if (p.session != c.session) return;
    const std::optional<WelcomeBlock> b = read_welcome_block(d);
    if (!b) broken("a Welcome whose block does not read");
    if (b->host_key != w.host->host_key()) broken("a Welcome with another host's key");
    if (!signature_holds(b->host_key, signed_part(c.hello_said, d), b->signature))
        broken("a Welcome not signed with the host's key");
    if (d == c.welcome) return;  // sent again: its Hello came again
    // A new handshake at the host for this address.
    c.welcome = d;
    c.live = true;
    c.welcomed_at = w.clock.now;
    c.revealed_at.reset();
    // Reveals made from the Welcome before may be read after this one.
    c.odd_reveal = true;
    SecretKey shared;
    if (!c.pake.finish(b->share, shared)) broken("the host's share is no share");
    const Transcript t = transcript_of(c.hello_said, said(d), c.pake.share());
    SessionKeys keys;
    derive_session_keys(Role::Joiner, shared, t, keys);
    Packet r;
    r.kind = Kind::Reveal;
    r.session = c.session;
    r.seq = c.next_seq++;
    RevealBlock rb;
    rb.share = c.pake.share();
    rb.proof = make_proof(keys, t);
    c.good_reveal = with_block(encode_packet(r), rb);
    rb.proof[0] ^= 0x80;
    c.bad_reveal = with_block(encode_packet(r), rb);
    c.keys = keys;
    c.channel.emplace(keys, c.session);
}

// Each client reads what the host sent it.
void deliver(World& w) {
    std::vector<MemoryTransport::Datagram> out;
    out.swap(w.net.from_host);
    for (const MemoryTransport::Datagram& datagram : out) {
        Client& c = w.clients[static_cast<size_t>(datagram.client)];
        const Bytes& d = datagram.bytes;
        if (d.size() == kRetrySize) {
            if (d[5] != kRetryKind) broken("a datagram of a Retry's size that is no Retry");
            if (const std::optional<Cookie> cookie = read_retry(d, c.session)) c.block.cookie = *cookie;
        } else if (d.size() == kPacketSize) {
            Packet p;
            if (parse_packet(d.data(), d.size(), Expect{}, p) != Verdict::Ok || p.kind != Kind::Refuse)
                broken("a plain packet from the host that is no Refuse");
            // Any other refusal ends what the host had with this address,
            // whichever session it names.
            if (p.reason != Refusal::PasswordDiffers) {
                c.live = false;
                continue;
            }
            const bool same = c.password == (w.with_password ? &w.right : &w.none);
            if (p.session == c.session && same && !c.odd_reveal) broken("a good proof refused as another password");
        } else if (d.size() == kHelloSize) {
            welcomed(w, c, d);
        } else if (d.size() == kSealedSize) {
            const std::optional<Packet> p = c.channel ? open_packet(*c.channel, d, c.unreadable) : std::nullopt;
            if (!p) {
                // Of a handshake whose keys the client no longer has (it
                // began another session since): the host proved it, and it
                // may have been a viewer's, placed now. Counted no longer.
                c.live = false;
                continue;
            }
            if (p->kind == Kind::Ping && c.seat == Seat::Viewer) {
                c.live = false;  // its place is given
            } else if (p->kind == Kind::Ping) {
                Packet echo;
                echo.kind = Kind::Echo;
                echo.t0 = p->t0;
                echo.t1 = static_cast<u64>(w.clock.now) + 12345;
                c.answers.push_back(echo);
            } else if (p->kind == Kind::Start) {
                Packet ack = *p;
                ack.kind = Kind::StartAck;
                c.answers.push_back(ack);
            } else if (p->kind == Kind::Ticket) {
                c.ticket = p->ticket;
            } else if (p->kind == Kind::Words) {
                c.token = p->token;
                c.words_first = p->first + 1;
            }
        } else {
            broken("a datagram of " + std::to_string(d.size()) + " bytes, of no kind the host sends");
        }
        if (c.answers.size() > 64) c.answers.erase(c.answers.begin());
    }
}

void check(World& w) {
    int live = 0;
    for (Client& c : w.clients) {
        // Counted only while the host has certainly not given it up: less
        // than its time to reveal since its Welcome, and less than the
        // silence one in line is given since its first Reveal.
        if (w.clock.now - c.welcomed_at >= kRevealTime ||
            (c.revealed_at && w.clock.now - *c.revealed_at >= kInLineSilence))
            c.live = false;
        if (!c.live) continue;
        ++live;
        int same = 0;
        for (const Client& o : w.clients) same += o.live && o.addr.same_host(c.addr);
        if (same > Listener::kNewcomersPerHost)
            broken(std::to_string(same) + " handshakes under way from the host of " + c.addr.text());
    }
    if (live > Listener::kMaxNewcomers) broken(std::to_string(live) + " handshakes under way at once");
    if (w.host->viewers() > kMaxViewers) broken(std::to_string(w.host->viewers()) + " viewers");
}

void pump(World& w, int budget) {
    w.host->pump([&](const Packet& p) {
        ++w.sink_packets;
        if (saying()) std::fprintf(stderr, "host: session packet\n");
        if (!w.holds_player) broken("a session packet with no player");
        if (p.session != w.link.session) broken("a session packet of another session");
    }, budget);
    deliver(w);
    if (w.net.to_host.empty())
        for (Client& c : w.clients) c.odd_reveal = false;
}

void took(World& w) {
    const bool taken = w.host->take_player();
    if (!taken) return;
    if (w.holds_player) broken("take_player() true twice without forget_player()");
    if (saying()) std::fprintf(stderr, "host: took the player at %s\n", w.link.peer.text().c_str());
    w.holds_player = true;
    // Everyone else who wanted the seat is let go, told or not.
    for (Client& c : w.clients) {
        if (c.seat == Seat::Player) c.live = false;
        c.is_player = c.addr == w.link.peer;
    }
    deliver(w);
}

// A client's whole way in: its Hello, the Retry, the Hello with the
// cookie, the Welcome and its Reveal, pumped between.
void join(World& w, Client& c, u8 how) {
    new_session(w, c, how);
    Bytes hello = hello_of(c, c.next_seq++);
    c.hello_said = said(hello);
    send_from(w, c, hello, true);
    pump(w, 256);
    send_from(w, c, hello_of(c, c.next_seq++), true);
    pump(w, 256);
    if (c.good_reveal.empty()) return;
    send_from(w, c, (how & 0x20) ? c.bad_reveal : c.good_reveal, true);
    if (c.ticket && (how & 0x40)) {
        Packet t;
        t.kind = Kind::Ticket;
        t.ticket = *c.ticket;
        send_sealed(w, c, t);
    }
    pump(w, 256);
}

void run(Input& in) {
    World w;
    const u8 setup = in.byte();
    w.with_password = setup & 1;
    static Stretched right, wrong;
    static const bool stretched = stretch_password(kHostPassword, cheapest_password_cost(), right) &&
                                  stretch_password("another one", cheapest_password_cost(), wrong);
    if (!stretched) broken("the passwords cannot be stretched");
    w.right = right;
    w.wrong = wrong;
    for (int k = 0; k < kClients; ++k) {
        w.clients[static_cast<size_t>(k)].addr = address_of(k);
        w.clients[static_cast<size_t>(k)].index = k;
    }
    w.setup.version = kVersion;
    w.setup.video_hz = 60;
    w.setup.delay = (setup >> 1) & 3;
    w.link.transport = &w.net;
    w.host.emplace(w.link, w.setup, w.with_password ? kHostPassword : std::string_view(), cheapest_password_cost(),
                   w.log, [&w] { return w.clock.now; });
    w.host->set_book(&w.book);
    // The stretch runs on a thread of its own: waited for, so that a run
    // does not depend on how fast the machine is.
    for (int i = 0; i < 2000 && !w.host->password_ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!w.host->password_ready()) broken("the host's password was not stretched within 2 s");

    for (int steps = 0; in.more() && steps < 400; ++steps) {
        const u8 op = in.byte();
        Client& c = w.clients[static_cast<size_t>(in.byte() % kClients)];
        switch (op % 16) {
        case 0: {  // rubbish
            const size_t n = std::min<size_t>(in.u16le() % 1600, in.size - in.at);
            send_from(w, c, Bytes(in.data + in.at, in.data + in.at + n), false);
            in.at += n;
            break;
        }
        case 1: {  // a first Hello, of a new session or the same
            const u8 how = in.byte();
            if ((how & 0x80) || c.session == 0) new_session(w, c, how);
            c.block.cookie = Cookie{};
            const Bytes hello = hello_of(c, c.next_seq++);
            if (c.hello_said.empty()) c.hello_said = said(hello);
            send_from(w, c, hello, true);
            break;
        }
        case 2:  // the Hello with the cookie of the last Retry
            if (c.session == 0) break;
            if (c.hello_said.empty()) c.hello_said = said(hello_of(c, c.next_seq++));
            send_from(w, c, hello_of(c, c.next_seq++), true);
            break;
        case 3: {  // its Reveal
            const bool good = !(in.byte() & 1);
            if (!c.good_reveal.empty()) send_from(w, c, good ? c.good_reveal : c.bad_reveal, true);
            break;
        }
        case 4:  // what it owes: Echoes and StartAcks
            for (const Packet& p : c.answers) send_sealed(w, c, p);
            c.answers.clear();
            break;
        case 5: {  // a sealed packet of its own
            Packet p;
            static constexpr Kind kinds[] = {Kind::Echo, Kind::StartAck, Kind::Want, Kind::Ticket, Kind::Bye, Kind::Input};
            p.kind = kinds[in.byte() % 6];
            p.t0 = in.u32le();
            p.first = p.kind == Kind::Want ? c.words_first + in.byte() % 4 : in.u32le() % 1000;
            p.count = static_cast<u8>(p.kind == Kind::Want ? 1 + in.byte() % kMaxWordsPackets : in.byte() % kInputsPerPacket);
            p.token = (in.byte() & 1) ? c.token : in.u32le();
            if (p.kind == Kind::Ticket) {
                if (c.ticket && !(in.byte() & 1)) p.ticket = *c.ticket;
                else p.ticket.fill(in.byte());
            }
            send_sealed(w, c, p);
            break;
        }
        case 6:  // an earlier datagram again
            if (!c.history.empty()) send_from(w, c, Bytes(c.history[in.byte() % c.history.size()]), false);
            break;
        case 7: {  // an earlier datagram changed at one byte
            if (c.history.empty()) break;
            Bytes d = c.history[in.byte() % c.history.size()];
            const u16 at = in.u16le();
            const u8 flip = static_cast<u8>(in.byte() | 1);
            if (!d.empty()) d[at % d.size()] ^= flip;
            send_from(w, c, d, false);
            break;
        }
        case 8:  // time passes, up to a minute
            w.clock.now += static_cast<Nanos>(in.u16le()) * kMillisecond;
            break;
        case 9: pump(w, 1 + in.byte() % 256); break;
        case 10:
            w.host->step();
            deliver(w);
            break;
        case 11: took(w); break;
        case 12:
            if (w.holds_player) {
                w.host->forget_player(in.byte() % 3);
                w.holds_player = false;
                for (Client& o : w.clients) o.is_player = false;
            }
            break;
        case 13: w.host->open_seat(); break;
        case 14: join(w, c, in.byte()); break;
        case 15: {  // the match goes on, or ends
            const u8 n = in.byte();
            for (int i = 0; i < n % 64; ++i) w.book.add(static_cast<u16>(kConnectedBit | (n & kButtonBits)), kConnectedBit);
            if (n == 0xFF) w.host->set_final();
            break;
        }
        }
        check(w);
    }
    // A few steps more with nothing new said: the handshakes under way end
    // by their times, and nothing the host still sends breaks a rule.
    for (int i = 0; i < 12; ++i) {
        w.clock.now += kSecond;
        w.host->step();
        pump(w, 256);
        took(w);
        check(w);
    }
    if (w.host->viewers_behind()) w.host->send_to_viewers_at_end();
    deliver(w);
    check(w);
    if (saying()) {
        const Listener::Counters& n = w.host->counters();
        std::fprintf(stderr,
                     "host: %llu handshakes begun, %llu proved, %llu wrong passwords, %llu refused, %llu crowded, "
                     "%llu viewers, %llu Words, %llu session packets; player taken: %s; Retries %llu\n",
                     static_cast<unsigned long long>(n.newcomers), static_cast<unsigned long long>(n.proved),
                     static_cast<unsigned long long>(n.wrong_passwords), static_cast<unsigned long long>(n.refused),
                     static_cast<unsigned long long>(n.crowded), static_cast<unsigned long long>(n.viewers),
                     static_cast<unsigned long long>(n.words_sent), static_cast<unsigned long long>(w.sink_packets),
                     w.holds_player ? "yes" : "no", static_cast<unsigned long long>(w.host->gate().retries));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (!crypto_ready()) broken("libsodium cannot be set up");
    Input in{data, size};
    run(in);
    return 0;
}
