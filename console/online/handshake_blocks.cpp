/*
 * Lays out, appends and parses the fixed-size blocks that follow the protocol's Hello, Welcome and
 * Reveal packets, and builds and reads the Retry that carries a cookie. Writers copy the packet
 * into a zero-filled buffer and set fields at the offsets below; readers use the same offsets and
 * return nullopt unless size, flags and reserved bytes match exactly. No signature, proof or
 * commitment is checked here. The normalised bytes for such checks come from said() and
 * signed_part(), which blank the fields that vary between sendings or do not exist yet.
 */
#include "online/handshake_blocks.h"

#include "online/protocol.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace console::online {

namespace {

// Hello.
constexpr size_t kAtCommitment = 0, kAtNonce = 32, kAtCookie = 48, kAtHelloFlags = 64, kAtHelloReserved = 65;
// Welcome.
constexpr size_t kAtShare = 0, kAtHostKey = 32, kAtWelcomeFlags = 64, kAtWelcomeReserved = 65, kAtSignature = 72;
// Ties the last field to the block's end: moving an offset or resizing the signature without
// changing kBlockSize stops the build.
static_assert(kAtSignature + kSignatureSize == kBlockSize);
// Reveal.
constexpr size_t kAtRevealShare = 0, kAtProof = 32, kAtRevealReserved = 48;
static_assert(kAtRevealReserved + 8 == kRevealBlockSize);
constexpr size_t kHeader = 16, kAtHeaderSeq = 12;

// Little-endian whatever the machine's byte order. The top byte is widened first because 0x80 <<
// 24 does not fit in an int.
u32 get32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
void put32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

bool zeros(const u8* p, size_t n) { return std::all_of(p, p + n, [](u8 b) { return b == 0; }); }

// The block, when the datagram has room for a packet and one of this size.
const u8* block_of(std::span<const u8> datagram, size_t size) {
    // Exact match, not a minimum: one trailing byte too many is refused as well as one too few, so
    // callers can index the whole block.
    if (datagram.size() != kPacketSize + size) return nullptr;
    return datagram.data() + kPacketSize;
}

template <size_t N>
void put(u8* b, size_t at, const std::array<u8, N>& field) {
    std::memcpy(b + at, field.data(), N);
}
template <size_t N>
void take(const u8* b, size_t at, std::array<u8, N>& field) {
    std::memcpy(field.data(), b + at, N);
}

std::vector<u8> room(std::span<const u8> packet, size_t size) {
    // The zero fill is what sets the reserved bytes; the writers never touch them, and the readers
    // refuse a block where one is nonzero.
    std::vector<u8> out(packet.begin(), packet.end());
    out.resize(packet.size() + size, 0);
    return out;
}

}  // namespace

std::vector<u8> with_block(std::span<const u8> packet, const HelloBlock& block) {
    std::vector<u8> out = room(packet, kBlockSize);
    u8* b = out.data() + packet.size();
    put(b, kAtCommitment, block.commitment);
    put(b, kAtNonce, block.nonce);
    put(b, kAtCookie, block.cookie);
    b[kAtHelloFlags] = block.password ? kWithPassword : 0;
    return out;
}

std::vector<u8> with_block(std::span<const u8> packet, const WelcomeBlock& block) {
    std::vector<u8> out = room(packet, kBlockSize);
    u8* b = out.data() + packet.size();
    put(b, kAtShare, block.share);
    put(b, kAtHostKey, block.host_key);
    b[kAtWelcomeFlags] = block.password ? kWithPassword : 0;
    put(b, kAtSignature, block.signature);
    return out;
}

std::vector<u8> with_block(std::span<const u8> packet, const RevealBlock& block) {
    std::vector<u8> out = room(packet, kRevealBlockSize);
    u8* b = out.data() + packet.size();
    put(b, kAtRevealShare, block.share);
    put(b, kAtProof, block.proof);
    return out;
}

std::optional<HelloBlock> read_hello_block(std::span<const u8> hello) {
    const u8* b = block_of(hello, kBlockSize);
    // The null test must come first, since the rest dereferences b. Unknown flag bits are refused:
    // 0x03 & ~0x01 leaves 0x02, so the block is dropped.
    if (!b || (b[kAtHelloFlags] & ~kWithPassword) || !zeros(b + kAtHelloReserved, kBlockSize - kAtHelloReserved))
        return std::nullopt;
    HelloBlock block;
    take(b, kAtCommitment, block.commitment);
    take(b, kAtNonce, block.nonce);
    take(b, kAtCookie, block.cookie);
    block.password = b[kAtHelloFlags] & kWithPassword;
    return block;
}

