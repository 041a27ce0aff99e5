// SCTP over DTLS (RFC 8261) with the user-space stack, libusrsctp: one
// association per browser, on an AF_CONN socket whose packets go through
// that browser's DTLS session rather than a network of their own. The
// browser opens one data channel with DCEP; the host takes a channel that
// asks to be unordered with no retransmissions (what the game's packets
// want) and resets any other.
//
// usrsctp runs timer threads of its own and calls back from them: its
// callbacks only queue (the packets to send, what arrived), under a lock,
// and the host's thread takes the queues in take_packets() and
// take_events(). Every call into usrsctp from here holds one lock too.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct socket;

namespace console::webrtc {

using Bytes = std::span<const std::uint8_t>;
using Datagram = std::vector<std::uint8_t>;

// The SCTP port both ends use, as the answer's a=sctp-port says.
constexpr std::uint16_t kSctpPort = 5000;

class SctpAssociation {
public:
    struct Event {
        enum class Kind { opened, message, closed } kind;
        Datagram bytes;  // a message's
    };

    // Starts the association (the host connects too, as both ends of a
    // WebRTC association do). Throws std::runtime_error when usrsctp cannot.
    SctpAssociation();
    ~SctpAssociation();
    SctpAssociation(const SctpAssociation&) = delete;
    SctpAssociation& operator=(const SctpAssociation&) = delete;

    // One SCTP packet that came out of the DTLS session.
    void feed(Bytes packet);
    // One binary message on the channel; false before it opened or after it
    // closed.
    bool send(Bytes message);
    // Aborts the association; its ABORT is among the next take_packets().
    void close();

    // SCTP packets for the DTLS session, in order.
    std::vector<Datagram> take_packets();
    // What happened since the last call: handles what usrsctp queued, on
    // the caller's thread.
    std::vector<Event> take_events();

    // One whole message as the association receives it: DCEP on PPID 50,
    // the channel's on its stream. Public for the fuzz target.
    void on_message(std::uint16_t stream, std::uint32_t ppid, Bytes data);

    bool opened() const { return channel_ >= 0 && !closed_; }
    bool closed() const { return closed_; }
    // Associations alive in the process, for the host's counters.
    static std::size_t alive();

    struct Shared;

private:
    void on_notification(Bytes data);
    bool send_on(std::uint16_t stream, std::uint32_t ppid, Bytes message, bool unordered);
    void reset_stream(std::uint16_t stream);
    void closing();

    std::shared_ptr<Shared> shared_;
    struct socket* socket_ = nullptr;
    int channel_ = -1;
    bool closed_ = false;
    std::vector<Event> events_;
};

}  // namespace console::webrtc
