/*
 * Adds a 56-byte block to the end of a plain handshake packet and reads it back, and builds and
 * reads the smaller Retry datagram. Both writers go through append and both block readers through
 * block_of, since a cookie and a proof fill the same 16 bytes. A Retry takes over the Hello's
 * header, which lets its reader match it to a session. The input for the transcript is prepared
 * here too, with the bytes that vary between sendings zeroed.
 */
#include "online/handshake_blocks.h"

#include "online/protocol.h"

#include <algorithm>
#include <cstring>

namespace console::online {

namespace {

constexpr size_t kAtKey = 0, kAtCookie = 32, kAtFlags = 48, kAtReserved = 49;
constexpr size_t kHeader = 16, kAtHeaderSeq = 12;
static_assert(kAtReserved + 7 == kBlockSize);

// The top byte is widened before its shift: as a promoted int, 0x80 << 24 would not fit.
u32 get32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
void put32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

template <size_t N>
std::vector<u8> append(std::span<const u8> packet, const std::array<u8, kPublicKeySize>& key,
                       const std::array<u8, N>& middle, bool password) {
    // Cookie and proof share bytes 32 to 47; a longer middle would run into the flags at 48.
    static_assert(N == 16);
    std::vector<u8> out(packet.begin(), packet.end());
    // The zero fill gives the reserved bytes the value block_of insists on.
    out.resize(packet.size() + kBlockSize, 0);
    u8* b = out.data() + packet.size();
    std::memcpy(b + kAtKey, key.data(), key.size());
    std::memcpy(b + kAtCookie, middle.data(), middle.size());
    b[kAtFlags] = password ? kWithPassword : 0;
    return out;
}

// The block, when the datagram has room for a packet header and one.
const u8* block_of(std::span<const u8> datagram) {
    if (datagram.size() < kHeader + kBlockSize) return nullptr;
    const u8* b = datagram.data() + datagram.size() - kBlockSize;
    // Any bit but 0x01 is refused: flags of 0x03 leave 0x02 after the mask.
    if (b[kAtFlags] & ~kWithPassword) return nullptr;
    for (size_t i = kAtReserved; i < kBlockSize; ++i)
        if (b[i] != 0) return nullptr;
    return b;
}

}  // namespace

std::vector<u8> with_block(std::span<const u8> packet, const HelloBlock& block) {
    return append(packet, block.key, block.cookie, block.password);
}

std::vector<u8> with_block(std::span<const u8> packet, const WelcomeBlock& block) {
    return append(packet, block.key, block.proof, block.password);
}

std::optional<HelloBlock> read_hello_block(std::span<const u8> hello) {
    const u8* b = block_of(hello);
    if (!b) return std::nullopt;
    HelloBlock block;
    std::memcpy(block.key.data(), b + kAtKey, block.key.size());
    std::memcpy(block.cookie.data(), b + kAtCookie, block.cookie.size());
    block.password = b[kAtFlags] & kWithPassword;
    return block;
}

std::optional<WelcomeBlock> read_welcome_block(std::span<const u8> welcome) {
    const u8* b = block_of(welcome);
    if (!b) return std::nullopt;
    WelcomeBlock block;
    std::memcpy(block.key.data(), b + kAtKey, block.key.size());
    std::memcpy(block.proof.data(), b + kAtCookie, block.proof.size());
    block.password = b[kAtFlags] & kWithPassword;
    return block;
}

std::span<const u8> packet_part(std::span<const u8> datagram) {
    // Under 56 bytes the unsigned subtraction would wrap around, so the result is empty instead.
    return datagram.first(datagram.size() >= kBlockSize ? datagram.size() - kBlockSize : 0);
}

std::vector<u8> make_retry(std::span<const u8> hello, const Cookie& cookie) {
    std::vector<u8> out(kRetrySize, 0);
    if (hello.size() < kHeader + kBlockSize) return {};
    // The session at bytes 8 to 11 comes over with the header, and read_retry compares it.
    std::memcpy(out.data(), hello.data(), kHeader);
    out[5] = kRetryKind;
    out[6] = 0;
    out[7] = 0;
    std::memcpy(out.data() + kHeader, cookie.data(), cookie.size());
    return out;
}

std::optional<Cookie> read_retry(std::span<const u8> datagram, u32 session) {
    const u8* d = datagram.data();
    // The size is tested first, so no byte is read from a datagram of another length.
    if (datagram.size() != kRetrySize || get32(d) != kMagic || d[4] != kProtocolVersion || d[5] != kRetryKind ||
        d[6] != 0 || d[7] != 0 || get32(d + 8) != session || session == 0)
        return std::nullopt;
    Cookie cookie;
    std::memcpy(cookie.data(), d + kHeader, cookie.size());
    // A zero cookie is what a first Hello carries: never one that was made.
    if (std::all_of(cookie.begin(), cookie.end(), [](u8 b) { return b == 0; })) return std::nullopt;
    return cookie;
}

// In a 72-byte datagram, bytes 12 to 15 and 48 to 63 are zeroed; key and flags stay. The host can
// therefore take the transcript of its Welcome before the proof is in it.
std::vector<u8> said(std::span<const u8> datagram) {
    std::vector<u8> out(datagram.begin(), datagram.end());
    if (out.size() >= kHeader) put32(out.data() + kAtHeaderSeq, 0);
    if (out.size() >= kHeader + kBlockSize)
        std::fill_n(out.data() + out.size() - kBlockSize + kAtCookie, kCookieSize, u8{0});
    return out;
}

}  // namespace console::online