std::optional<WelcomeBlock> read_welcome_block(std::span<const u8> welcome) {
    const u8* b = block_of(welcome, kBlockSize);
    // Only the 7 bytes from 65 up to the signature at 72 must be zero.
    if (!b || (b[kAtWelcomeFlags] & ~kWithPassword) || !zeros(b + kAtWelcomeReserved, kAtSignature - kAtWelcomeReserved))
        return std::nullopt;
    WelcomeBlock block;
    take(b, kAtShare, block.share);
    take(b, kAtHostKey, block.host_key);
    block.password = b[kAtWelcomeFlags] & kWithPassword;
    take(b, kAtSignature, block.signature);
    return block;
}

std::optional<RevealBlock> read_reveal_block(std::span<const u8> reveal) {
    const u8* b = block_of(reveal, kRevealBlockSize);
    if (!b || !zeros(b + kAtRevealReserved, kRevealBlockSize - kAtRevealReserved)) return std::nullopt;
    RevealBlock block;
    take(b, kAtRevealShare, block.share);
    take(b, kAtProof, block.proof);
    return block;
}

std::span<const u8> packet_part(std::span<const u8> datagram) {
    // The min keeps first() within its precondition; a datagram shorter than a packet comes back
    // whole.
    return datagram.first(std::min(datagram.size(), kPacketSize));
}

std::vector<u8> make_retry(std::span<const u8> hello, const Cookie& cookie) {
    // Guarantees the 16 header bytes copied below exist; the caller gets an empty vector for a
    // shorter Hello.
    if (hello.size() < kRetrySize) return {};
    std::vector<u8> out(kRetrySize, 0);
    // Carries over the magic, version and session that read_retry compares; only the kind and the
    // two bytes after it are then replaced.
    std::memcpy(out.data(), hello.data(), kHeader);
    out[5] = kRetryKind;
    out[6] = 0;
    out[7] = 0;
    std::memcpy(out.data() + kHeader, cookie.data(), cookie.size());
    return out;
}

std::optional<Cookie> read_retry(std::span<const u8> datagram, u32 session) {
    const u8* d = datagram.data();
    // The size is tested first so that the header reads stay in bounds. Session 0 is refused even
    // when the datagram also says 0.
    if (datagram.size() != kRetrySize || get32(d) != kMagic || d[4] != kProtocolVersion || d[5] != kRetryKind ||
        d[6] != 0 || d[7] != 0 || get32(d + 8) != session || session == 0)
        return std::nullopt;
    Cookie cookie;
    std::memcpy(cookie.data(), d + kHeader, cookie.size());
    // A zero cookie is what a first Hello carries: never one that was made.
    if (zeros(cookie.data(), cookie.size())) return std::nullopt;
    return cookie;
}

std::vector<u8> said(std::span<const u8> datagram) {
    std::vector<u8> out(datagram.begin(), datagram.end());
    if (out.size() >= kHeader) put32(out.data() + kAtHeaderSeq, 0);
    // The kind must be tested because a Welcome has the same size: there, block bytes 48 to 63 are
    // the second half of the host's key, which must stay in what is signed.
    if (out.size() == kPacketSize + kBlockSize && out[5] == static_cast<u8>(Kind::Hello))
        std::fill_n(out.data() + kPacketSize + kAtCookie, kCookieSize, u8{0});
    return out;
}

std::vector<u8> signed_part(std::span<const u8> hello_said, std::span<const u8> welcome) {
    constexpr std::string_view kName = "TARV host's Welcome";
    std::vector<u8> out(kName.begin(), kName.end());
    // Eight little-endian length bytes fix where the Hello ends and the Welcome begins, so
    // shifting bytes between them changes the result: 300 gives 2C 01 and six zeros.
    const u64 n = hello_said.size();
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<u8>(n >> (8 * i)));
    out.insert(out.end(), hello_said.begin(), hello_said.end());
    std::vector<u8> w = said(welcome);
    // The signature cannot cover itself, so signer and checker both blank it to get the same
    // bytes. The Hello must already have passed through said(); the Welcome does so here.
    if (w.size() == kPacketSize + kBlockSize) std::fill_n(w.data() + kPacketSize + kAtSignature, kSignatureSize, u8{0});
    out.insert(out.end(), w.begin(), w.end());
    return out;
}

}  // namespace console::online
