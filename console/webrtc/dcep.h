// The Data Channel Establishment Protocol (RFC 8832): the browser opens a
// channel with DATA_CHANNEL_OPEN on a stream of its choosing and the host
// answers DATA_CHANNEL_ACK on the same stream, both with PPID 50. The
// messages after that are the channel's, PPID 53 for binary.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace console::webrtc {

// Payload protocol identifiers (RFC 8831, 8).
constexpr std::uint32_t kPpidControl = 50;
constexpr std::uint32_t kPpidString = 51;
constexpr std::uint32_t kPpidBinary = 53;
constexpr std::uint32_t kPpidStringEmpty = 56;
constexpr std::uint32_t kPpidBinaryEmpty = 57;

constexpr std::uint8_t kDcepOpen = 0x03;
constexpr std::uint8_t kDcepAck = 0x02;

// Channel types: the high bit says unordered.
constexpr std::uint8_t kChannelReliable = 0x00;
constexpr std::uint8_t kChannelPartialRetransmit = 0x01;
constexpr std::uint8_t kChannelPartialTimed = 0x02;
constexpr std::uint8_t kChannelUnorderedBit = 0x80;

constexpr std::size_t kDcepOpenHeaderSize = 12;

struct DcepOpen {
    std::uint8_t channel_type = 0;
    std::uint16_t priority = 0;
    std::uint32_t reliability = 0;  // retransmissions or milliseconds, by the type
    std::string label;
    std::string protocol;

    bool unordered() const { return (channel_type & kChannelUnorderedBit) != 0; }
    // What the game's packets want: late is as bad as lost, so no resends
    // and no waiting for order.
    bool unordered_without_retransmits() const {
        return channel_type == (kChannelUnorderedBit | kChannelPartialRetransmit) && reliability == 0;
    }
};

// A DATA_CHANNEL_OPEN's fields, or nothing when the message is not one or
// its label and protocol run past its end.
std::optional<DcepOpen> parse_dcep_open(std::span<const std::uint8_t> message);
// The message that opens such a channel: for tests and a peer of our own.
std::vector<std::uint8_t> encode_dcep_open(const DcepOpen& open);
// DATA_CHANNEL_ACK, one byte.
std::vector<std::uint8_t> encode_dcep_ack();

}  // namespace console::webrtc
