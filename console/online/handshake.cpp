// The handshake: the joiner says hello with its version and video rate, the
// host accepts or refuses, measures the round trip with a few pings, and
// names the delay and the instant at which both begin pass 0.
#include "core/exit_status.h"
#include "online/link.h"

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

namespace {

constexpr Nanos kJoinTimeout = 5 * kSecond;
constexpr int kPings = 16;
constexpr int kEchoesWanted = 12;

std::string describe(const std::array<char, 16>& version, int hz) {
    return "tarv " + version_text(version) + " at " + std::to_string(hz) + " Hz";
}

bool matches(const Packet& p, const HandshakeSetup& s) {
    return version_text(p.version) == s.version && p.video_hz == s.video_hz;
}

Packet hello_like(Kind kind, const HandshakeSetup& s) {
    Packet p;
    p.kind = kind;
    p.version = version_field(s.version);
    p.video_hz = static_cast<u8>(s.video_hz);
    p.delay = static_cast<u8>(s.delay);
    return p;
}

int stopped(const HandshakeSetup& s) {
    const int signo = s.stop ? s.stop() : 0;
    return signo ? core::kStatusSignalBase + signo : 0;
}

// Waits a little for a datagram and hands each one that reads as a packet
// of this session (any session while none is set) from `from_only` (any
// address when null) to take.
template <class Take>
void drain(Link& link, int wait_ms, const Address* from_only, Take take) {
    link.socket.wait_readable(wait_ms);
    u8 buf[kPacketSize + 1];
    Address from;
    for (int i = 0; i < 64; ++i) {  // bounded: what arrived meanwhile waits for the next round
        const long n = link.socket.receive(buf, sizeof buf, from);
        if (n < 0) return;
        if (from_only && !(from == *from_only)) continue;
        Packet p;
        Expect expect;
        expect.session = link.session;
        if (parse_packet(buf, static_cast<size_t>(n), expect, p) != Verdict::Ok) continue;
        link.bytes_received += static_cast<u64>(n);
        take(p, from);
    }
}

void sleep_until(Nanos when, const HandshakeSetup& s) {
    while (now_ns() < when && !stopped(s))
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<Nanos>(when - now_ns(), 5 * kMillisecond)));
}

}  // namespace

