#include "online/listener.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace console::online {

namespace {

constexpr int kPings = 16;
constexpr int kEchoesWanted = 12;
// A newcomer has this long to reveal its share after its Welcome (its
// password was stretched before its first Hello), to show its ticket, and
// to answer the pings, and again the Start; one in line must keep saying
// so, and a viewer must begin asking.
constexpr Nanos kRevealTime = 3 * kSecond;
constexpr Nanos kTicketTime = 2 * kSecond;
constexpr Nanos kPhaseTime = 3 * kSecond;
constexpr Nanos kInLineSilence = 2 * kSecond;
constexpr Nanos kViewerStart = 3 * kSecond;
// A viewer that asks without moving on for this long, while the book holds
// more, gives its place up.
constexpr Nanos kViewerStall = 5 * kSecond;
// After its place is given, a viewer's questions need no token for this long.
constexpr Nanos kViewerProved = 3 * kSecond;
// A viewer's questions that move on from the last one draw what they ask
// for (within the bucket); one that asks again from the same pass, at most this.
constexpr int kAgainPackets = 2;

bool matches(const Packet& p, const HandshakeSetup& s) {
    return version_text(p.version) == s.version && p.video_hz == s.video_hz;
}

u32 random_u32() { return randombytes_random(); }

std::array<u8, 32> digest_of(const std::array<u8, kTicketSize>& ticket) {
    std::array<u8, 32> d{};
    crypto_generichash(d.data(), d.size(), ticket.data(), ticket.size(), nullptr, 0);
    return d;
}

}  // namespace

// A proved address whose handshake is under way: its share of the exchange,
// then its keys and the round trips measured so far.
struct Listener::Newcomer {
    Address from;
    u32 session = 0;
    u8 wish = 0;  // the delay its Hello asked for
    Seat seat = Seat::Player;
    Commitment commitment{};
    PakeSide pake;
    std::vector<u8> hello_said, welcome;  // the Welcome is sent again when its Hello comes again
    std::vector<u8> reveal;               // the one that proved it: again, it says the newcomer waits
    std::optional<SecureChannel> channel;
    u64 unreadable = 0;
    std::string words;
    bool guessed = false;  // a wrong proof was counted against its host

    enum class Phase { Revealing, Ticketing, InLine, Measuring, Starting } phase = Phase::Revealing;
    Nanos welcomed = 0, last_heard = 0, phase_until = 0;
    u64 order = 0;  // in which it proved itself

    std::vector<Nanos> pinged_at;  // what the pings said: only an Echo of one of them counts
    std::vector<Nanos> rtts;
    Nanos best = -1, next_ping = 0;
    u64 offset = 0;  // the joiner's clock less the host's, modulo 2^64: the clocks are unrelated
    int pings = 0;

    struct Offer {
        u64 joiner_begin;
        Nanos host_begin;
    };
    std::vector<Offer> offers;
    Nanos worst = 0, next_start = 0;
    int delay = 1;
    Nanos rtt = 0;
    Nanos begin = 0;  // agreed: the handshake is over
    std::array<u8, kTicketSize> ticket{};  // the seat's, once it is the player
};

// A viewer with its place: what it asked for last, and when it was heard.
struct Listener::Viewer {
    Address from;
    u32 session = 0;
    std::optional<SecureChannel> channel;
    u64 unreadable = 0;
    Nanos welcomed = 0, last_heard = 0, moved_on = 0;
    bool heard = false;    // a question came
    bool pending = false;  // its last Want is not answered yet
    bool fresh = false;    // its last Want gave back a token of late
    s64 from_pass = 0;     // the pass its last Want began at
    s64 answered_from = -1;  // the pass of the last Want answered
    int packets = 1;       // the packets it took at most
    Bucket bucket{kViewerRate, kViewerBurst};
    AddressToken token{random_u32};
};

Listener::Listener(Link& link, const HandshakeSetup& setup, std::string_view password, const PasswordCost& cost,
                   StrangerLog& log, NowFn now)
    : link_(link), setup_(setup), log_(log), refusals_(now, log.sink()), notices_(now, log.sink()), now_(now),
      jar_(now), gate_(jar_), identity_(HostIdentity::generate()) {
    link_.host = true;
    refusals_.name_untold("player refused", "players refused");
    notices_.name_untold("note of handshakes", "notes of handshakes");
    wants_password_ = !password.empty();
    if (!wants_password_) {
        password_.emplace();
        return;
    }
    try {
        stretching_ = std::async(std::launch::async, [password, cost] {
            std::optional<Stretched> s(std::in_place);
            if (!stretch_password(password, cost, *s)) s.reset();
            return s;
        });
    } catch (const std::system_error&) {
        // No thread to be had: stretched here, once.
        Stretched s;
        if (stretch_password(password, cost, s)) password_ = s;
    }
}

