// The keys of one online session: a balanced password-authenticated key
// exchange (CPace on the ristretto255 group) at the handshake, bound to
// everything the handshake said.
//
// Both sides take a generator of the group from the password (stretched
// once per run) and the joiner's fresh nonce, and each sends a fresh
// multiple of it (its share). Only someone who used the same password gets
// the same shared point, and neither a capture of the handshake nor any
// answer a joiner can draw from the host lets a guess be checked without
// the host: each guess costs one handshake with it. Without a password the
// generator is public and the exchange is a plain Diffie-Hellman one.
//
// The joiner commits to its share in its Hello and shows it only after the
// host's share came (the Reveal), so that a man in the middle can choose
// neither side's share knowing the other's: the check words that both
// screens show (check_words) then differ between the two sides when one
// sits in between, as often as not by all three words.
//
// The host also signs its Welcome with a key of its own, drawn at each
// start: a joiner that was given that key (a link carries it) knows that
// the host it talks to is the one that made the link.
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

inline constexpr size_t kKeySize = 32;
inline constexpr size_t kShareSize = 32;
inline constexpr size_t kNonceSize = 16;
inline constexpr size_t kCommitmentSize = 32;
inline constexpr size_t kProofSize = 16;
inline constexpr size_t kHostKeySize = 32;
inline constexpr size_t kSignatureSize = 64;
using Share = std::array<u8, kShareSize>;
using Nonce = std::array<u8, kNonceSize>;
using Commitment = std::array<u8, kCommitmentSize>;
using Proof = std::array<u8, kProofSize>;
using HostKey = std::array<u8, kHostKeySize>;
using Signature = std::array<u8, kSignatureSize>;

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

// A password kept for the run, in memory that is wiped when it goes and
// kept out of swap where the system lets it.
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

// What the password costs to stretch, once per run on each side.
struct PasswordCost {
    unsigned long long passes;
    size_t bytes;
};
// Argon2id with libsodium's "interactive" limits: 64 MiB and two passes,
// under a second on a slow machine.
PasswordCost default_password_cost();
// The least the library takes: for tests, which start many programs.
PasswordCost cheapest_password_cost();

// The password as the exchange takes it: stretched with Argon2id under the
// program's own salt. The stretch makes a password read from a stolen
// memory image or a captured process cost as much as guessing it; what
// keeps guesses online is the exchange itself. False when it cannot be
// made (out of memory).
struct Stretched {
    bool present = false;  // false: no password
    SecretKey key;
};
bool stretch_password(std::string_view password, const PasswordCost& cost, Stretched& out);

// One side of the exchange for one session.
class PakeSide {
public:
    // A fresh secret scalar and its share of the generator that the
    // password and the joiner's nonce give. False when the library cannot
    // (it always can, once crypto_ready()).
    bool start(const Stretched& password, const Nonce& nonce, u32 session);
    const Share& share() const { return share_; }
    // The shared point from the other side's share: false when that share
    // is no point of the group, or gives the identity (a share that would
    // make keys anyone knows).
    bool finish(const Share& theirs, SecretKey& shared) const;

private:
    SecretKey scalar_;
    Share share_{};
};

// The joiner's commitment to its share, sent before the host's share is known.
Commitment commit_to(const Share& joiner_share);
bool commitment_holds(const Commitment& c, const Share& joiner_share);

// A summary of what the handshake said: the Hello and the Welcome as sent
// (their parts that change from one sending to the next left out) and the
// joiner's share. A change to any of it on the way makes the two sides'
// keys differ.
using Transcript = std::array<u8, 32>;
Transcript transcript_of(std::span<const u8> hello_said, std::span<const u8> welcome_said, const Share& joiner_share);

enum class Role { Host, Joiner };

struct SessionKeys {
    SecretKey send, receive;
    SecretKey proof;  // the joiner's proof that it has the same keys (and so the same password)
    SecretKey check;  // what the check words are made from
};
void derive_session_keys(Role role, const SecretKey& shared, const Transcript& transcript, SessionKeys& out);

// The joiner's proof (in its Reveal) and the host's check of it.
Proof make_proof(const SessionKeys& keys, const Transcript& transcript);
bool check_proof(const SessionKeys& keys, const Transcript& transcript, const Proof& proof);

// Three words from a list of 256, easy to read out and tell apart: the
// same on both screens exactly when both sides hold the same keys.
std::string check_words(const SessionKeys& keys);
// The list itself, for the tests: 256 distinct words.
std::span<const char* const> check_word_list();

// The host's key for this run, and its signature of a Welcome.
class HostIdentity {
public:
    static HostIdentity generate();
    const HostKey& key() const { return public_; }
    Signature sign(std::span<const u8> message) const;

private:
    HostKey public_{};
    std::array<u8, 64> secret_{};  // wiped by the destructor
public:
    HostIdentity() = default;
    HostIdentity(const HostIdentity&) = default;
    HostIdentity& operator=(const HostIdentity&) = default;
    ~HostIdentity();
};
bool signature_holds(const HostKey& key, std::span<const u8> message, const Signature& signature);

// A host key as text (64 hex digits), and back; false for anything else.
std::string host_key_text(const HostKey& key);
bool read_host_key(std::string_view text, HostKey& out);

}  // namespace console::online
