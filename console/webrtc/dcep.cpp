/*
 * Turns the opening message of a data channel into a DcepOpen and back, byte by byte in network
 * order, and builds the one-byte answer. The parser copies the strings out, so its result does not
 * depend on the datagram's buffer.
 */
#include "webrtc/dcep.h"

namespace console::webrtc {

std::optional<DcepOpen> parse_dcep_open(std::span<const std::uint8_t> m) {
    if (m.size() < kDcepOpenHeaderSize || m[0] != kDcepOpen) return std::nullopt;
    DcepOpen o;
    o.channel_type = m[1];
    o.priority = static_cast<std::uint16_t>(m[2] << 8 | m[3]);
    // The casts come before the shifts: m[4] would otherwise be promoted to int, and a value of
    // 0x80 or more would reach the sign bit.
    o.reliability = static_cast<std::uint32_t>(m[4]) << 24 | static_cast<std::uint32_t>(m[5]) << 16 |
                    static_cast<std::uint32_t>(m[6]) << 8 | m[7];
    std::size_t label = static_cast<std::size_t>(m[8] << 8 | m[9]);
    std::size_t protocol = static_cast<std::size_t>(m[10] << 8 | m[11]);
    // Bytes left over after the two strings are accepted. A label of 4 with no protocol needs 12 +
    // 4 + 0 = 16 bytes.
    if (kDcepOpenHeaderSize + label + protocol > m.size()) return std::nullopt;
    // With the unordered bit masked off, 0x81 is tested as 0x01 and passes, while 0x83 becomes
    // 0x03 and is refused.
    switch (o.channel_type & ~kChannelUnorderedBit) {
    case kChannelReliable: case kChannelPartialRetransmit: case kChannelPartialTimed: break;
    default: return std::nullopt;
    }
    const char* text = reinterpret_cast<const char*>(m.data());
    o.label.assign(text + kDcepOpenHeaderSize, label);
    o.protocol.assign(text + kDcepOpenHeaderSize + label, protocol);
    return o;
}

std::vector<std::uint8_t> encode_dcep_open(const DcepOpen& o) {
    std::vector<std::uint8_t> m = {
        kDcepOpen,
        o.channel_type,
        static_cast<std::uint8_t>(o.priority >> 8),
        static_cast<std::uint8_t>(o.priority),
        static_cast<std::uint8_t>(o.reliability >> 24),
        static_cast<std::uint8_t>(o.reliability >> 16),
        static_cast<std::uint8_t>(o.reliability >> 8),
        static_cast<std::uint8_t>(o.reliability),
        static_cast<std::uint8_t>(o.label.size() >> 8),
        static_cast<std::uint8_t>(o.label.size()),
        static_cast<std::uint8_t>(o.protocol.size() >> 8),
        static_cast<std::uint8_t>(o.protocol.size()),
    };
    m.insert(m.end(), o.label.begin(), o.label.end());
    m.insert(m.end(), o.protocol.begin(), o.protocol.end());
    return m;
}

std::vector<std::uint8_t> encode_dcep_ack() { return {kDcepAck}; }

}  // namespace console::webrtc
