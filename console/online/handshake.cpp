// The joiner's side of the handshake: it says hello with its version, video
// rate and public key; the host answers with a cookie (a Retry), which the
// joiner's next Hello brings back, then with its Welcome, its public key and
// the proof that it holds the keys both sides now derive. From there on
// every packet is sealed: the host measures the round trip with a few pings
// and names the delay and the instant at which both begin pass 0.
#include "core/exit_status.h"
#include "online/link.h"
#include "script/escape.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace console::online {

Nanos now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int choose_delay(Nanos rtt_best, Nanos /*rtt_worst*/, int video_hz) {
    // Rollback plays the other side's input as it comes and puts wrong
    // guesses right, so the delay only shortens the rollbacks: each pass of
    // it takes a pass off every one, and adds a pass between a key and the
    // screen. A quarter of the fastest one-way trip, rounded down, at most
    // 2: none up to about 130 ms of round trip at 60 Hz, where a key shows
    // as soon online as offline and a rollback plays 4 or 5 passes again.
    const double pass = static_cast<double>(kSecond) / video_hz;
    const double one_way = static_cast<double>(rtt_best) / 2.0 / pass;
    return std::clamp(static_cast<int>(one_way / 4.0), 0, 2);
}

std::string describe(const std::array<char, 16>& version, int hz) {
    return "tarv " + script::escaped(version_text(version)) + " at " + std::to_string(hz) + " Hz";
}

Packet hello_like(Kind kind, const HandshakeSetup& s) {
    Packet p;
    p.kind = kind;
    p.version = version_field(s.version);
    p.video_hz = static_cast<u8>(s.video_hz);
    p.delay = static_cast<u8>(s.delay);
    if (kind == Kind::Hello) p.seat = s.seat;
    return p;
}

namespace {

constexpr Nanos kJoinTimeout = 5 * kSecond;

bool matches(const Packet& p, const HandshakeSetup& s) {
    return version_text(p.version) == s.version && p.video_hz == s.video_hz;
}

int stopped(const HandshakeSetup& s) {
    const int signo = s.stop ? s.stop() : 0;
    return signo ? core::kStatusSignalBase + signo : 0;
}

// Why the host would not have this joiner, in the words the joiner says it.
std::string refusal_text(const Packet& p, const HandshakeSetup& s, const Address& host) {
    const std::string who = "the host at " + host.text();
    switch (p.reason) {
    case Refusal::Busy: return who + " refused to play: a game is under way there with another player";
    case Refusal::PasswordWanted:
        return who + " wants a password: give the one it was started with (--password or TARV_PASSWORD)";
    case Refusal::NoPasswordTaken: return who + " takes no password: join without one";
    case Refusal::Full:
        return who + " takes no more viewers: all " + std::to_string(kMaxViewers) + " places are taken";
    case Refusal::PasswordDiffers:
    case Refusal::Mismatch: break;
    }
    return who + " refused to play: it runs " + describe(p.version, p.video_hz) + ", this is " +
           describe(version_field(s.version), s.video_hz);
}

}  // namespace

