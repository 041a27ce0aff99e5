/*
 * Turns a password and two random shares into the keys of one session, using libsodium, and holds
 * the host's signing key. The password is stretched first; the result, with the joiner's nonce and
 * the session number, gives the group element both sides multiply. The shared point is then mixed
 * with the transcript and split into a key for each direction, one for the joiner's proof and one
 * for the check words. Both sides must hash the same bytes in the same order: a name, length or
 * number changed on one side alone leaves the two with different keys.
 */
#include "online/keys.h"

#include <sodium.h>

#include <cstring>

namespace console::online {

namespace {

// The key derivation's context: eight bytes that name what the keys are for.
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "tarvplay";
// The numbers pick different keys out of one master key, so they are part of what both sides must
// agree on.
enum : u64 { kJoinerToHost = 1, kHostToJoiner = 2, kProofKey = 3, kCheckKey = 4 };

// Names that keep each hash's use apart from every other's.
constexpr std::string_view kGeneratorName = "TARV CPace ristretto255 generator";
constexpr std::string_view kCommitName = "TARV commitment to the joiner's share";
constexpr std::string_view kTranscriptName = "TARV handshake transcript";
constexpr std::string_view kSessionName = "TARV session keys";
// The password's salt: the program's own, the same on every machine, so
// that both sides can stretch before they meet. A salt per host would have
// to travel first, and guesses are kept online by the exchange, not by it.
constexpr std::string_view kSaltName = "TARV password v5";

// Puts text in without a length. It serves for the fixed name that opens a hash; parts that vary
// in length go through update_part.
void update(crypto_generichash_state& state, std::string_view text) {
    crypto_generichash_update(&state, reinterpret_cast<const u8*>(text.data()), text.size());
}

// Each part with its length first, so that no two lists of parts hash alike.
void update_part(crypto_generichash_state& state, std::span<const u8> part) {
    u8 length[8];
    // The length goes in as eight bytes, lowest first, whatever the machine's own order: 300 gives
    // 2C 01 and six zeros. With it, the parts "ab", "c" and the parts "a", "bc" hash differently.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<u8>(static_cast<u64>(part.size()) >> (8 * i));
    crypto_generichash_update(&state, length, sizeof length);
    crypto_generichash_update(&state, part.data(), part.size());
}

// A digest byte, 0 to 255, indexes this directly, and an entry left out would be a null pointer.
// The order matters as much as the words: two programs with different orders show different words
// for the same keys.
constexpr const char* kWords[256] = {
    "apple", "arrow", "atlas", "bacon", "badge", "baker", "bamboo", "banjo", "barrel", "basil", "beach",
    "beaver", "bell", "berry", "bicycle", "bishop", "blanket", "blossom", "boat", "bottle", "bridge", "bronze",
    "brush", "bucket", "buffalo", "butter", "cabin", "cactus", "camel", "candle", "canoe", "canyon", "captain",
    "carpet", "carrot", "castle", "cedar", "cello", "chalk", "cherry", "chess", "chimney", "cinema", "circus",
    "cliff", "clock", "cloud", "clover", "cobra", "coconut", "comet", "copper", "coral", "cotton", "cousin",
    "coyote", "crayon", "cricket", "crown", "crystal", "cuckoo", "curtain", "daisy", "dancer", "delta",
    "desert", "diamond", "dinner", "doctor", "dolphin", "donkey", "dragon", "drum", "eagle", "echo", "elbow",
    "ember", "engine", "falcon", "feather", "fern", "ferry", "fiddle", "forest", "fossil", "fountain", "fox",
    "galaxy", "garden", "garlic", "giant", "ginger", "glacier", "goat", "gorilla", "granite", "grape",
    "guitar", "hammer", "harbor", "harp", "hawk", "hazel", "helmet", "hero", "honey", "horizon", "hotel",
    "husky", "igloo", "island", "ivory", "jacket", "jaguar", "jelly", "jewel", "judge", "jungle", "kayak",
    "kettle", "kiwi", "koala", "ladder", "lagoon", "lantern", "lemon", "leopard", "lily", "lion", "lizard",
    "lobster", "magnet", "mango", "maple", "marble", "meadow", "melon", "meteor", "mirror", "monkey", "moose",
    "mosaic", "motor", "mountain", "mushroom", "napkin", "needle", "noodle", "oasis", "ocean", "olive",
    "onion", "orange", "orbit", "orchid", "otter", "owl", "oyster", "paddle", "palace", "panda", "paper",
    "parrot", "peach", "pebble", "pencil", "penguin", "pepper", "piano", "pickle", "pigeon", "pillow", "pilot",
    "pirate", "planet", "plum", "pocket", "poet", "pony", "potato", "prairie", "puzzle", "pyramid", "quartz",
    "quilt", "rabbit", "radar", "radio", "rainbow", "raven", "ribbon", "river", "robin", "rocket", "rose",
    "ruby", "saddle", "salmon", "sandal", "satin", "saturn", "scarf", "shadow", "shark", "sheep", "shell",
    "silver", "sketch", "sled", "snail", "spider", "spoon", "squid", "stamp", "statue", "storm", "sugar",
    "summit", "sunset", "swan", "tablet", "tango", "teapot", "temple", "thunder", "tiger", "tomato", "topaz",
    "tortoise", "tower", "tractor", "train", "tulip", "tundra", "turkey", "turtle", "umbrella", "unicorn",
    "valley", "velvet", "violin", "volcano", "wagon", "walnut", "walrus", "whale", "wheat", "whistle",
    "willow", "window", "wizard", "wolf", "yacht", "yogurt", "zebra", "zipper",
};

}  // namespace

bool crypto_ready() {
    // The static runs sodium_init once, even with several threads calling. It returns 1 when the
    // library was already set up, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void wipe(std::string& text) {
    // Must come before clear(), which sets the size to 0 and would leave nothing to overwrite.
    // sodium_memzero is used because a plain memset just before the bytes are dropped may be
    // optimised away.
    sodium_memzero(text.data(), text.size());
    text.clear();
}

// On empty text, or when the library or the memory cannot be had, the object stays empty. A caller
// that gave a password can therefore tell failure by empty(). The bytes carry no closing zero;
// text() goes by the size.
Password::Password(std::string_view text) {
    if (text.empty() || !crypto_ready()) return;
    bytes_ = static_cast<char*>(sodium_malloc(text.size()));
    if (!bytes_) return;
    std::memcpy(bytes_, text.data(), text.size());
    size_ = text.size();
}

Password::~Password() {
    if (bytes_) sodium_free(bytes_);  // wipes it first
}

// Each copy wipes its own bytes when it goes, so a copied key lies in one more place until then.
SecretKey::SecretKey(const SecretKey& o) : bytes(o.bytes) {}
SecretKey& SecretKey::operator=(const SecretKey& o) {
    bytes = o.bytes;
    return *this;
}
SecretKey::~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }

