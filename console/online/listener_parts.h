// What the listener's files share, and nothing outside them reads: a
// newcomer whose handshake is under way, and a viewer with its place.
//
// The listener is four files, one purpose each:
// - listener.cpp: the ear, every datagram to the one it is from, and the
//   password stretched once;
// - listener_admission.cpp: a stranger's Hello, the gate's cookie, and what
//   a proved address must pass before it costs the host a share (the
//   version, the password, the seat, the guesses, the budgets);
// - listener_handshake.cpp: the host's side of the handshake, from the
//   Reveal to the Start, and the player it ends with;
// - listener_viewers.cpp: the viewers' places, their questions and what
//   the answers may cost.
#pragma once

#include "online/listener.h"

#include <sodium.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace console::online {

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
    AddressToken token{randombytes_random};
};

}  // namespace console::online