int host_handshake(Link& link, const HandshakeSetup& setup, std::string& error) {
    link.host = true;
    std::fprintf(stderr, "tarv: hosting on UDP port %d; waiting for a player to join\n", link.socket.port());

    // A player's hello.
    bool joined = false;
    u8 wish = 0;
    u32 refused = 0;  // the session last refused, so that its repeated hellos are told once
    while (!joined) {
        if (int status = stopped(setup)) return status;
        drain(link, 100, nullptr, [&](const Packet& p, const Address& from) {
            if (joined || p.kind != Kind::Hello) return;
            Packet answer = hello_like(matches(p, setup) ? Kind::Welcome : Kind::Refuse, setup);
            answer.session = p.session;
            answer.seq = link.next_seq++;
            const auto bytes = encode_packet(answer);
            link.socket.send(from, bytes.data(), bytes.size());
            if (answer.kind == Kind::Refuse) {
                if (refused == p.session) return;
                refused = p.session;
                std::fprintf(stderr, "tarv: refused the player at %s: it runs %s, this is %s\n",
                             from.text().c_str(), describe(p.version, p.video_hz).c_str(),
                             describe(version_field(setup.version), setup.video_hz).c_str());
                return;
            }
            joined = true;
            link.peer = from;
            link.session = p.session;
            link.bytes_sent += bytes.size();
            wish = p.delay;
        });
    }
    std::fprintf(stderr, "tarv: %s joined\n", link.peer.text().c_str());

    // The round trip: the fastest ping also gives the joiner's clock.
    const Nanos measuring_until = now_ns() + 3 * kSecond;
    std::vector<Nanos> rtts;
    Nanos best = -1, offset = 0, next_ping = 0;
    int pings = 0;
    while (static_cast<int>(rtts.size()) < kEchoesWanted) {
        if (int status = stopped(setup)) return status;
        const Nanos now = now_ns();
        if (now >= measuring_until) break;
        if (pings < kPings && now >= next_ping) {
            Packet ping;
            ping.kind = Kind::Ping;
            ping.t0 = static_cast<u64>(now);
            link.send(ping);
            ++pings;
            next_ping = now + 20 * kMillisecond;
        } else if (pings == kPings && now >= next_ping + kSecond) {
            break;
        }
        drain(link, 5, &link.peer, [&](const Packet& p, const Address&) {
            if (p.kind == Kind::Hello) {  // our welcome was lost
                link.send(hello_like(Kind::Welcome, setup));
            } else if (p.kind == Kind::Echo) {
                const Nanos at = now_ns();
                const Nanos rtt = at - static_cast<Nanos>(p.t0);
                if (rtt < 0 || rtt > 3 * kSecond) return;
                rtts.push_back(rtt);
                if (best < 0 || rtt < best) {
                    best = rtt;
                    offset = static_cast<Nanos>(p.t1) - (static_cast<Nanos>(p.t0) + rtt / 2);
                }
            }
        });
    }
    if (rtts.empty()) {
        error = "the player at " + link.peer.text() + " went silent during the handshake";
        return core::kStatusCannotRun;
    }
    std::sort(rtts.begin(), rtts.end());
    const Nanos worst = rtts.back();
    link.rtt = rtts[rtts.size() / 2];
    link.delay = setup.delay ? setup.delay : wish ? wish : choose_delay(rtts.front(), worst, setup.video_hz);

    // When to begin: late enough for the Start to arrive, and its answer.
    struct Offer {
        u64 joiner_begin;
        Nanos host_begin;
    };
    std::vector<Offer> offers;
    const Nanos starting_until = now_ns() + 3 * kSecond;
    Nanos next_send = 0;
    link.begin = 0;
    while (link.begin == 0) {
        if (int status = stopped(setup)) return status;
        const Nanos now = now_ns();
        if (now >= starting_until) {
            error = "the player at " + link.peer.text() + " went silent during the handshake";
            return core::kStatusCannotRun;
        }
        if (offers.empty() || now >= offers.back().host_begin) {
            const Nanos host_begin = now + 100 * kMillisecond + 2 * worst;
            offers.push_back({static_cast<u64>(host_begin + offset), host_begin});
            next_send = now;
        }
        if (now >= next_send) {
            Packet start;
            start.kind = Kind::Start;
            start.t0 = offers.back().joiner_begin;
            start.delay = static_cast<u8>(link.delay);
            start.rtt_us = static_cast<u32>(link.rtt / 1000);
            link.send(start);
            next_send = now + 30 * kMillisecond;
        }
        drain(link, 5, &link.peer, [&](const Packet& p, const Address&) {
            if (p.kind != Kind::StartAck) return;
            for (const Offer& o : offers)
                if (o.joiner_begin == p.t0) link.begin = o.host_begin;
        });
    }
    sleep_until(link.begin, setup);
    return stopped(setup);
}

int join_handshake(Link& link, const HandshakeSetup& setup, std::string& error) {
    link.host = false;
    std::random_device random;
    while (link.session == 0) link.session = random();
    std::fprintf(stderr, "tarv: joining the host at %s\n", link.peer.text().c_str());

    const Nanos started = now_ns();
    Nanos last_heard = 0, next_hello = 0, begin = 0;
    bool welcomed = false;
    std::string refusal;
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
        if (!welcomed && now >= next_hello) {
            link.send(hello_like(Kind::Hello, setup));
            next_hello = now + 200 * kMillisecond;
        }
        drain(link, 2, &link.peer, [&](const Packet& p, const Address&) {
            const Nanos at = now_ns();
            switch (p.kind) {
            case Kind::Refuse:
            case Kind::Welcome:
                if (p.kind == Kind::Refuse || !matches(p, setup)) {
                    refusal = "the host at " + link.peer.text() + " refused to play: it runs " +
                              describe(p.version, p.video_hz) + ", this is " +
                              describe(version_field(setup.version), setup.video_hz);
                }
                break;
            case Kind::Ping: {
                Packet echo;
                echo.kind = Kind::Echo;
                echo.t0 = p.t0;
                echo.t1 = static_cast<u64>(at);
                link.send(echo);
                break;
            }
            case Kind::Start: {
                // A begin too far off is not to be waited for.
                const Nanos wanted = static_cast<Nanos>(p.t0);
                if (wanted > at + 5 * kSecond) return;
                begin = std::max<Nanos>(wanted, 1);
                link.delay = p.delay;
                link.rtt = static_cast<Nanos>(p.rtt_us) * 1000;
                Packet ack = p;
                ack.kind = Kind::StartAck;
                link.send(ack);
                break;
            }
            default: return;
            }
            welcomed = true;
            last_heard = at;
        });
        if (!refusal.empty()) {
            error = refusal;
            return core::kStatusCannotRun;
        }
    }
    link.begin = begin;
    return 0;
}

}  // namespace console::online
