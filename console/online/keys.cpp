/*
 * Turns a key exchange, a transcript of the handshake and an optional password into the three keys
 * of a session, using libsodium. Each side generates a pair, hashes the Hello and the Welcome into
 * a transcript, and passes both to derive_keys with its role. The host then makes a proof from the
 * result and the joiner checks it, which is where differing passwords show. Secrets sit in types
 * that wipe themselves when destroyed.
 */
#include "online/keys.h"

#include <sodium.h>

#include <cstring>

namespace console::online {

namespace {

// The key derivation's context: eight bytes that name what the keys are for.
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "tarvplay";
// Both sides must use the same numbers: each selects a different key derived from one master.
enum : u64 { kJoinerToHost = 1, kHostToJoiner = 2, kProofKey = 3 };

}  // namespace

bool crypto_ready() {
    // sodium_init gives 0 the first time, 1 when already set up and -1 on failure. The static runs
    // it once, even with several threads calling, and keeps a failure for the rest of the run.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void wipe(std::string& text) {
    sodium_memzero(text.data(), text.size());
    text.clear();
}

Password::Password(std::string_view text) {
    if (text.empty() || !crypto_ready()) return;
    bytes_ = static_cast<char*>(sodium_malloc(text.size()));
    if (!bytes_) return;
    std::memcpy(bytes_, text.data(), text.size());
    // Set last, so the object stays empty on each early return above. The bytes have no
    // terminating zero; text() relies on this length.
    size_ = text.size();
}

Password::~Password() {
    if (bytes_) sodium_free(bytes_);  // wipes it first
}

// Declaring the copies leaves the type without a move: moving one copies it, and the source keeps
// its bytes until its own destructor wipes them.
SecretKey::SecretKey(const SecretKey& o) : bytes(o.bytes) {}
SecretKey& SecretKey::operator=(const SecretKey& o) {
    bytes = o.bytes;
    return *this;
}
SecretKey::~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }

KeyPair KeyPair::generate() {
    static_assert(kPublicKeySize == crypto_kx_PUBLICKEYBYTES && kKeySize == crypto_kx_SECRETKEYBYTES);
    KeyPair pair;
    // Without libsodium the pair stays all zeros, and derive_keys then returns false before using
    // it.
    if (crypto_ready()) crypto_kx_keypair(pair.public_.data(), pair.secret_.bytes.data());
    return pair;
}

PasswordCost default_password_cost() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost cheapest_password_cost() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

// Both sides must pass the Hello first and the Welcome second, each already through said(), or
// their transcripts differ.
Transcript transcript_of(std::span<const u8> hello_said, std::span<const u8> welcome_said) {
    crypto_ready();
    Transcript t{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, t.size());
    // Each part with its length first, so that no two pairs hash alike.
    for (std::span<const u8> part : {hello_said, welcome_said}) {
        u8 length[8];
        // Low byte first on any machine: a size of 300 gives 44, 1, then six zeros. Without
        // lengths, "ab" with "c" would hash like "a" with "bc".
        for (int i = 0; i < 8; ++i) length[i] = static_cast<u8>(static_cast<u64>(part.size()) >> (8 * i));
        crypto_generichash_update(&state, length, sizeof length);
        crypto_generichash_update(&state, part.data(), part.size());
    }
    crypto_generichash_final(&state, t.data(), t.size());
    return t;
}

// True does not mean that the passwords match: a different one only gives different keys, which
// check_proof finds. On false, `out` is left as it was. Both sides need the same cost as well,
// since it changes the stretched password.
bool derive_keys(Role role, const KeyPair& own, const PublicKey& theirs, const Transcript& transcript,
                 std::string_view password, const PasswordCost& cost, SessionKeys& out) {
    if (!crypto_ready()) return false;
    // crypto_kx names the two sides client and server: the joiner and the
    // host. Its two keys, read in one order on both sides.
    SecretKey to_host, to_joiner;
    // Each call fills its receiving key first, then its sending key, so the arguments swap with
    // the role: what the joiner receives with is what the host sends with.
    const int rc = role == Role::Joiner
                       ? crypto_kx_client_session_keys(to_joiner.bytes.data(), to_host.bytes.data(),
                                                       own.public_key().data(), own.secret().bytes.data(),
                                                       theirs.data())
                       : crypto_kx_server_session_keys(to_host.bytes.data(), to_joiner.bytes.data(),
                                                       own.public_key().data(), own.secret().bytes.data(),
                                                       theirs.data());
    if (rc != 0) return false;

    // The password, stretched; all zeros without one.
    SecretKey stretched;
    if (!password.empty()) {
        // The salt takes the joiner's key first whichever side runs this, so both reach the same
        // salt.
        const PublicKey& joiner = role == Role::Joiner ? own.public_key() : theirs;
        const PublicKey& host = role == Role::Host ? own.public_key() : theirs;
        u8 salt[crypto_pwhash_SALTBYTES];
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, sizeof salt);
        crypto_generichash_update(&state, joiner.data(), joiner.size());
        crypto_generichash_update(&state, host.data(), host.size());
        crypto_generichash_final(&state, salt, sizeof salt);
        if (crypto_pwhash(stretched.bytes.data(), stretched.bytes.size(), password.data(), password.size(), salt,
                          cost.passes, cost.bytes, crypto_pwhash_ALG_ARGON2ID13) != 0)
            return false;
    }

    // One key from all of it, keyed with the password; the three from that.
    SecretKey master;
    crypto_generichash_state state;
    // The stretched password is the hash's key, and the two exchange keys and the transcript are
    // its input. A difference in any of them gives another master.
    crypto_generichash_init(&state, stretched.bytes.data(), stretched.bytes.size(), master.bytes.size());
    crypto_generichash_update(&state, to_host.bytes.data(), to_host.bytes.size());
    crypto_generichash_update(&state, to_joiner.bytes.data(), to_joiner.bytes.size());
    crypto_generichash_update(&state, transcript.data(), transcript.size());
    crypto_generichash_final(&state, master.bytes.data(), master.bytes.size());
    // The hash state has taken in secret keys and is a plain struct, so it is wiped by hand.
    sodium_memzero(&state, sizeof state);

    SecretKey joiner_to_host, host_to_joiner;
    crypto_kdf_derive_from_key(joiner_to_host.bytes.data(), kKeySize, kJoinerToHost, kContext, master.bytes.data());
    crypto_kdf_derive_from_key(host_to_joiner.bytes.data(), kKeySize, kHostToJoiner, kContext, master.bytes.data());
    crypto_kdf_derive_from_key(out.proof.bytes.data(), kKeySize, kProofKey, kContext, master.bytes.data());
    // The roles mirror each other: the host's send key is the joiner's receive key. The proof key
    // is the same for both.
    out.send = role == Role::Host ? host_to_joiner : joiner_to_host;
    out.receive = role == Role::Host ? joiner_to_host : host_to_joiner;
    return true;
}

// A 16-byte hash of the transcript under the proof key; the transcript must be the one the keys
// were derived with.
Proof make_proof(const SessionKeys& keys, const Transcript& transcript) {
    Proof proof{};
    crypto_ready();
    crypto_generichash(proof.data(), proof.size(), transcript.data(), transcript.size(), keys.proof.bytes.data(),
                       keys.proof.bytes.size());
    return proof;
}

bool check_proof(const SessionKeys& keys, const Transcript& transcript, const Proof& proof) {
    const Proof expected = make_proof(keys, transcript);
    // Takes the same time wherever the first differing byte is, unlike memcmp.
    return sodium_memcmp(expected.data(), proof.data(), proof.size()) == 0;
}

}  // namespace console::online