Listener::~Listener() {
    if (stretching_.valid()) stretching_.wait();
}

bool Listener::password_ready() {
    if (password_) return true;
    if (!stretching_.valid() || stretching_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    password_ = stretching_.get();
    if (!password_) {
        std::fputs("tarv: no memory to stretch the password: players with it cannot be taken\n", stderr);
        // Nobody gets in rather than everybody: a host with a password takes
        // no player without it.
        password_.emplace();
        password_->present = true;
        randombytes_buf(password_->key.bytes.data(), password_->key.bytes.size());
    }
    return true;
}

void Listener::flush() {
    refusals_.flush();
    notices_.flush();
    // What the rate-limited notes may have left out, in one line.
    if (counters_.viewers > 0)
        std::fprintf(stderr, "tarv: viewers: %llu taken, %llu at once at most\n",
                     static_cast<unsigned long long>(counters_.viewers),
                     static_cast<unsigned long long>(counters_.most_viewers));
}

Listener::Newcomer* Listener::newcomer_at(const Address& from) {
    for (auto& n : newcomers_)
        if (n->from == from) return n.get();
    return nullptr;
}

Listener::Viewer* Listener::viewer_at(const Address& from) {
    for (auto& v : viewers_)
        if (v->from == from) return v.get();
    return nullptr;
}

int Listener::from_host(const Address& from) const {
    return static_cast<int>(
        std::count_if(newcomers_.begin(), newcomers_.end(), [&](const auto& n) { return n->from.same_host(from); }));
}

void Listener::pump(const SessionSink& sink, int budget) {
    password_ready();
    u8 buf[kLargestDatagram];
    Address from;
    for (int i = 0; i < budget; ++i) {
        const long n = link_.net().receive(buf, sizeof buf, from);
        if (n < 0) break;
        // Longer than the buffer: no packet of ours; read as its first bytes,
        // it would be refused for its size anyway.
        const std::span<const u8> datagram(buf, std::min(static_cast<size_t>(n), sizeof buf));
        if (player_ && from == link_.peer) {
            // Its handshake's late packets are no session packets.
            if (datagram.size() == kHelloSize || datagram.size() == kRevealSize) continue;
            if (std::optional<Packet> p = link_.open(datagram)) {
                sink(*p);
            } else {
                ++counters_.session_dropped;
            }
            continue;
        }
        if (Newcomer* c = newcomer_at(from)) {
            from_newcomer(*c, datagram);
            continue;
        }
        if (Viewer* v = viewer_at(from)) {
            from_viewer(*v, datagram);
            continue;
        }
        // The player who was dropped: what it still sends is its own, not a
        // stranger's, and never read; only a Hello (it comes back) is.
        if (!player_ && !dropped_peer_.empty() && from == dropped_peer_ && datagram.size() != kHelloSize) {
            ++counters_.from_dropped;
            continue;
        }
        from_stranger(from, datagram);
    }
    answer_viewers();
}

void Listener::from_stranger(const Address& from, std::span<const u8> datagram) {
    // Only a Hello is read; its protocol part first, by the protocol's reader.
    Packet p;
    if (datagram.size() != kHelloSize ||
        parse_packet(datagram.data(), kPacketSize, Expect{}, p) != Verdict::Ok || p.kind != Kind::Hello) {
        ++counters_.strangers;
        log_.note("dropped a packet from " + from.text() + " that is not a Hello");
        return;
    }
    const Gate::Answer a = gate_.answer(from, datagram);
    switch (a.what) {
    case Gate::Answer::Drop:
        ++counters_.strangers;
        log_.note("dropped a Hello from " + from.text() + " that does not read");
        return;
    case Gate::Answer::Retry: link_.net().send(from, a.reply.data(), a.reply.size()); return;
    case Gate::Answer::Proved: admit(from, datagram, p, a.block); return;
    }
}

void Listener::refuse(const Address& from, u32 session, Refusal why, const std::string& line) {
    ++counters_.refused;
    Packet no = hello_like(Kind::Refuse, setup_);
    no.reason = why;
    no.session = session;
    no.seq = 1;
    const auto bytes = encode_packet(no);  // smaller than the Hello or the Reveal it answers
    link_.net().send(from, bytes.data(), bytes.size());
    if (last_refused_ == session) return;
    last_refused_ = session;
    const bool viewer = why == Refusal::Full || why == Refusal::FullForItsHost;
    refusals_.note(std::string(viewer ? "refused the viewer at " : "refused the player at ") +
                   from.text() + ": " + line);
    tell_screen(std::string(viewer ? "a viewer at " : "a player at ") + from.text(), line);
}

void Listener::tell_screen(const std::string& who, const std::string& why) {
    if (!screen_) return;
    const Nanos now = now_();
    if (screen_told_ && now - screen_at_ < kScreenInterval) return;
    screen_told_ = true;
    screen_at_ = now;
    screen_(who + " could not join: " + why);
}

void Listener::admit(const Address& from, std::span<const u8> hello, const Packet& p, const HelloBlock& block) {
    // The address is proved: only now is anything kept or worked out for it.
    if (!matches(p, setup_)) {
        refuse(from, p.session, Refusal::Mismatch,
               "it runs " + describe(p.version, p.video_hz) + ", this is " +
                   describe(version_field(setup_.version), setup_.video_hz));
        return;
    }
    if (block.password != wants_password_) {
        refuse(from, p.session, wants_password_ ? Refusal::PasswordWanted : Refusal::NoPasswordTaken,
               wants_password_ ? "it gave no password, and this host takes only players with its password"
                               : "it gave a password, and this host takes none");
        return;
    }
    const bool viewer = p.seat == Seat::Viewer;
    if (!viewer && player_) {
        refuse(from, p.session, Refusal::Busy, "a game is under way with another player");
        return;
    }
    if (viewer && static_cast<int>(viewers_.size()) >= kMaxViewers) {
        refuse(from, p.session, Refusal::Full,
               "every viewer's place is taken (" + std::to_string(kMaxViewers) + ")");
        return;
    }
    const Nanos now = now_();
    if (wants_password_ && !guesses_.allowed(from, now)) {
        refuse(from, p.session, Refusal::TooManyGuesses, "too many wrong passwords were tried lately");
        return;
    }
    // Until the password is stretched no share can be made; the Hello comes again.
    if (!password_ready()) return;
    if (static_cast<int>(newcomers_.size()) >= kMaxNewcomers || from_host(from) >= kNewcomersPerHost) {
        ++counters_.crowded;
        log_.note("left a Hello from " + from.text() + " unanswered: too many handshakes under way");
        return;
    }

    auto n = std::make_unique<Newcomer>();
    n->from = from;
    n->session = p.session;
    n->wish = p.delay;
    n->seat = p.seat;
    n->commitment = block.commitment;
    if (!n->pake.start(*password_, block.nonce, p.session)) return;
    Packet welcome = hello_like(Kind::Welcome, setup_);
    welcome.session = p.session;
    welcome.seq = 1;
    WelcomeBlock wb;
    wb.share = n->pake.share();
    wb.host_key = identity_.key();
    wb.password = wants_password_;
    const auto plain = encode_packet(welcome);
    n->hello_said = said(hello);
    wb.signature = identity_.sign(signed_part(n->hello_said, with_block(plain, wb)));
    n->welcome = with_block(plain, wb);
    link_.net().send(from, n->welcome.data(), n->welcome.size());
    n->welcomed = n->last_heard = now;
    n->phase_until = now + kRevealTime;
    newcomers_.push_back(std::move(n));
    ++counters_.newcomers;
}

void Listener::from_newcomer(Newcomer& n, std::span<const u8> datagram) {
    if (datagram.size() == kHelloSize) {
        Packet p;
        if (parse_packet(datagram.data(), kPacketSize, Expect{}, p) != Verdict::Ok || p.kind != Kind::Hello) return;
        // Its Welcome was lost: the same again, no larger than the Hello.
        // Another session from the same address waits until this one is over.
        if (p.session == n.session && n.phase == Newcomer::Phase::Revealing)
            link_.net().send(n.from, n.welcome.data(), n.welcome.size());
        return;
    }
    if (datagram.size() == kRevealSize) {
        revealed(n, datagram);
        return;
    }
    if (datagram.size() != kSealedSize || !n.channel) return;
    std::optional<Packet> p = open_packet(*n.channel, datagram, n.unreadable);
    if (!p) return;
    const Nanos now = now_();
    n.last_heard = now;
    using Phase = Newcomer::Phase;
    if (p->kind == Kind::Echo && n.phase == Phase::Measuring) {
        // Only the echo of a ping of ours: its time is then one of our own.
        const auto sent = std::find(n.pinged_at.begin(), n.pinged_at.end(), static_cast<Nanos>(p->t0));
        if (p->t0 == 0 || sent == n.pinged_at.end()) return;
        const Nanos rtt = now - *sent;
        if (rtt < 0 || rtt > kPhaseTime) return;
        n.rtts.push_back(rtt);
        if (n.best < 0 || rtt < n.best) {
            n.best = rtt;
            n.offset = p->t1 - (static_cast<u64>(*sent) + static_cast<u64>(rtt / 2));
        }
    } else if (p->kind == Kind::StartAck && n.phase == Phase::Starting) {
        for (const Newcomer::Offer& o : n.offers)
            if (o.joiner_begin == p->t0) n.begin = o.host_begin;
    } else if (p->kind == Kind::Ticket && n.phase == Phase::Ticketing) {
        if (ticket_digest_ && sodium_memcmp(digest_of(p->ticket).data(), ticket_digest_->data(), 32) == 0) {
            n.phase = Phase::InLine;
            return;
        }
        refuse(n.from, n.session, Refusal::SeatKept, "its ticket is not the seat's");
        forget_newcomer(n, "");
    }
}

void Listener::revealed(Newcomer& n, std::span<const u8> datagram) {
    if (n.phase != Newcomer::Phase::Revealing) {
        // Its Reveal again: it waits its turn, or the first ping was lost
        // (the next one goes out at its time). Nothing to answer.
        if (std::equal(datagram.begin(), datagram.end(), n.reveal.begin(), n.reveal.end())) n.last_heard = now_();
        return;
    }
    Packet p;
    Expect expect;
    expect.session = n.session;
    if (parse_packet(datagram.data(), kPacketSize, expect, p) != Verdict::Ok || p.kind != Kind::Reveal) return;
    const std::optional<RevealBlock> block = read_reveal_block(datagram);
    // A share other than the one its Hello committed to, or none at all:
    // changed on the way, or a stranger's.
    if (!block || !commitment_holds(n.commitment, block->share)) return;
    SecretKey shared;
    if (!n.pake.finish(block->share, shared)) return;
    const Transcript transcript = transcript_of(n.hello_said, said(n.welcome), block->share);
    SessionKeys keys;
    derive_session_keys(Role::Host, shared, transcript, keys);
    if (!check_proof(keys, transcript, block->proof)) {
        // Another password (or a Reveal changed on the way: the joiner sends
        // it again, and one that checks still counts). One guess per share.
        if (!n.guessed) {
            n.guessed = true;
            ++counters_.wrong_passwords;
            if (wants_password_) guesses_.failed(n.from, now_());
            refusals_.note("refused the player at " + n.from.text() + ": its password differs from this host's");
            tell_screen("a player at " + n.from.text(), "its password differs from this host's");
        }
        Packet no = hello_like(Kind::Refuse, setup_);
        no.reason = Refusal::PasswordDiffers;
        no.session = n.session;
        no.seq = 1;
        const auto bytes = encode_packet(no);
        link_.net().send(n.from, bytes.data(), bytes.size());
        return;
    }
    n.channel.emplace(keys, n.session);
    n.reveal.assign(datagram.begin(), datagram.end());
    n.words = check_words(keys);
    n.order = ++proved_order_;
    n.last_heard = now_();
    ++counters_.proved;
    proved(n);
}

void Listener::proved(Newcomer& n) {
    if (n.seat == Seat::Viewer) {
        place_viewer(n);
        return;
    }
    if (player_) {
        refuse(n.from, n.session, Refusal::Busy, "a game is under way with another player");
        forget_newcomer(n, "");
        return;
    }
    if (back_ && !seat_open_ && ticket_digest_) {
        n.phase = Newcomer::Phase::Ticketing;
        n.phase_until = now_() + kTicketTime;
        return;
    }
    n.phase = Newcomer::Phase::InLine;
}

void Listener::place_viewer(Newcomer& n) {
    const int same = static_cast<int>(
        std::count_if(viewers_.begin(), viewers_.end(), [&](const auto& v) { return v->from.same_host(n.from); }));
    if (static_cast<int>(viewers_.size()) >= kMaxViewers || same >= kViewersPerHost) {
        const bool all = static_cast<int>(viewers_.size()) >= kMaxViewers;
        refuse(n.from, n.session, all ? Refusal::Full : Refusal::FullForItsHost,
               all
                   ? "every viewer's place is taken (" + std::to_string(kMaxViewers) + ")"
                   : "its host has " + std::to_string(kViewersPerHost) + " places already");
        forget_newcomer(n, "");
        return;
    }
    auto v = std::make_unique<Viewer>();
    v->from = n.from;
    v->session = n.session;
    v->channel = std::move(n.channel);
    v->welcomed = v->last_heard = v->moved_on = now_();
    // The first sealed packet tells the viewer that its place is given.
    Packet ping;
    ping.kind = Kind::Ping;
    ping.session = v->session;
    const std::vector<u8> bytes = seal_packet(*v->channel, ping);
    if (!bytes.empty()) link_.net().send(v->from, bytes.data(), bytes.size());
    const std::string words = n.words;
    const Address from = n.from;
    forget_newcomer(n, "");
    viewers_.push_back(std::move(v));
    ++counters_.viewers;
    counters_.most_viewers = std::max<u64>(counters_.most_viewers, viewers_.size());
    notices_.note(from.text() + " watches (" + std::to_string(viewers()) + " of " + std::to_string(kMaxViewers) +
                  " viewers); check words: " + words);
}

void Listener::from_viewer(Viewer& v, std::span<const u8> datagram) {
    if (datagram.size() == kRevealSize) {
        // Its Reveal again: the packet that said its place is given was lost.
        Packet ping;
        ping.kind = Kind::Ping;
        ping.session = v.session;
        const std::vector<u8> bytes = seal_packet(*v.channel, ping);
        if (!bytes.empty()) link_.net().send(v.from, bytes.data(), bytes.size());
        return;
    }
    if (datagram.size() != kSealedSize) {
        ++counters_.viewers_dropped;
        return;
    }
    std::optional<Packet> p = open_packet(*v.channel, datagram, v.unreadable);
    if (!p) {
        ++counters_.viewers_dropped;
        return;
    }
    const Nanos now = now_();
    counters_.viewer_bytes_received += datagram.size();
    v.last_heard = now;
    if (p->kind == Kind::Want) {
        if (!v.heard || p->first > v.from_pass) v.moved_on = now;
        v.heard = true;
        v.pending = true;
        v.from_pass = p->first;
        v.packets = p->count;
        v.fresh = v.token.fresh(p->token, now) || now - v.welcomed < kViewerProved;
    } else if (p->kind == Kind::Bye) {
        for (size_t i = 0; i < viewers_.size(); ++i)
            if (viewers_[i].get() == &v) forget_viewer(i, "stopped watching");
    }
}

// Each viewer whose asking waits is answered in turn, as far as the budget
// goes; the rest are answered at the next pump.
void Listener::answer_viewers() {
    if (viewers_.empty()) return;
    int budget = kViewerBudget;
    const size_t n = viewers_.size();
    for (size_t k = 0; k < n && budget > 0; ++k) {
        Viewer& v = *viewers_[(next_viewer_ + k) % n];
        if (v.pending) answer(v, budget);
    }
    next_viewer_ = (next_viewer_ + 1) % n;
}

// What a question draws: what it asks for, as far as the viewer's bucket
// goes when it moved on from its last question, two packets when it asks
// again from the same pass (a lost answer), and one packet, no larger than
// the question, when it gave back no token of late: it may no longer be at
// that address.
void Listener::answer(Viewer& v, int& budget) {
    v.pending = false;
    const Nanos now = now_();
    int wanted = v.packets;
    if (v.from_pass <= v.answered_from) wanted = std::min(wanted, kAgainPackets);
    wanted = std::min(wanted, budget);
    const int allowed = v.fresh ? v.bucket.take(wanted, now) : std::min(wanted, 1);
    if (allowed <= 0) return;
    v.answered_from = v.from_pass;
    const s64 bound = book_ ? book_->end() : 0;
    s64 at = std::min(v.from_pass, bound);
    for (int k = 0; k < allowed; ++k) {
        Packet w;
        w.kind = Kind::Words;
        w.session = v.session;
        w.first = static_cast<u32>(at);
        w.bound = static_cast<u32>(bound);
        w.final = final_;
        w.token = v.token.current(now);
        w.count = static_cast<u8>(book_ ? book_->runs_from(at, w.runs.data(), kRunsPerPacket) : 0);
        for (int i = 0; i < w.count; ++i) at += w.runs[i].length;
        const std::vector<u8> bytes = seal_packet(*v.channel, w);
        if (!bytes.empty() && link_.net().send(v.from, bytes.data(), bytes.size()))
            counters_.viewer_bytes_sent += bytes.size();
        ++counters_.words_sent;
        --budget;
        if (at >= bound) break;
    }
}

void Listener::forget_viewer(size_t i, const std::string& why) {
    notices_.note("the viewer at " + viewers_[i]->from.text() + " " + why);
    viewers_.erase(viewers_.begin() + static_cast<long>(i));
    if (next_viewer_ >= viewers_.size()) next_viewer_ = 0;
}

bool Listener::viewers_behind() const {
    const s64 bound = book_ ? book_->end() : 0;
    const Nanos now = now_();
    for (const auto& v : viewers_)
        if (v->heard && now - v->last_heard < kSecond / 2 && v->from_pass < bound) return true;
    return false;
}

void Listener::send_to_viewers_at_end() {
    for (auto& v : viewers_) {
        if (!v->heard) continue;
        int budget = 2;
        v->packets = 2;
        v->answered_from = -1;
        answer(*v, budget);
    }
}

void Listener::send_sealed(Newcomer& n, Packet p) {
    p.session = n.session;
    const std::vector<u8> bytes = seal_packet(*n.channel, p);
    if (!bytes.empty()) link_.net().send(n.from, bytes.data(), bytes.size());
}

void Listener::forget_newcomer(const Newcomer& n, const std::string& why) {
    if (!why.empty()) {
        ++counters_.gave_up;
        notices_.note(std::string(n.seat == Seat::Viewer ? "the viewer at " : "the player at ") + n.from.text() + " " +
                      why);
    }
    newcomers_.erase(std::find_if(newcomers_.begin(), newcomers_.end(), [&](auto& x) { return x.get() == &n; }));
}

void Listener::step() {
    refusals_.tick();
    notices_.tick();
    password_ready();
    const Nanos now = now_();
    // Viewers give their places up: one that never asked after kViewerStart,
    // one that asks without moving on while there is more, one silent for
    // kPeerTimeout.
    const s64 bound = book_ ? book_->end() : 0;
    for (size_t i = viewers_.size(); i-- > 0;) {
        const Viewer& v = *viewers_[i];
        if (!v.heard && now - v.welcomed >= kViewerStart) forget_viewer(i, "went silent during the handshake");
        else if (v.heard && now - v.last_heard >= kPeerTimeout) forget_viewer(i, "went silent for 10 s");
        else if (v.heard && v.from_pass < bound && now - v.moved_on >= kViewerStall)
            forget_viewer(i, "asked without moving on for 5 s");
    }
    using Phase = Newcomer::Phase;
    Newcomer* active = nullptr;
    Newcomer* first_in_line = nullptr;
    for (size_t i = newcomers_.size(); i-- > 0;) {
        Newcomer& n = *newcomers_[i];
        if ((n.phase == Phase::Revealing || n.phase == Phase::Ticketing) && now >= n.phase_until) {
            if (n.phase == Phase::Ticketing) {
                // Told why only while it still speaks: after a stall of the
                // host's own, the address may be another's by now.
                if (now - n.last_heard < kTicketTime)
                    refuse(n.from, n.session, Refusal::SeatKept, "it shows no ticket for the seat kept");
                forget_newcomer(n, "");
            } else {
                forget_newcomer(n, n.guessed ? "gave up after a wrong password" : "went silent during the handshake");
            }
            continue;
        }
        if (n.phase == Phase::InLine && now - n.last_heard >= kInLineSilence) {
            forget_newcomer(n, "went silent while it waited its turn");
            continue;
        }
        if (n.phase == Phase::Measuring || n.phase == Phase::Starting) active = &n;
        if (n.phase == Phase::InLine && (!first_in_line || n.order < first_in_line->order)) first_in_line = &n;
    }
    if (!active && first_in_line && !player_) {
        active = first_in_line;
        active->phase = Phase::Measuring;
        active->phase_until = now + kPhaseTime;
    }
    if (active && active->begin == 0) move_on(*active, now);
}

// The pings, the delay and the Start of the player whose turn it is.
void Listener::move_on(Newcomer& n, Nanos now) {
    using Phase = Newcomer::Phase;
    if (n.phase == Phase::Measuring) {
        // The round trip: the fastest ping also gives the joiner's clock.
        const bool enough = static_cast<int>(n.rtts.size()) >= kEchoesWanted ||
                            (n.pings == kPings && now >= n.next_ping + kSecond) || now >= n.phase_until;
        if (!enough) {
            if (n.pings < kPings && now >= n.next_ping) {
                Packet ping;
                ping.kind = Kind::Ping;
                ping.t0 = static_cast<u64>(now);
                n.pinged_at.push_back(now);
                send_sealed(n, ping);
                ++n.pings;
                n.next_ping = now + 20 * kMillisecond;
            }
            return;
        }
        // Silent since its last Echo for as long as the phase (the host was
        // held up meanwhile, or it left): no Starts for an address that may
        // no longer read them.
        if (n.rtts.empty() || now - n.last_heard >= kPhaseTime) {
            forget_newcomer(n, "went silent during the handshake");
            return;
        }
        std::sort(n.rtts.begin(), n.rtts.end());
        n.worst = n.rtts.back();
        n.rtt = n.rtts[n.rtts.size() / 2];
        n.delay = back_ ? back_delay_
                  : setup_.delay ? setup_.delay
                  : n.wish       ? n.wish
                                 : choose_delay(n.rtts.front(), n.worst, setup_.video_hz);
        n.phase = Phase::Starting;
        n.phase_until = now + kPhaseTime;
        randombytes_buf(n.ticket.data(), n.ticket.size());
    }
    // When to begin: late enough for the Start to arrive, and its answer.
    if (now >= n.phase_until) {
        forget_newcomer(n, "went silent during the handshake");
        return;
    }
    if (n.offers.empty() || now >= n.offers.back().host_begin) {
        const Nanos host_begin = now + 100 * kMillisecond + 2 * n.worst;
        n.offers.push_back({static_cast<u64>(host_begin) + n.offset, host_begin});
        n.next_start = now;
    }
    if (now >= n.next_start) {
        Packet start;
        start.kind = Kind::Start;
        start.t0 = n.offers.back().joiner_begin;
        start.delay = static_cast<u8>(n.delay);
        start.rtt_us = static_cast<u32>(std::clamp<Nanos>(n.rtt / 1000, 0, 0xFFFFFFFF));
        start.back = back_;
        // The seat's ticket goes with each Start: the joiner keeps it to
        // take the seat back if it is dropped.
        Packet ticket;
        ticket.kind = Kind::Ticket;
        ticket.ticket = n.ticket;
        send_sealed(n, ticket);
        send_sealed(n, start);
        n.next_start = now + 30 * kMillisecond;
    }
}

bool Listener::take_player() {
    if (player_) return false;
    const auto it = std::find_if(newcomers_.begin(), newcomers_.end(), [](auto& n) { return n->begin != 0; });
    if (it == newcomers_.end()) return false;
    Newcomer& n = **it;
    link_.peer = n.from;
    link_.session = n.session;
    link_.channel = std::move(n.channel);
    link_.delay = n.delay;
    link_.rtt = n.rtt;
    link_.begin = n.begin;
    link_.check_words = n.words;
    ticket_digest_ = digest_of(n.ticket);
    seat_open_ = false;
    dropped_peer_ = Address{};
    newcomers_.erase(it);
    player_ = true;
    // The others who wanted the seat hear that it is taken.
    for (size_t i = newcomers_.size(); i-- > 0;) {
        if (newcomers_[i]->seat != Seat::Player) continue;
        if (newcomers_[i]->channel && now_() - newcomers_[i]->last_heard < kInLineSilence)
            refuse(newcomers_[i]->from, newcomers_[i]->session, Refusal::Busy, "a game is under way with another player");
        newcomers_.erase(newcomers_.begin() + static_cast<long>(i));
    }
    return true;
}

void Listener::forget_player(int delay) {
    dropped_peer_ = link_.peer;
    link_.channel.reset();
    link_.peer = Address{};
    player_ = false;
    back_ = true;
    back_delay_ = delay;
}

}  // namespace console::online