PasswordCost default_password_cost() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost cheapest_password_cost() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

// An empty password succeeds with `present` false, which stands for an exchange without one. `out`
// is reset first, so `present` is also false after a failure, and callers must look at the result
// to tell the two apart. Both sides need the same cost, since it goes into the stretched key.
bool stretch_password(std::string_view password, const PasswordCost& cost, Stretched& out) {
    out = Stretched{};
    if (password.empty()) return true;
    if (!crypto_ready()) return false;
    u8 salt[crypto_pwhash_SALTBYTES];
    // Hashing brings the name to the exact length Argon2id's salt must have here.
    crypto_generichash(salt, sizeof salt, reinterpret_cast<const u8*>(kSaltName.data()), kSaltName.size(), nullptr, 0);
    if (crypto_pwhash(out.key.bytes.data(), out.key.bytes.size(), password.data(), password.size(), salt, cost.passes,
                      cost.bytes, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return false;
    out.present = true;
    return true;
}

bool PakeSide::start(const Stretched& password, const Nonce& nonce, u32 session) {
    if (!crypto_ready()) return false;
    // The generator: a hash onto the group of the password, the nonce and
    // the session, so that no two sessions share one.
    u8 wide[crypto_core_ristretto255_HASHBYTES];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof wide);
    update(state, kGeneratorName);
    // No password goes in as a part of length 0, which cannot be mistaken for a stretched key of
    // 32 bytes.
    update_part(state, password.present ? std::span<const u8>(password.key.bytes) : std::span<const u8>());
    update_part(state, nonce);
    u8 sid[4];
    for (int i = 0; i < 4; ++i) sid[i] = static_cast<u8>(session >> (8 * i));
    update_part(state, sid);
    crypto_generichash_final(&state, wide, sizeof wide);
    u8 generator[crypto_core_ristretto255_BYTES];
    crypto_core_ristretto255_from_hash(generator, wide);
    // `wide` and `generator` follow from the password and public values, so a copy left in memory
    // would let guesses be tested without the host. Both are wiped on each way out from here.
    sodium_memzero(wide, sizeof wide);
    // The multiplication fails when its result is the identity. A fresh scalar is then drawn, four
    // times at most, so that a generator no scalar can help ends in false and not in an endless
    // loop.
    for (int tries = 0; tries < 4; ++tries) {
        crypto_core_ristretto255_scalar_random(scalar_.bytes.data());
        if (crypto_scalarmult_ristretto255(share_.data(), scalar_.bytes.data(), generator) == 0) {
            sodium_memzero(generator, sizeof generator);
            return true;
        }
    }
    sodium_memzero(generator, sizeof generator);
    return false;
}

// Both sides reach the same point because a * (b * G) equals b * (a * G). It needs start() first:
// with the scalar still zero the product is the identity and the result is false. `shared` is of
// use only after true.
bool PakeSide::finish(const Share& theirs, SecretKey& shared) const {
    if (crypto_core_ristretto255_is_valid_point(theirs.data()) != 1) return false;
    return crypto_scalarmult_ristretto255(shared.bytes.data(), scalar_.bytes.data(), theirs.data()) == 0;
}

// The share can go in without its length because its size is fixed. It is random itself, so the
// hash gives nothing to guess it by until it is shown.
Commitment commit_to(const Share& joiner_share) {
    crypto_ready();
    Commitment c{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, c.size());
    update(state, kCommitName);
    crypto_generichash_update(&state, joiner_share.data(), joiner_share.size());
    crypto_generichash_final(&state, c.data(), c.size());
    return c;
}

bool commitment_holds(const Commitment& c, const Share& joiner_share) {
    const Commitment expected = commit_to(joiner_share);
    // sodium_memcmp takes the same time wherever the bytes differ, so timing does not tell how
    // much of a guess was right.
    return sodium_memcmp(expected.data(), c.data(), c.size()) == 0;
}

// The Hello and the Welcome are spans of varying length, hence update_part. Each side must leave
// out the same changing parts before calling this, or the keys will not match.
Transcript transcript_of(std::span<const u8> hello_said, std::span<const u8> welcome_said, const Share& joiner_share) {
    crypto_ready();
    Transcript t{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, t.size());
    update(state, kTranscriptName);
    update_part(state, hello_said);
    update_part(state, welcome_said);
    update_part(state, joiner_share);
    crypto_generichash_final(&state, t.data(), t.size());
    return t;
}

void derive_session_keys(Role role, const SecretKey& shared, const Transcript& transcript, SessionKeys& out) {
    crypto_ready();
    SecretKey master;
    crypto_generichash_state state;
    // The shared point is the hash's key and the transcript its message, so the master key needs
    // both to agree.
    crypto_generichash_init(&state, shared.bytes.data(), shared.bytes.size(), master.bytes.size());
    update(state, kSessionName);
    crypto_generichash_update(&state, transcript.data(), transcript.size());
    crypto_generichash_final(&state, master.bytes.data(), master.bytes.size());
    // The state has taken in the shared secret and is a plain struct, so it is wiped by hand; the
    // SecretKey locals wipe themselves.
    sodium_memzero(&state, sizeof state);
    SecretKey joiner_to_host, host_to_joiner;
    crypto_kdf_derive_from_key(joiner_to_host.bytes.data(), kKeySize, kJoinerToHost, kContext, master.bytes.data());
    crypto_kdf_derive_from_key(host_to_joiner.bytes.data(), kKeySize, kHostToJoiner, kContext, master.bytes.data());
    crypto_kdf_derive_from_key(out.proof.bytes.data(), kKeySize, kProofKey, kContext, master.bytes.data());
    crypto_kdf_derive_from_key(out.check.bytes.data(), kKeySize, kCheckKey, kContext, master.bytes.data());
    // Crossed by role: what the host sends with is what the joiner receives with. The proof and
    // check keys above do not depend on the role, so both sides can compute the same proof and
    // words.
    out.send = role == Role::Host ? host_to_joiner : joiner_to_host;
    out.receive = role == Role::Host ? joiner_to_host : host_to_joiner;
}

Proof make_proof(const SessionKeys& keys, const Transcript& transcript) {
    Proof proof{};
    crypto_ready();
    crypto_generichash(proof.data(), proof.size(), transcript.data(), transcript.size(), keys.proof.bytes.data(),
                       keys.proof.bytes.size());
    return proof;
}

// Makes the proof again from this side's keys and compares in constant time; a joiner with another
// password or another transcript has another proof key.
bool check_proof(const SessionKeys& keys, const Transcript& transcript, const Proof& proof) {
    const Proof expected = make_proof(keys, transcript);
    return sodium_memcmp(expected.data(), proof.data(), proof.size()) == 0;
}

std::string check_words(const SessionKeys& keys) {
    u8 digest[16];
    // 11 is the length of "check words" without its closing zero. Three of the 16 digest bytes are
    // used, which gives 256 * 256 * 256 = 16777216 outcomes; bytes 0, 1, 2 read "apple arrow
    // atlas".
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const u8*>("check words"), 11, keys.check.bytes.data(),
                       keys.check.bytes.size());
    return std::string(kWords[digest[0]]) + " " + kWords[digest[1]] + " " + kWords[digest[2]];
}

