// The joiner's side of the handshake: it says hello with its version, video
// rate and its commitment to its share of the key exchange; the host
// answers with a cookie (a Retry), which the joiner's next Hello brings
// back, then with its Welcome: its share, signed with its key for the run.
// The joiner reveals its share with its proof that it holds the keys both
// sides now derive (the Reveal). From there on every packet is sealed: the
// host measures the round trip with a few pings and names the delay and
// the instant at which both begin pass 0.
//
// Nothing the joiner receives ends the handshake unless it is what it
// should be: a datagram that fails a check is dropped, and the handshake
// goes on until its time runs out.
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
    case Refusal::SeatKept:
        return who + " keeps the seat for the player who left: only that player can take it back, unless the host "
                     "opens it (--open-seat)";
    case Refusal::TooManyGuesses:
        return who + " refused: too many wrong passwords were tried there lately; wait a minute and try again";
    case Refusal::Crowded: return who + " is busy with other handshakes; try again in a moment";
    case Refusal::FullForItsHost:
        return who + " takes no more viewers from this address: the places one address may take are taken";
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

    const Stretched none;
    const Stretched& password = setup.password ? *setup.password : none;
    HelloBlock block;
    for (u8& b : block.nonce) b = static_cast<u8>(random());
    PakeSide pake;
    if (!pake.start(password, block.nonce, link.session)) {
        error = "online play: the cryptography library cannot start";
        return core::kStatusCannotRun;
    }
    block.commitment = commit_to(pake.share());
    block.password = password.present;
    const Packet hello = hello_like(Kind::Hello, setup);
    // What this side said, as the keys are bound to it: the same for every
    // sending of the Hello, with or without the cookie.
    std::vector<u8> hello_said;
    std::vector<u8> reveal;        // sent again until the host answers it
    std::vector<u8> ticket_packet;  // the seat's ticket, sealed, sent with the Reveal

    const Nanos started = now_ns();
    Nanos last_heard = 0, next_hello = 0, next_reveal = 0, begin = 0, password_refused = 0;
    bool welcomed = false, answered = false, other_key = false;
    link.unanswered = false;
    std::string refusal;
    u8 buf[kLargestDatagram];
    for (;;) {
        if (int status = stopped(setup)) return status;
        const Nanos now = now_ns();
        if (!welcomed && now - started >= kJoinTimeout) {
            error = other_key ? "the host at " + link.peer.text() + " answered with another key than the link's: "
                                "it is not the host that made the link (a host started again makes a new one)"
                              : "no answer from a host at " + link.peer.text() + " within 5 s";
            link.unanswered = true;
            return core::kStatusCannotRun;
        }
        if (welcomed && now - last_heard >= kPeerTimeout) {
            error = "the host at " + link.peer.text() + " went silent during the handshake";
            return core::kStatusCannotRun;
        }
        // The host said that the password differs, and nothing since says
        // otherwise (a Reveal changed on the way draws the same answer).
        if (password_refused != 0 && !answered && now - password_refused >= kSecond) {
            const std::string who = "the host at " + link.peer.text();
            error = password.present ? who + " has another password: the keys do not match"
                                     : who + " wants a password: give the one it was started with (--password or "
                                             "TARV_PASSWORD)";
            return core::kStatusCannotRun;
        }
        if (begin != 0 && now >= begin) break;
        if (welcomed && !answered && now >= next_reveal) {
            link.net().send(link.peer, reveal.data(), reveal.size());
            if (!ticket_packet.empty()) link.net().send(link.peer, ticket_packet.data(), ticket_packet.size());
            next_reveal = now + 200 * kMillisecond;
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
        link.net().wait_readable(2);
        Address from;
        for (int i = 0; i < 64; ++i) {  // bounded: what arrived meanwhile waits for the next round
            const long n = link.net().receive(buf, sizeof buf, from);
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
            }
            if (!answered && datagram.size() == kPacketSize) {
                // A refusal, plain: before the keys, or after the Reveal when
                // the host found that the password differs.
                Packet p;
                Expect expect;
                expect.session = link.session;
                if (parse_packet(datagram.data(), datagram.size(), expect, p) != Verdict::Ok ||
                    p.kind != Kind::Refuse)
                    continue;
                if (p.reason == Refusal::PasswordDiffers) {
                    if (welcomed && password_refused == 0) password_refused = at;
                    continue;
                }
                refusal = refusal_text(p, setup, link.peer);
                break;
            }
            if (!welcomed) {
                Packet p;
                Expect expect;
                expect.session = link.session;
                if (datagram.size() != kHelloSize ||
                    parse_packet(datagram.data(), kPacketSize, expect, p) != Verdict::Ok || p.kind != Kind::Welcome)
                    continue;
                const std::optional<WelcomeBlock> theirs = read_welcome_block(datagram);
                if (!theirs) continue;
                // Signed with the key it names, and with the key the link
                // gave when there is one: else it is not the host's.
                if (!signature_holds(theirs->host_key, signed_part(hello_said, datagram), theirs->signature)) continue;
                if (setup.host_key && theirs->host_key != *setup.host_key) {
                    other_key = true;
                    continue;
                }
                if (!matches(p, setup)) {
                    refusal = refusal_text(p, setup, link.peer);
                    break;
                }
                if (theirs->password != password.present) {
                    const std::string who = "the host at " + link.peer.text();
                    refusal = theirs->password ? who + " wants a password: give the one it was started with "
                                                       "(--password or TARV_PASSWORD)"
                                               : who + " takes no password: join without one";
                    break;
                }
                SecretKey shared;
                if (!pake.finish(theirs->share, shared)) continue;  // no share at all
                const Transcript transcript = transcript_of(hello_said, said(datagram), pake.share());
                SessionKeys keys;
                derive_session_keys(Role::Joiner, shared, transcript, keys);
                Packet r;
                r.kind = Kind::Reveal;
                r.session = link.session;
                r.seq = link.next_seq++;
                RevealBlock rb;
                rb.share = pake.share();
                rb.proof = make_proof(keys, transcript);
                reveal = with_block(encode_packet(r), rb);
                link.channel.emplace(keys, link.session);
                link.check_words = check_words(keys);
                if (setup.ticket) {
                    Packet t;
                    t.kind = Kind::Ticket;
                    t.session = link.session;
                    t.ticket = *setup.ticket;
                    ticket_packet = seal_packet(*link.channel, t);
                }
                welcomed = true;
                last_heard = at;
                next_reveal = 0;
                continue;
            }
            if (datagram.size() == kHelloSize) continue;  // the Welcome again: it was sent twice
            // After the Welcome, only sealed packets are taken: the first one
            // that opens shows that the host holds the same keys.
            std::optional<Packet> p = link.open(datagram);
            if (!p) continue;
            answered = true;
            last_heard = at;
            // A viewer needs no more than its keys, and its place: it asks
            // for the match from here on.
            if (setup.seat == Seat::Viewer) {
                link.begin = at;
                return 0;
            }
            if (p->kind == Kind::Ping) {
                Packet echo;
                echo.kind = Kind::Echo;
                echo.t0 = p->t0;
                echo.t1 = static_cast<u64>(at);
                link.send(echo);
            } else if (p->kind == Kind::Ticket) {
                link.ticket = p->ticket;
            } else if (p->kind == Kind::Start) {
                // A begin too far off, either way, is not to be waited for.
                const Nanos wanted = static_cast<Nanos>(p->t0);
                if (wanted > at + 5 * kSecond || wanted < at - 5 * kSecond) continue;
                begin = std::max<Nanos>(wanted, 1);
                link.delay = p->delay;
                link.rtt = static_cast<Nanos>(p->rtt_us) * 1000;
                link.back = p->back;
                Packet ack = *p;
                ack.kind = Kind::StartAck;
                link.send(ack);
            }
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
