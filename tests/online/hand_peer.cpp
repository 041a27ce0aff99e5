/*
 * Plays either side of an online session over loopback UDP, keeping the handshake in the open and
 * everything after it sealed. Joining and welcoming each run a polling loop that ends with keys
 * derived from both greetings, and those keys fill the channel. Sending needs that channel, so a
 * handshake must succeed first. Both receive loops drop datagrams from ports other than the peer's
 * and pass over those that do not open.
 */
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

sockaddr_in loopback(int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

Packet hello_packet(u32 session, const std::string& version, int video_hz) {
    Packet p;
    p.kind = Kind::Hello;
    p.session = session;
    p.seq = 1;
    p.version = version_field(version);
    p.video_hz = static_cast<u8>(video_hz);
    return p;
}

}  // namespace

Udp::Udp(int port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in sa = loopback(port);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
    // Port 0 lets the kernel choose at bind, so the real number has to be read back.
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

// The seq is fixed at 1, and join() builds its Hello again for the transcript instead of keeping
// the sent one, so equal arguments must give equal bytes.
Bytes hello_datagram(u32 session, const HelloBlock& block, const std::string& version, int video_hz) {
    const auto plain = encode_packet(hello_packet(session, version, video_hz));
    return with_block(plain, block);
}

HandJoiner::HandJoiner(int port, std::string pw) : host_port(port), password(std::move(pw)) {
    std::random_device random;
    while (session == 0) session = random();
}

// Returns false when the time runs out, or at once when the keys or the proof fail. One key pair
// serves the whole call, so each repeated Hello carries the same public key.
bool HandJoiner::join(int seconds) {
    const KeyPair own = KeyPair::generate();
    HelloBlock block;
    block.key = own.public_key();
    block.password = !password.empty();
    const u64 until = steady_ns() + static_cast<u64>(seconds) * 1'000'000'000ULL;
    u64 next_hello = 0;
    bool pinged = false;
    while (steady_ns() < until) {
        const u64 now = steady_ns();
        if (!channel && now >= next_hello) {
            udp.send_to(host_port, hello_datagram(session, block));
            next_hello = now + 200'000'000;
        }
        // An Echo that answers no Ping, sealed with the new keys, goes out every 200 ms until the
        // first Ping arrives, since any one datagram may be lost.
        if (channel && !pinged && now >= next_hello) {
            Packet ready;
            ready.kind = Kind::Echo;
            ready.t1 = now;
            send(ready);
            next_hello = now + 200'000'000;
        }
        int from = 0;
        std::optional<Bytes> d = udp.receive(5, &from);
        if (!d || from != host_port) continue;
        if (!channel) {
            if (auto cookie = read_retry(*d, session)) {
                block.cookie = *cookie;
                // Makes the Hello with the cookie leave on the next turn instead of waiting out
                // the 200 ms.
                next_hello = 0;
                continue;
            }
            Packet p;
            // The size is checked first because the parser is told to read kPacketSize bytes; the
            // block behind them is read separately.
            if (d->size() != kHelloSize || parse_packet(d->data(), kPacketSize, {session, 0, true}, p) != Verdict::Ok ||
                p.kind != Kind::Welcome)
                continue;
            const auto theirs = read_welcome_block(*d);
            if (!theirs) continue;
            const Transcript t = transcript_of(said(hello_datagram(session, block)), said(*d));
            SessionKeys keys;
            if (!derive_keys(Role::Joiner, own, theirs->key, t, password, default_password_cost(), keys) ||
                !check_proof(keys, t, theirs->proof))
                return false;
            channel.emplace(keys, session);
            next_hello = 0;
            continue;
        }
        std::optional<Packet> p = open_packet(*channel, *d, unreadable);
        if (!p) continue;
        if (p->kind == Kind::Ping) {
            pinged = true;
            // t0 goes back as the Ping brought it, and t1 is the clock here at the answer.
            Packet echo;
            echo.kind = Kind::Echo;
            echo.t0 = p->t0;
            echo.t1 = steady_ns();
            send(echo);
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

// Takes the first well-formed Hello from any port, and that port becomes the only one receive()
// listens to.
bool HandHost::welcome(int seconds) {
    const u64 until = steady_ns() + static_cast<u64>(seconds) * 1'000'000'000ULL;
    while (steady_ns() < until) {
        int from = 0;
        std::optional<Bytes> d = udp.receive(5, &from);
        if (!d) continue;
        Packet p;
        if (d->size() != kHelloSize || parse_packet(d->data(), kPacketSize, {}, p) != Verdict::Ok ||
            p.kind != Kind::Hello)
            continue;
        const auto block = read_hello_block(*d);
        if (!block) continue;
        session = p.session;
        joiner_port = from;
        const KeyPair own = KeyPair::generate();
        // The Welcome starts as a copy of the Hello, so it carries the joiner's session back,
        // which join() checks.
        Packet w = p;
        w.kind = Kind::Welcome;
        WelcomeBlock wb;
        wb.key = own.public_key();
        const auto plain = encode_packet(w);
        // The proof needs the keys and the keys need the transcript, so the transcript is taken
        // from a Welcome whose proof is still unset. The joiner takes its own from the proved one,
        // so said() must give the same for both.
        const Bytes unproved = with_block(plain, wb);
        const Transcript t = transcript_of(said(*d), said(unproved));
        SessionKeys keys;
        if (!derive_keys(Role::Host, own, block->key, t, "", cheapest_password_cost(), keys)) return false;
        wb.proof = make_proof(keys, t);
        udp.send_to(joiner_port, with_block(plain, wb));
        channel.emplace(keys, session);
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
