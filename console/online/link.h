// The link between the two machines, as the handshake leaves it.
#pragma once

#include "online/protocol.h"
#include "online/udp_socket.h"

#include <string>

namespace console::online {

using Nanos = s64;
inline constexpr Nanos kMillisecond = 1'000'000;
inline constexpr Nanos kSecond = 1'000'000'000;

// The steady clock.
Nanos now_ns();

// Silence from the other side for this long ends the lockstep: a laptop's
// lid closed a moment, a wireless link's hiccup are survived.
inline constexpr Nanos kPeerTimeout = 10 * kSecond;
// A wait for the other side longer than this is shown on the screen.
inline constexpr Nanos kWaitShown = kSecond / 4;

struct Link {
    bool host = false;
    UdpSocket socket;
    Address peer;
    u32 session = 0;
    u32 next_seq = 1;  // of the next packet this side sends
    int delay = 0;     // passes
    Nanos rtt = 0;     // measured at the handshake
    Nanos begin = 0;   // pass 0 starts at this instant of this side's clock
    u64 bytes_sent = 0, bytes_received = 0;

    void send(Packet p) {
        p.session = session;
        p.seq = next_seq++;
        const auto bytes = encode_packet(p);
        if (socket.send(peer, bytes.data(), bytes.size())) bytes_sent += bytes.size();
    }
};

// The input delay for the round trips measured, 0 to 2 passes: with
// rollback it only shortens the rollbacks (online/rollback.h).
int choose_delay(Nanos rtt_best, Nanos rtt_worst, int video_hz);

// Result of a handshake: 0 when play can begin, else an exit status, with
// the one-line message in error.
struct HandshakeSetup {
    std::string version;  // this program's
    int video_hz = 60;
    int delay = 0;        // --delay, 0 for none
    int (*stop)() = nullptr;  // non-zero when a signal asks the program to stop
};

int host_handshake(Link& link, const HandshakeSetup& setup, std::string& error);
int join_handshake(Link& link, const HandshakeSetup& setup, std::string& error);

}  // namespace console::online
