// What the handshake carries for the keys and the cookie, beside what the
// protocol's own Hello, Welcome and Reveal say.
//
// Hello (joiner to host): the protocol's Hello packet, then a block of
// kBlockSize bytes:
//    0  the joiner's commitment to its share (32)
//   32  the joiner's nonce, which the exchange's generator is made from (16)
//   48  the cookie (16): zeros in a first Hello, else the one a Retry gave
//   64  flags (1): kWithPassword
//   65  reserved (71), zero: a Hello is as large as the Welcome it draws
// Retry (host to joiner): a datagram of its own, smaller than any Hello:
//    0  the Hello's 16-byte header, with kind kRetryKind and flags zero
//   16  the cookie (16)
// Welcome (host to joiner): the protocol's Welcome packet, then a block:
//    0  the host's share (32)
//   32  the host's key for this run (32)
//   64  flags (1): kWithPassword
//   65  reserved (7), zero
//   72  the host's signature (64) of the Hello said and this Welcome, its
//       signature zeroed
// Reveal (joiner to host): the protocol's Reveal packet, then a block of
// kRevealBlockSize bytes:
//    0  the joiner's share (32): the one its Hello committed to
//   32  the joiner's proof that it holds the session's keys (16)
//   48  reserved (8), zero
//
// The readers take any bytes: they check sizes, the header of a Retry, the
// flags and the reserved bytes, and read nothing past the datagram.
#pragma once

#include "console/types.h"
#include "online/keys.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace console::online {

inline constexpr size_t kBlockSize = 136;
inline constexpr size_t kRevealBlockSize = 56;
inline constexpr size_t kCookieSize = 16;
using Cookie = std::array<u8, kCookieSize>;
inline constexpr u8 kWithPassword = 0x01;
// The kind of a Retry: outside the protocol's own kinds.
inline constexpr u8 kRetryKind = 0x40;
inline constexpr size_t kRetrySize = 16 + kCookieSize;

struct HelloBlock {
    Commitment commitment{};
    Nonce nonce{};
    Cookie cookie{};
    bool password = false;
};

struct WelcomeBlock {
    Share share{};
    HostKey host_key{};
    bool password = false;
    Signature signature{};
};

struct RevealBlock {
    Share share{};
    Proof proof{};
};

// The protocol's packet with the block after it.
std::vector<u8> with_block(std::span<const u8> packet, const HelloBlock& block);
std::vector<u8> with_block(std::span<const u8> packet, const WelcomeBlock& block);
std::vector<u8> with_block(std::span<const u8> packet, const RevealBlock& block);

// The block at the end of a datagram, and the protocol's packet before it.
std::optional<HelloBlock> read_hello_block(std::span<const u8> hello);
std::optional<WelcomeBlock> read_welcome_block(std::span<const u8> welcome);
std::optional<RevealBlock> read_reveal_block(std::span<const u8> reveal);
std::span<const u8> packet_part(std::span<const u8> datagram);

// The Retry that answers this Hello.
std::vector<u8> make_retry(std::span<const u8> hello, const Cookie& cookie);
// The cookie of a Retry for this session.
std::optional<Cookie> read_retry(std::span<const u8> datagram, u32 session);

// What a Hello or a Welcome said, for the cookie, the keys and the
// signature to be bound to: the datagram with its sequence number zeroed,
// and a Hello's cookie, which differ from one sending of it to the next.
std::vector<u8> said(std::span<const u8> datagram);
// What the host signs: the Hello said, and the Welcome with its signature zeroed.
std::vector<u8> signed_part(std::span<const u8> hello_said, std::span<const u8> welcome);

}  // namespace console::online
