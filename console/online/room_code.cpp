// A code, the key stretched from it and what it seals (rendezvous.h):
// libsodium alone, which the program has anyway, so that reading a code
// given on the command line needs no network module.
#include "online/rendezvous.h"

#include "script/escape.h"

#include <sodium.h>

#include <algorithm>

namespace console::online {

// Draws each letter with randombytes_uniform, which picks evenly from the alphabet where a plain
// remainder could favour its first letters.
std::string make_code() {
    std::string code;
    for (int g = 0; g < kCodeGroups; ++g) {
        if (g > 0) code += '-';
        for (int i = 0; i < kCodeGroup; ++i)
            code += kCodeAlphabet[randombytes_uniform(static_cast<u32>(kCodeAlphabet.size()))];
    }
    return code;
}

// Hyphens and spaces are dropped wherever they stand and small letters raised, so one code typed
// in different ways ends as one string; room_key stretches the exact bytes, so both sides need
// that. The result is written only on success.
bool read_code(std::string_view text, std::string& code, std::string& error) {
    std::string letters;
    for (char c : text) {
        if (c == '-' || c == ' ') continue;
        const char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (kCodeAlphabet.find(up) == std::string_view::npos) {
            error = "the code '" + script::escaped(std::string(text)) + "' has '" + script::escaped(std::string(1, c)) +
                    "', which no code has (codes are written with " + std::string(kCodeAlphabet) + ")";
            return false;
        }
        letters += up;
    }
    if (letters.size() != static_cast<size_t>(kCodeGroup * kCodeGroups)) {
        error = "the code '" + script::escaped(std::string(text)) + "' has " + std::to_string(letters.size()) +
                " letters; a code has " + std::to_string(kCodeGroup * kCodeGroups);
        return false;
    }
    code = letters.substr(0, kCodeGroup) + "-" + letters.substr(kCodeGroup);
    return true;
}

// A dot or a colon marks a host or an address. A bare host name whose letters happen to fit the
// alphabet and the length counts as a code too.
bool looks_like_code(std::string_view text) {
    std::string code, error;
    return text.find('.') == std::string_view::npos && text.find(':') == std::string_view::npos &&
           read_code(text, code, error);
}

// Stretches the code with Argon2id to 64 bytes: the first 32 become the seal key, the other 32 are
// hashed into the room's name, so the name shares no bytes with the key. Pass a code as read_code
// leaves it. On failure, usually for want of memory, out is unchanged.
bool room_key(const std::string& code, RoomKey& out) {
    // A fixed salt: both sides must reach the same key from the code alone.
    static const u8 salt[crypto_pwhash_SALTBYTES] = {'t', 'a', 'r', 'v', ' ', 'r', 'e', 'n',
                                                     'd', 'e', 'z', 'v', 'o', 'u', 's', '1'};
    std::array<u8, 64> stretched{};
    if (crypto_pwhash(stretched.data(), stretched.size(), code.data(), code.size(), salt,
                      crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        return false;
    std::copy(stretched.begin(), stretched.begin() + 32, out.seal.begin());
    std::array<u8, 16> name{};
    crypto_generichash(name.data(), name.size(), stretched.data() + 32, 32, nullptr, 0);
    char hex[33];
    sodium_bin2hex(hex, sizeof hex, name.data(), name.size());
    out.room = std::string("tarv/1/") + hex;
    sodium_memzero(stretched.data(), stretched.size());
    return true;
}

// Lays out the nonce (24 bytes), the encrypted text and the tag (16), so 100 bytes of text give
// 140. The topic is not stored but is covered by the tag, so open_message needs the same one. That
// function refuses more than 16384 bytes, which leaves 16344 for the text.
std::vector<u8> seal_message(const RoomKey& key, const std::string& topic, std::string_view text) {
    std::vector<u8> out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + text.size() +
                        crypto_aead_xchacha20poly1305_ietf_ABYTES);
    // A nonce must not repeat under one key; 24 random bytes make that unlikely enough to need no
    // counter.
    randombytes_buf(out.data(), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &length,
                                               reinterpret_cast<const u8*>(text.data()), text.size(),
                                               reinterpret_cast<const u8*>(topic.data()), topic.size(), nullptr,
                                               out.data(), key.seal.data());
    return out;
}

bool open_message(const RoomKey& key, const std::string& topic, std::span<const u8> sealed, std::string& text) {
    constexpr size_t nonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    // Anything shorter than nonce and tag, 40 bytes, has no whole tag to check, and below 24 the
    // subtraction that follows would wrap.
    if (sealed.size() < nonce + crypto_aead_xchacha20poly1305_ietf_ABYTES || sealed.size() > 16384) return false;
    std::vector<u8> plain(sealed.size() - nonce);
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &length, nullptr, sealed.data() + nonce,
                                                   sealed.size() - nonce, reinterpret_cast<const u8*>(topic.data()),
                                                   topic.size(), sealed.data(), key.seal.data()) != 0)
        return false;
    text.assign(reinterpret_cast<const char*>(plain.data()), length);
    return true;
}

}  // namespace console::online
