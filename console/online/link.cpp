// The packets of a session once the keys are agreed: each one the plain
// packet's body sealed under the key of its direction, its header in the
// clear and covered by the tag.
#include "online/link.h"

#include <cstring>

namespace console::online {

std::vector<u8> seal_packet(SecureChannel& channel, const Packet& p) {
    const std::array<u8, kPacketSize> plain = encode_packet(p);
    return channel.seal(static_cast<u8>(p.kind), std::span<const u8>(plain).subspan(kHeaderSize));
}

std::optional<Packet> open_packet(SecureChannel& channel, std::span<const u8> datagram, u64& unreadable) {
    std::optional<Opened> opened = channel.open(datagram);
    if (!opened) return std::nullopt;
    // The plain packet it was, header and all, read by the protocol's own
    // reader: a genuine packet is still checked field by field.
    std::array<u8, kPacketSize> plain{};
    std::memcpy(plain.data(), datagram.data(), kHeaderSize);
    plain[kAtFlags] = 0;
    if (opened->body.size() != kPacketSize - kHeaderSize) {
        ++unreadable;
        return std::nullopt;
    }
    std::memcpy(plain.data() + kHeaderSize, opened->body.data(), opened->body.size());
    Packet p;
    // The channel checked the session and the order.
    if (parse_packet(plain.data(), plain.size(), Expect{}, p) != Verdict::Ok) {
        ++unreadable;
        return std::nullopt;
    }
    return p;
}

void Link::send_plain(Packet p, std::span<const u8> block) {
    p.session = session;
    p.seq = next_seq++;
    const std::array<u8, kPacketSize> plain = encode_packet(p);
    std::vector<u8> bytes(plain.begin(), plain.end());
    bytes.insert(bytes.end(), block.begin(), block.end());
    if (net().send(peer, bytes.data(), bytes.size())) bytes_sent += bytes.size();
}

}  // namespace console::online