std::span<const char* const> check_word_list() { return kWords; }

HostIdentity HostIdentity::generate() {
    // libsodium writes through bare pointers with its own sizes, so a mismatch with the arrays
    // here would overrun them; this stops the build instead.
    static_assert(kHostKeySize == crypto_sign_PUBLICKEYBYTES && 64 == crypto_sign_SECRETKEYBYTES &&
                  kSignatureSize == crypto_sign_BYTES);
    HostIdentity id;
    if (crypto_ready()) crypto_sign_keypair(id.public_.data(), id.secret_.data());
    return id;
}

HostIdentity::~HostIdentity() { sodium_memzero(secret_.data(), secret_.size()); }

// The signature is kept apart from the message. Its length is fixed, so the place for it is passed
// as null.
Signature HostIdentity::sign(std::span<const u8> message) const {
    Signature s{};
    crypto_sign_detached(s.data(), nullptr, message.data(), message.size(), secret_.data());
    return s;
}

bool signature_holds(const HostKey& key, std::span<const u8> message, const Signature& signature) {
    if (!crypto_ready()) return false;
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

std::string host_key_text(const HostKey& key) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (u8 b : key) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Takes capitals too, though host_key_text writes small letters. On false, `out` may already hold
// some of the bytes.
bool read_host_key(std::string_view text, HostKey& out) {
    if (text.size() != 2 * kHostKeySize) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < kHostKeySize; ++i) {
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // Two digits make a byte, the first one high: "7f" is 7 * 16 + 15 = 127.
        out[i] = static_cast<u8>(hi << 4 | lo);
    }
    return true;
}

}  // namespace console::online
