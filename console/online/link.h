// The link between the two machines, as the handshake leaves it.
#pragma once

#include "online/handshake_blocks.h"
#include "online/keys.h"
#include "online/protocol.h"
#include "online/secure_channel.h"
#include "online/udp_socket.h"

#include <optional>
#include <span>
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

// The largest datagram read whole: anything longer is no packet of ours.
inline constexpr size_t kLargestDatagram = 1500;
// A sealed packet: the plain packet's header, its body sealed, the tag.
inline constexpr size_t kSealedSize = kPacketSize + kSealOverhead;
// A Hello or a Welcome: the plain packet with its block.
inline constexpr size_t kHelloSize = kPacketSize + kBlockSize;
// A Reveal: the plain packet with its block.
inline constexpr size_t kRevealSize = kPacketSize + kRevealBlockSize;

// Seals a packet of this session for the channel's direction: the
// datagram to send.
std::vector<u8> seal_packet(SecureChannel& channel, const Packet& p);
// Opens a datagram with the channel: the packet, when it is a genuine new
// one of the channel's session whose fields all read; else nothing, and
// the channel counts why (a genuine one that does not read as a packet is
// counted in `unreadable`).
std::optional<Packet> open_packet(SecureChannel& channel, std::span<const u8> datagram, u64& unreadable);

struct Link {
    bool host = false;
    UdpSocket socket;
    // What the session's datagrams go through: the socket, unless a test
    // or a fuzzer puts another transport in its place.
    Transport* transport = nullptr;
    Transport& net() { return transport ? *transport : socket; }
    Address peer;
    // Joiner: the last handshake ended with no answer from the host the
    // setup names (none at all, or only from a host with another key).
    bool unanswered = false;
    u32 session = 0;
    u32 next_seq = 1;  // of the next plain packet (the handshake's, before the keys)
    int delay = 0;     // passes
    Nanos rtt = 0;     // measured at the handshake
    Nanos begin = 0;   // pass 0 starts at this instant of this side's clock
    bool back = false; // the joiner comes back into a match under way
    std::string check_words;  // both sides show them: the same unless someone sits in between
    std::optional<std::array<u8, kTicketSize>> ticket;  // joiner: the seat's ticket, once the host gave one
    u64 bytes_sent = 0, bytes_received = 0;  // received: of the packets taken only
    // From the Welcome on, every packet is sealed under the session's keys.
    // None once the peer is forgotten: what it sends then is a stranger's.
    std::optional<SecureChannel> channel;
    u64 unreadable = 0;

    // Sealed; nothing goes out without the keys.
    void send(Packet p) {
        if (!channel) return;
        p.session = session;
        const std::vector<u8> bytes = seal_packet(*channel, p);
        if (!bytes.empty() && net().send(peer, bytes.data(), bytes.size())) bytes_sent += bytes.size();
    }
    // Before the keys: the handshake's own packets.
    void send_plain(Packet p, std::span<const u8> block = {});

    // A datagram from the peer's address.
    std::optional<Packet> open(std::span<const u8> datagram) {
        if (!channel) return std::nullopt;
        std::optional<Packet> p = open_packet(*channel, datagram, unreadable);
        if (p) bytes_received += datagram.size();
        return p;
    }
};

// The input delay for the round trips measured, 0 to 2 passes: with
// rollback it only shortens the rollbacks (online/rollback.h).
int choose_delay(Nanos rtt_best, Nanos rtt_worst, int video_hz);

// What both sides' handshakes go by.
struct HandshakeSetup {
    std::string version;  // this program's
    int video_hz = 60;
    int delay = 0;        // --delay, 0 for none
    int (*stop)() = nullptr;  // non-zero when a signal asks the program to stop
    // The password, stretched once for the run; null or not present: none.
    const Stretched* password = nullptr;
    Seat seat = Seat::Player;  // the joiner's: a player, or a viewer
    // Joiner: the host's key, when a link gave it: a Welcome not signed
    // with it is dropped.
    std::optional<HostKey> host_key;
    // Joiner: the ticket of a seat it held at this host, shown to take it back.
    std::optional<std::array<u8, kTicketSize>> ticket;
    bool with_password() const { return password && password->present; }
};

// The joiner's handshake, from its first Hello to the instant both begin
// (a viewer's: to the Welcome, its keys made): 0 when play can begin, else
// an exit status, with the one-line message in error. The host's is the listener's (listener.h): it never blocks.
int join_handshake(Link& link, const HandshakeSetup& setup, std::string& error);

// Shared by both sides' handshakes.
std::string describe(const std::array<char, 16>& version, int hz);
Packet hello_like(Kind kind, const HandshakeSetup& s);

}  // namespace console::online
