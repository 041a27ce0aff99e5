// The session's packets once the handshake has agreed keys: each one sealed
// (encrypted and authenticated, ChaCha20-Poly1305) under the key of its
// direction, with its sequence number as the nonce.
//
// A sealed datagram is the 16-byte header every packet has (magic, protocol
// version, kind, flags with kSealed set, session, sequence), in the clear
// and covered by the tag, then the body encrypted, then the 16-byte tag.
// Opening checks the header, then that the sequence number is new (a
// window of the last 64, as IPsec and DTLS keep it), then the tag, and only
// a datagram that passes all three moves the window: a forged or replayed
// packet changes nothing, whatever sequence number it claims.
#pragma once

#include "console/types.h"
#include "online/keys.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace console::online {

inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kSealOverhead = kTagSize;  // beyond the plain packet
// The flags byte of the header: this packet is sealed.
inline constexpr size_t kAtFlags = 6;
inline constexpr u8 kSealed = 0x01;
// A body no larger than this is sealed or opened; a datagram past it is
// refused before anything else is looked at.
inline constexpr size_t kMaxBody = 1200;

// Which sequence numbers have been taken: the highest, and the 63 below it.
// Anything lower is refused as too old, and 0 is never a sequence number.
class ReplayWindow {
public:
    static constexpr u32 kSize = 64;
    bool fresh(u32 seq) const;  // neither taken nor too old
    void take(u32 seq);         // only after the packet proved genuine
    u32 highest() const { return highest_; }

private:
    u32 highest_ = 0;
    u64 taken_ = 0;  // bit i: highest_ - i was taken
};

struct Opened {
    u8 kind = 0;
    u32 seq = 0;
    std::vector<u8> body;
};

class SecureChannel {
public:
    // What came in and what became of it.
    struct Counters {
        u64 sealed = 0;
        u64 opened = 0;
        u64 malformed = 0;  // not a sealed packet: size, magic, version, flags
        u64 foreign = 0;    // another session's
        u64 replayed = 0;   // a sequence number already taken, or too old
        u64 forged = 0;     // failed its check: changed on the way, or another key
    };

    // `first_seq`: the sequence number of the first packet sent.
    SecureChannel(const SessionKeys& keys, u32 session, u32 first_seq = 1);

    // The datagram for this body; empty when the body is larger than kMaxBody
    // or this side's sequence numbers are used up (after 2^32 - 1 packets,
    // two years of play: the session must end rather than use one twice).
    std::vector<u8> seal(u8 kind, std::span<const u8> body);
    // The packet, when the datagram is a genuine new one of this session's
    // other side; else nothing, and the reason counted.
    std::optional<Opened> open(std::span<const u8> datagram);

    const Counters& counters() const { return counters_; }
    u32 next_seq() const { return next_seq_; }
    const ReplayWindow& window() const { return window_; }

private:
    SessionKeys keys_;
    u32 session_;
    u32 next_seq_;
    bool used_up_ = false;
    ReplayWindow window_;
    Counters counters_;
};

}  // namespace console::online
