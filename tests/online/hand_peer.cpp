#include "hand_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

namespace online_test {

using namespace console::online;

namespace {

sockaddr_in loopback(int port, int last = 1) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<uint32_t>(last));
    return sa;
}

Packet hello_packet(u32 session, const std::string& version, int video_hz, Seat seat = Seat::Player) {
    Packet p;
    p.kind = Kind::Hello;
    p.session = session;
    p.seq = 1;
    p.version = version_field(version);
    p.video_hz = static_cast<u8>(video_hz);
    p.seat = seat;
    return p;
}

void fill_random(Nonce& n) {
    std::random_device random;
    for (u8& b : n) b = static_cast<u8>(random());
}

}  // namespace

Udp::Udp(int port, int last) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in sa = loopback(port, last);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
}

Udp::~Udp() { close(fd_); }

void Udp::send_to(int port, const Bytes& data) const {
    const sockaddr_in to = loopback(port);
    sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// A timeout and a failed poll or read both give nullopt, while an empty datagram gives an empty
// Bytes.
std::optional<Bytes> Udp::receive(int timeout_ms, int* from_port) const {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
    u8 buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return std::nullopt;
    if (from_port) *from_port = ntohs(from.sin_port);
    return Bytes(buf, buf + n);
}

Bytes hello_datagram(u32 session, const HelloBlock& block, const std::string& version, int video_hz, Seat seat) {
    const auto plain = encode_packet(hello_packet(session, version, video_hz, seat));
    return with_block(plain, block);
}

HelloBlock some_hello_block() {
    PakeSide pake;
    HelloBlock b;
    fill_random(b.nonce);
    pake.start(Stretched{}, b.nonce, 1);
    b.commitment = commit_to(pake.share());
    return b;
}

ClientKeys::ClientKeys(u32 s, const std::string& pw, const std::string& v, Seat seat_, const PasswordCost& cost)
    : session(s), seat(seat_), version(v) {
    if (!pw.empty()) stretch_password(pw, cost, password);
    fill_random(block.nonce);
    pake.start(password, block.nonce, session);
    block.commitment = commit_to(pake.share());
    block.password = password.present;
}

Bytes ClientKeys::hello() const { return hello_datagram(session, block, version, 60, seat); }

std::optional<Bytes> ClientKeys::reveal(const Bytes& welcome) {
    Packet p;
    if (welcome.size() != kHelloSize || parse_packet(welcome.data(), kPacketSize, {session, 0, true}, p) != Verdict::Ok ||
        p.kind != Kind::Welcome)
        return std::nullopt;
    const auto theirs = read_welcome_block(welcome);
    if (!theirs) return std::nullopt;
    const Bytes hello_said = said(hello());
    if (!signature_holds(theirs->host_key, signed_part(hello_said, welcome), theirs->signature)) return std::nullopt;
    SecretKey shared;
    if (!pake.finish(theirs->share, shared)) return std::nullopt;
    const Transcript t = transcript_of(hello_said, said(welcome), pake.share());
    derive_session_keys(Role::Joiner, shared, t, keys);
    words = check_words(keys);
    Packet r;
    r.kind = Kind::Reveal;
    r.session = session;
    r.seq = 2;
    RevealBlock rb;
    rb.share = pake.share();
    rb.proof = make_proof(keys, t);
    last_reveal = with_block(encode_packet(r), rb);
    return last_reveal;
}

Bytes ClientKeys::wrong_reveal() const {
    Bytes r = last_reveal;
    r[kPacketSize + 32] ^= 1;  // the proof's first byte
    return r;
}

HandJoiner::HandJoiner(int port, std::string pw) : host_port(port), password(std::move(pw)) {
    std::random_device random;
    while (session == 0) session = random();
}

bool HandJoiner::join(int seconds) {
    ClientKeys keys(session, password);
    const u64 until = steady_ns() + static_cast<u64>(seconds) * 1'000'000'000ULL;
    u64 next_hello = 0;
    bool answered = false;
    Bytes reveal;
    while (steady_ns() < until) {
        const u64 now = steady_ns();
        if (!channel && now >= next_hello) {
            udp.send_to(host_port, keys.hello());
            next_hello = now + 200'000'000;
        }
        if (channel && !answered && now >= next_hello) {
            udp.send_to(host_port, reveal);
            if (show_ticket) {
                Packet t;
                t.kind = Kind::Ticket;
                t.ticket = *show_ticket;
                send(t);
            }
            next_hello = now + 200'000'000;
        }
        int from = 0;
        std::optional<Bytes> d = udp.receive(5, &from);
        if (!d || from != host_port) continue;
        if (!channel) {
            if (auto cookie = read_retry(*d, session)) {
                keys.block.cookie = *cookie;
                next_hello = 0;
                continue;
            }
            Packet p;
            if (d->size() == kPacketSize && parse_packet(d->data(), kPacketSize, {session, 0, true}, p) == Verdict::Ok &&
                p.kind == Kind::Refuse)
                return false;
            std::optional<Bytes> r = keys.reveal(*d);
            if (!r) continue;
            reveal = *r;
            words = keys.words;
            channel.emplace(keys.keys, session);
            next_hello = 0;
            continue;
        }
        std::optional<Packet> p = open_packet(*channel, *d, unreadable);
        if (!p) {
            Packet no;
            if (!answered && d->size() == kPacketSize &&
                parse_packet(d->data(), kPacketSize, {session, 0, true}, no) == Verdict::Ok && no.kind == Kind::Refuse &&
                no.reason != Refusal::PasswordDiffers)
                return false;
            continue;
        }
        answered = true;
        if (p->kind == Kind::Ping) {
            Packet echo;
            echo.kind = Kind::Echo;
            echo.t0 = p->t0;
            echo.t1 = steady_ns();
            send(echo);
        } else if (p->kind == Kind::Ticket) {
            ticket = p->ticket;
        } else if (p->kind == Kind::Start) {
            begin = p->t0;
            delay = p->delay;
            Packet ack = *p;
            ack.kind = Kind::StartAck;
            send(ack);
            return true;
        }
    }
    return false;
}

void HandJoiner::send(Packet p) {
    p.session = session;
    const Bytes d = seal_packet(*channel, p);
    udp.send_to(host_port, d);
}

// Answers nothing by itself: a Ping or a repeated Start is returned like any other packet. A
// timeout of 0 returns nullopt without reading the socket.
std::optional<Packet> HandJoiner::receive(int timeout_ms) {
    const u64 until = steady_ns() + static_cast<u64>(timeout_ms) * 1'000'000ULL;
    while (steady_ns() < until) {
        int from = 0;
        std::optional<Bytes> d = udp.receive(1, &from);
        if (!d || from != host_port || !channel) continue;
        if (std::optional<Packet> p = open_packet(*channel, *d, unreadable)) return p;
    }
    return std::nullopt;
}

// Near the start the range is cut at pass 0: newest 2 gives first 0 and count 3, if a packet holds
// at least three inputs. Later packets are full and end at newest.
Packet HandJoiner::input(long newest, u16 word) const {
    Packet in;
    in.kind = Kind::Input;
    in.first = static_cast<u32>(std::max(0L, newest - kInputsPerPacket + 1));
    in.count = static_cast<u8>(newest - in.first + 1);
    for (int i = 0; i < in.count; ++i) in.inputs[i] = word;
    return in;
}

bool HandHost::welcome(int seconds) {
    const u64 until = steady_ns() + static_cast<u64>(seconds) * 1'000'000'000ULL;
    std::optional<PakeSide> pake;
    bool spoil = spoil_first_welcome;
    HelloBlock hb;
    Bytes hello_said, welcome;
    while (steady_ns() < until) {
        int from = 0;
        std::optional<Bytes> d = udp.receive(5, &from);
        if (!d) continue;
        Packet p;
        if (d->size() == kHelloSize && parse_packet(d->data(), kPacketSize, {}, p) == Verdict::Ok &&
            p.kind == Kind::Hello) {
            const auto block = read_hello_block(*d);
            if (!block) continue;
            if (!pake) {
                session = p.session;
                joiner_port = from;
                hb = *block;
                pake.emplace();
                pake->start(Stretched{}, hb.nonce, session);
                Packet w = p;
                w.kind = Kind::Welcome;
                WelcomeBlock wb;
                wb.share = pake->share();
                wb.host_key = identity.key();
                const auto plain = encode_packet(w);
                hello_said = said(*d);
                wb.signature = identity.sign(signed_part(hello_said, with_block(plain, wb)));
                welcome = with_block(plain, wb);
            }
            Bytes sent = welcome;
            if (spoil) sent[kPacketSize + 5] ^= 0x10;  // a bit of the host's share
            spoil = false;
            udp.send_to(joiner_port, sent);
            continue;
        }
        if (!pake || from != joiner_port || d->size() != kRevealSize) continue;
        const auto rb = read_reveal_block(*d);
        SecretKey shared;
        if (!rb || !commitment_holds(hb.commitment, rb->share) || !pake->finish(rb->share, shared)) continue;
        const Transcript t = transcript_of(hello_said, said(welcome), rb->share);
        SessionKeys keys;
        derive_session_keys(Role::Host, shared, t, keys);
        if (!check_proof(keys, t, rb->proof)) return false;
        words = check_words(keys);
        channel.emplace(keys, session);
        // The first sealed packet: the joiner sees that the keys hold (a
        // viewer's handshake ends there).
        Packet ping;
        ping.kind = Kind::Ping;
        send(ping);
        return true;
    }
    return false;
}

void HandHost::send(Packet p) {
    p.session = session;
    udp.send_to(joiner_port, seal_packet(*channel, p));
}

std::optional<Packet> HandHost::receive(int timeout_ms) {
    const u64 until = steady_ns() + static_cast<u64>(timeout_ms) * 1'000'000ULL;
    while (steady_ns() < until) {
        int from = 0;
        std::optional<Bytes> d = udp.receive(1, &from);
        if (!d || from != joiner_port || !channel) continue;
        if (std::optional<Packet> p = open_packet(*channel, *d, unreadable)) return p;
    }
    return std::nullopt;
}

}  // namespace online_test