int join_handshake(Link& link, const HandshakeSetup& setup, std::string& error) {
    link.host = false;
    std::random_device random;
    while (link.session == 0) link.session = random();
    std::fprintf(stderr, "tarv: %s the host at %s\n", setup.seat == Seat::Viewer ? "watching" : "joining",
                 link.peer.text().c_str());

    const KeyPair own = KeyPair::generate();
    HelloBlock block;
    block.key = own.public_key();
    block.password = !setup.password.empty();
    const Packet hello = hello_like(Kind::Hello, setup);
    // What this side said, as the keys are bound to it: the same for every
    // sending of the Hello, with or without the cookie.
    std::vector<u8> hello_said;

    const Nanos started = now_ns();
    Nanos last_heard = 0, next_hello = 0, next_ready = 0, begin = 0;
    bool welcomed = false, pinged = false;
    std::string refusal;
    u8 buf[kLargestDatagram];
    for (;;) {
        if (int status = stopped(setup)) return status;
        const Nanos now = now_ns();
        if (!welcomed && now - started >= kJoinTimeout) {
            error = "no answer from a host at " + link.peer.text() + " within 5 s";
            return core::kStatusCannotRun;
        }
        if (welcomed && now - last_heard >= kPeerTimeout) {
            error = "the host at " + link.peer.text() + " went silent during the handshake";
            return core::kStatusCannotRun;
        }
        if (begin != 0 && now >= begin) break;
        if (welcomed && !pinged && now >= next_ready) {
            // The keys are made: the host's pings may begin. An Echo of
            // nothing says so, again until the first ping comes.
            Packet ready;
            ready.kind = Kind::Echo;
            ready.t1 = static_cast<u64>(now);
            link.send(ready);
            next_ready = now + 200 * kMillisecond;
        }
        if (!welcomed && now >= next_hello) {
            Packet p = hello;
            p.session = link.session;
            p.seq = link.next_seq;
            const auto plain = encode_packet(p);
            const std::vector<u8> datagram = with_block(plain, block);
            if (hello_said.empty()) hello_said = said(datagram);
            link.send_plain(hello, std::span<const u8>(datagram).subspan(kPacketSize));
            next_hello = now + 200 * kMillisecond;
        }
        link.socket.wait_readable(2);
        Address from;
        for (int i = 0; i < 64; ++i) {  // bounded: what arrived meanwhile waits for the next round
            const long n = link.socket.receive(buf, sizeof buf, from);
            if (n < 0) break;
            if (!(from == link.peer) || n > static_cast<long>(sizeof buf)) continue;
            const std::span<const u8> datagram(buf, static_cast<size_t>(n));
            const Nanos at = now_ns();
            if (!welcomed) {
                // Before the keys: a Retry with the cookie, a Refuse, or the Welcome.
                if (std::optional<Cookie> cookie = read_retry(datagram, link.session)) {
                    block.cookie = *cookie;
                    next_hello = 0;  // the Hello again at once, with it
                    continue;
                }
                Packet p;
                Expect expect;
                expect.session = link.session;
                if (parse_packet(datagram.data(), std::min<size_t>(datagram.size(), kPacketSize), expect, p) !=
                    Verdict::Ok)
                    continue;
                if (p.kind == Kind::Refuse && datagram.size() == kPacketSize) {
                    refusal = refusal_text(p, setup, link.peer);
                    break;
                }
                if (p.kind != Kind::Welcome || datagram.size() != kHelloSize) continue;
                const std::optional<WelcomeBlock> theirs = read_welcome_block(datagram);
                if (!theirs) continue;
                if (!matches(p, setup)) {
                    refusal = refusal_text(p, setup, link.peer);
                    break;
                }
                const Transcript transcript = transcript_of(hello_said, said(datagram));
                SessionKeys keys;
                if (!derive_keys(Role::Joiner, own, theirs->key, transcript, setup.password, setup.cost, keys)) {
                    refusal = "cannot make the keys with the host at " + link.peer.text() +
                              (setup.password.empty() ? std::string(": its key is no key")
                                                      : std::string(": its key is no key, or no memory to stretch the password"));
                    break;
                }
                if (!check_proof(keys, transcript, theirs->proof)) {
                    // Say which case it is, and tell the host, which cannot
                    // tell a wrong password from a silent player.
                    Packet no = hello_like(Kind::Refuse, setup);
                    no.reason = Refusal::PasswordDiffers;
                    for (int k = 0; k < 3; ++k) link.send_plain(no);
                    const std::string who = "the host at " + link.peer.text();
                    if (theirs->password && setup.password.empty())
                        refusal = who + " wants a password: give the one it was started with (--password or TARV_PASSWORD)";
                    else if (!theirs->password && !setup.password.empty())
                        refusal = who + " takes no password: join without one";
                    else if (theirs->password)
                        refusal = who + " has another password: the keys do not match";
                    else
                        refusal = who + " could not prove its keys: the handshake was changed on the way";
                    break;
                }
                link.channel.emplace(keys, link.session);
                // A viewer needs no more than its keys: it asks for the
                // match from here on.
                if (setup.seat == Seat::Viewer) return 0;
                welcomed = true;
                last_heard = at;
                next_ready = 0;
                continue;
            }
            if (datagram.size() == kHelloSize) continue;  // the Welcome again: it was sent twice
            // After the Welcome, only sealed packets are taken.
            std::optional<Packet> p = link.open(datagram);
            if (!p) continue;
            if (p->kind == Kind::Ping) {
                pinged = true;
                Packet echo;
                echo.kind = Kind::Echo;
                echo.t0 = p->t0;
                echo.t1 = static_cast<u64>(at);
                link.send(echo);
            } else if (p->kind == Kind::Start) {
                // A begin too far off is not to be waited for.
                const Nanos wanted = static_cast<Nanos>(p->t0);
                if (wanted > at + 5 * kSecond) continue;
                begin = std::max<Nanos>(wanted, 1);
                link.delay = p->delay;
                link.rtt = static_cast<Nanos>(p->rtt_us) * 1000;
                link.back = p->back;
                Packet ack = *p;
                ack.kind = Kind::StartAck;
                link.send(ack);
            } else {
                continue;
            }
            last_heard = at;
        }
        if (!refusal.empty()) {
            error = refusal;
            return core::kStatusCannotRun;
        }
    }
    link.begin = begin;
    return 0;
}

}  // namespace console::online
