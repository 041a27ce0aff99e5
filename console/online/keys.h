// The keys of one online session: an X25519 key exchange at the handshake,
// bound to what the two hellos said and, when the players gave one, to
// their password.
//
// Each side makes a fresh key pair for each session. The joiner's public key
// travels in its Hello, the host's in its Welcome; each side then derives
// the same three keys: one for each direction of travel and one with which
// the host proves, in its Welcome, that it holds them. A password is
// stretched with Argon2id (salted with both public keys, so that nothing
// can be computed ahead of a session) and mixed in: without it the keys
// come out different, and the Welcome's proof fails.
#pragma once

#include "console/types.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace console::online {

// libsodium set up for use; false (with nothing usable) when it cannot be.
bool crypto_ready();

inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kKeySize = 32;
inline constexpr size_t kProofSize = 16;
using PublicKey = std::array<u8, kPublicKeySize>;
using Proof = std::array<u8, kProofSize>;

// A secret that is wiped when it goes.
struct SecretKey {
    std::array<u8, kKeySize> bytes{};
    SecretKey() = default;
    SecretKey(const SecretKey&);
    SecretKey& operator=(const SecretKey&);
    ~SecretKey();
};

// Overwrites a string's bytes before emptying it: for a password's copies.
void wipe(std::string& text);

// A password kept for the run (the host stretches it for each player),
// in memory that is wiped when it goes and kept out of swap where the
// system lets it.
class Password {
public:
    Password() = default;
    explicit Password(std::string_view text);
    ~Password();
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;
    std::string_view text() const { return {bytes_, size_}; }
    bool empty() const { return size_ == 0; }

private:
    char* bytes_ = nullptr;
    size_t size_ = 0;
};

class KeyPair {
public:
    // A fresh pair from the system's random source.
    static KeyPair generate();
    const PublicKey& public_key() const { return public_; }
    const SecretKey& secret() const { return secret_; }

private:
    PublicKey public_{};
    SecretKey secret_;
};

enum class Role { Host, Joiner };

struct SessionKeys {
    SecretKey send, receive;
    SecretKey proof;  // the Welcome's proof, the same on both sides
};

// What the password costs to stretch, on each side, once per handshake.
struct PasswordCost {
    unsigned long long passes;
    size_t bytes;
};
// Argon2id with libsodium's "interactive" limits: 64 MiB and two passes,
// under a second on a slow machine (its "moderate" ones take three times as
// long, and both sides pay it in turn before play can begin).
PasswordCost default_password_cost();
// The least the library takes: for tests, which make many handshakes.
PasswordCost cheapest_password_cost();

// A summary of what the handshake said, both hellos, that the keys are
// bound to: a change on the way to either makes the two sides' keys differ.
using Transcript = std::array<u8, 32>;
Transcript transcript_of(std::span<const u8> hello_said, std::span<const u8> welcome_said);

// This side's keys. `password` empty: none. False when the other side's key
// is no key at all (a point of small order, which would give keys that
// anyone knows), or the password could not be stretched (out of memory).
bool derive_keys(Role role, const KeyPair& own, const PublicKey& theirs, const Transcript& transcript,
                 std::string_view password, const PasswordCost& cost, SessionKeys& out);

// The host's proof that it holds the keys, and the joiner's check of it.
Proof make_proof(const SessionKeys& keys, const Transcript& transcript);
bool check_proof(const SessionKeys& keys, const Transcript& transcript, const Proof& proof);

}  // namespace console::online
