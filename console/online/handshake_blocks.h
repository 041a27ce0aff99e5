// What the handshake carries for the keys and the cookie, beside what the
// protocol's own Hello and Welcome say.
//
// Hello (joiner to host): the protocol's Hello packet, then a block of
// kBlockSize bytes:
//    0  the joiner's public key (32)
//   32  the cookie (16): zeros in a first Hello, else the one a Retry gave
//   48  flags (1): kWithPassword
//   49  reserved (7), zero
// Retry (host to joiner): a datagram of its own, smaller than any Hello:
//    0  the Hello's 16-byte header, with kind kRetryKind and flags zero
//   16  the cookie (16)
// Welcome (host to joiner): the protocol's Welcome packet, then a block:
//    0  the host's public key (32)
//   32  the host's proof that it holds the session's keys (16)
//   48  flags (1): kWithPassword
//   49  reserved (7), zero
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

inline constexpr size_t kBlockSize = 56;
inline constexpr size_t kCookieSize = 16;
using Cookie = std::array<u8, kCookieSize>;
inline constexpr u8 kWithPassword = 0x01;
// The kind of a Retry: outside the protocol's own kinds.
inline constexpr u8 kRetryKind = 0x40;
inline constexpr size_t kRetrySize = 16 + kCookieSize;

struct HelloBlock {
    PublicKey key{};
    Cookie cookie{};
    bool password = false;
};

struct WelcomeBlock {
    PublicKey key{};
    Proof proof{};
    bool password = false;
};

// The protocol's packet with the block after it.
std::vector<u8> with_block(std::span<const u8> packet, const HelloBlock& block);
std::vector<u8> with_block(std::span<const u8> packet, const WelcomeBlock& block);

// The block at the end of a datagram, and the protocol's packet before it.
std::optional<HelloBlock> read_hello_block(std::span<const u8> hello);
std::optional<WelcomeBlock> read_welcome_block(std::span<const u8> welcome);
std::span<const u8> packet_part(std::span<const u8> datagram);

// The Retry that answers this Hello (at least kBlockSize + 16 bytes long).
std::vector<u8> make_retry(std::span<const u8> hello, const Cookie& cookie);
// The cookie of a Retry for this session.
std::optional<Cookie> read_retry(std::span<const u8> datagram, u32 session);

// What a Hello or a Welcome said, for the cookie and the keys to be bound
// to: the datagram with its sequence number and its cookie or proof zeroed,
// which differ from one sending of it to the next.
std::vector<u8> said(std::span<const u8> datagram);

}  // namespace console::online
