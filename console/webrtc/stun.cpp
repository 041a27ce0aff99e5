/*
 * Checks and builds the STUN binding messages of ICE, keeping no state between calls. A request
 * passes through header, attributes, username, HMAC and CRC in that order, and the StunRequest
 * that results carries the transaction its answer must repeat. Checking and building share
 * hmac_up_to() and fingerprint_up_to(), which work on a copy whose length field is set as if the
 * message ended after the attribute in question. A builder therefore appends MESSAGE-INTEGRITY,
 * then FINGERPRINT, and writes the real length last.
 */
#include "webrtc/stun.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

namespace console::webrtc {

namespace {

// Big-endian, as on the wire: 0x21 0x12 reads as 0x2112. There is no bounds check here or in
// get32(), so callers first make sure the bytes exist.
std::uint16_t get16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
std::uint32_t get32(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
// Overwrites two bytes that are already there; append16() is the one that grows the buffer.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
}
void append16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    append16(out, static_cast<std::uint16_t>(v >> 16));
    append16(out, static_cast<std::uint16_t>(v));
}
// Rounds up to whole words of four bytes: 5 becomes 8, and 8 stays 8.
std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// A message's header is sound: the length is the rest of the datagram, in
// whole words, and the cookie is there.
bool header_sound(Bytes m) {
    // The size is tested first because the reads below need a full header. STUN leaves the top two
    // bits of the first byte zero.
    if (m.size() < kStunHeaderSize || (m[0] & 0xC0) != 0) return false;
    std::size_t length = get16(m, 2);
    return length % 4 == 0 && kStunHeaderSize + length == m.size() && get32(m, 4) == kStunMagicCookie;
}

// Holds offsets and no bytes, so it means something only together with the datagram it was read
// from. The value starts at `at` + 4.
struct Attribute {
    std::uint16_t type;
    std::size_t at;      // of its header
    std::size_t length;  // of its value, unpadded
};

// The attributes in order; false when one runs past the end.
bool attributes(Bytes m, std::vector<Attribute>& out) {
    std::size_t at = kStunHeaderSize;
    while (at < m.size()) {
        if (at + 4 > m.size()) return false;
        Attribute a{get16(m, at), at, get16(m, at + 2)};
        if (at + 4 + a.length > m.size()) return false;
        out.push_back(a);
        // The stored length is unpadded but the next header is aligned: a 5-byte value whose
        // header is at 20 ends at 29, and the walk goes on at 32.
        at += 4 + padded(a.length);
    }
    // If the last value's padding is cut off, `at` has stepped past the end and the message is
    // refused.
    return at == m.size();
}

// The HMAC-SHA1 over the message up to an attribute at `at`, with the
// header's length set as if the message ended after a MESSAGE-INTEGRITY
// there (RFC 5389, 15.4).
std::array<std::uint8_t, kIntegritySize> hmac_up_to(Bytes m, std::size_t at, const std::string& password) {
    std::vector<std::uint8_t> copy(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(at));
    // For an attribute at 60 the field becomes 60 + 4 + 20 - 20 = 64. The sender did the same, so
    // a FINGERPRINT added later does not change the HMAC.
    put16(copy, 2, static_cast<std::uint16_t>(at + 4 + kIntegritySize - kStunHeaderSize));
    std::array<std::uint8_t, kIntegritySize> mac{};
    unsigned int size = 0;
    HMAC(EVP_sha1(), password.data(), static_cast<int>(password.size()), copy.data(), copy.size(), mac.data(), &size);
    return mac;
}

// The same method for the CRC, with 8 for the attribute's header and its 4-byte value: at 84 the
// length is 84 + 8 - 20 = 72. The bytes covered include MESSAGE-INTEGRITY, so that must be in
// place first.
std::uint32_t fingerprint_up_to(Bytes m, std::size_t at) {
    std::vector<std::uint8_t> copy(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(at));
    put16(copy, 2, static_cast<std::uint16_t>(at + 8 - kStunHeaderSize));
    return stun_crc32(copy) ^ kFingerprintXor;
}

// Gives the first attribute of the type, as a pointer into `list` that holds only while the list
// lives unchanged.
const Attribute* find(const std::vector<Attribute>& list, std::uint16_t type) {
    for (const auto& a : list)
        if (a.type == type) return &a;
    return nullptr;
}

}  // namespace

const char* stun_verdict_text(StunVerdict v) {
    switch (v) {
    case StunVerdict::answered: return "answered";
    case StunVerdict::not_stun: return "not a STUN message";
    case StunVerdict::not_a_request: return "not a binding request";
    case StunVerdict::malformed: return "an attribute runs past the end";
    case StunVerdict::no_integrity: return "no USERNAME, MESSAGE-INTEGRITY or FINGERPRINT";
    case StunVerdict::wrong_username: return "USERNAME names another ufrag";
    case StunVerdict::wrong_integrity: return "MESSAGE-INTEGRITY does not match the password";
    case StunVerdict::wrong_fingerprint: return "FINGERPRINT does not match";
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new verdict lacks its text.
    return "?";
}

std::uint32_t stun_crc32(Bytes bytes) {
    // The CRC-32 of ISO 3309 (the one zlib and Ethernet use), bit by bit:
    // a STUN message is small.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is XORed in without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool stun_integrity_matches(Bytes m, const std::string& password) {
    std::vector<Attribute> list;
    if (!header_sound(m) || !attributes(m, list)) return false;
    const Attribute* mi = find(list, kMessageIntegrity);
    // The length must be exact before the comparison below, which reads kIntegritySize bytes of
    // the value.
    if (mi == nullptr || mi->length != kIntegritySize) return false;
    auto mac = hmac_up_to(m, mi->at, password);
    // CRYPTO_memcmp takes the same time wherever the first difference is, so timing does not tell
    // how much of a guess was right.
    return CRYPTO_memcmp(mac.data(), m.data() + mi->at + 4, kIntegritySize) == 0;
}

bool stun_fingerprint_matches(Bytes m) {
    std::vector<Attribute> list;
    if (!header_sound(m) || !attributes(m, list) || list.empty()) return false;
    // FINGERPRINT counts only as the last attribute, since its CRC has to cover everything before
    // it. The test for an empty list above is what makes back() valid.
    const Attribute& last = list.back();
    if (last.type != kFingerprint || last.length != 4) return false;
    return fingerprint_up_to(m, last.at) == get32(m, last.at + 4);
}

std::optional<Endpoint> stun_mapped_address(Bytes m) {
    std::vector<Attribute> list;
    if (!header_sound(m) || !attributes(m, list)) return std::nullopt;
    const Attribute* x = find(list, kXorMappedAddress);
    // Four bytes hold the reserved byte, the family and the port; the address after them is
    // checked with its family below.
    if (x == nullptr || x->length < 4) return std::nullopt;
    std::size_t v = x->at + 4;
    // The port is XORed with the cookie's upper half, 0x2112: port 5000 is 0x1388 and travels as
    // 0x329A.
    std::uint16_t port = get16(m, v + 2) ^ static_cast<std::uint16_t>(kStunMagicCookie >> 16);
    // The address is XORed with the cookie and, for IPv6, the transaction.
    std::uint8_t key[16];
    // The 16 bytes from offset 4 are the cookie and then the transaction. IPv4 uses the first
    // four, which are the cookie alone.
    std::memcpy(key, m.data() + 4, 16);
    // Family and length must agree: 4 + 4 bytes for IPv4, 4 + 16 for IPv6. Any other pairing gives
    // no address.
    if (m[v + 1] == 0x01 && x->length == 8) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        auto* p = reinterpret_cast<std::uint8_t*>(&a.sin_addr);
        for (int i = 0; i < 4; ++i) p[i] = m[v + 4 + i] ^ key[i];
        return Endpoint(reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    if (m[v + 1] == 0x02 && x->length == 20) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        auto* p = reinterpret_cast<std::uint8_t*>(&a.sin6_addr);
        for (int i = 0; i < 16; ++i) p[i] = m[v + 4 + i] ^ key[i];
        return Endpoint(reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    return std::nullopt;
}

std::optional<StunRequest> check_binding_request(Bytes m, const std::string& ufrag, const std::string& password,
                                                 StunVerdict* verdict) {
    // `verdict` may be null when the caller does not want the reason.
    auto fail = [&](StunVerdict v) -> std::optional<StunRequest> {
        if (verdict) *verdict = v;
        return std::nullopt;
    };
    if (!header_sound(m)) return fail(StunVerdict::not_stun);
    if (get16(m, 0) != kBindingRequest) return fail(StunVerdict::not_a_request);
    std::vector<Attribute> list;
    if (!attributes(m, list)) return fail(StunVerdict::malformed);

    StunRequest r;
    std::memcpy(r.transaction.data(), m.data() + 8, r.transaction.size());
    const Attribute* username = nullptr;
    const Attribute* integrity = nullptr;
    for (const auto& a : list) {
        // What follows MESSAGE-INTEGRITY is not covered by the HMAC, so a USERNAME or
        // USE-CANDIDATE placed there has no effect.
        if (integrity != nullptr) {
            // Only the fingerprint counts after the integrity, and it ends the message.
            if (a.type == kFingerprint && &a != &list.back()) return fail(StunVerdict::malformed);
            continue;
        }
        switch (a.type) {
        // A repeated USERNAME replaces the earlier one, as long as it comes before the integrity.
        case kUsername: username = &a; break;
        case kMessageIntegrity: integrity = &a; break;
        case kUseCandidate: r.use_candidate = true; break;
        case kIceControlling: r.controlling = true; break;
        default: break;
        }
    }
    // ICE's checks always carry a FINGERPRINT (RFC 8445, 7.1): it is what
    // tells them from the other packets on the port.
    if (username == nullptr || integrity == nullptr || integrity->length != kIntegritySize ||
        list.back().type != kFingerprint)
        return fail(StunVerdict::no_integrity);

    // The name is our ufrag, a colon and the browser's: with ufrag "abcd", "abcd:wxyz" gives
    // "wxyz", while "abcd:" alone is refused. This comes before the HMAC because it costs less.
    std::string name(reinterpret_cast<const char*>(m.data() + username->at + 4), username->length);
    std::string prefix = ufrag + ":";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return fail(StunVerdict::wrong_username);
    r.remote_ufrag = name.substr(prefix.size());

    auto mac = hmac_up_to(m, integrity->at, password);
    if (CRYPTO_memcmp(mac.data(), m.data() + integrity->at + 4, kIntegritySize) != 0)
        return fail(StunVerdict::wrong_integrity);
    // Checked after the HMAC, so a request with a wrong password and a wrong CRC is reported as
    // wrong_integrity.
    if (!stun_fingerprint_matches(m)) return fail(StunVerdict::wrong_fingerprint);
    if (verdict) *verdict = StunVerdict::answered;
    return r;
}

// The browser's side of a check: the host's ufrag goes first in USERNAME, as
// check_binding_request() expects, and the password is the host's.
std::vector<std::uint8_t> make_binding_request(const std::string& host_ufrag, const std::string& remote_ufrag,
                                               const std::string& password,
                                               const std::array<std::uint8_t, 12>& transaction) {
    std::vector<std::uint8_t> out;
    append16(out, kBindingRequest);
    // A placeholder: the HMAC and the CRC put their own lengths into copies, and the last put16()
    // writes the real one.
    append16(out, 0);
    append32(out, kStunMagicCookie);
    out.insert(out.end(), transaction.begin(), transaction.end());
    std::string user = host_ufrag + ":" + remote_ufrag;
    append16(out, kUsername);
    append16(out, static_cast<std::uint16_t>(user.size()));
    out.insert(out.end(), user.begin(), user.end());
    // Pads USERNAME with zeros while its length field keeps the true size: 4 + 9 bytes grow to 16.
    out.resize(kStunHeaderSize + padded(out.size() - kStunHeaderSize), 0);
    append16(out, kIceControlling);
    append16(out, 8);
    // The attribute's value is the ICE tie-breaker, here the fixed bytes 0 to 7.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(i));
    append16(out, kUseCandidate);
    // USE-CANDIDATE has no value; its presence is the message.
    append16(out, 0);
    std::size_t mi = out.size();
    auto mac = hmac_up_to(out, mi, password);
    append16(out, kMessageIntegrity);
    append16(out, kIntegritySize);
    out.insert(out.end(), mac.begin(), mac.end());
    // Computed before the attribute's header is appended, since the CRC stops where FINGERPRINT
    // begins.
    std::uint32_t crc = fingerprint_up_to(out, out.size());
    append16(out, kFingerprint);
    append16(out, 4);
    append32(out, crc);
    put16(out, 2, static_cast<std::uint16_t>(out.size() - kStunHeaderSize));
    return out;
}

// Builds the success response: the address the request came from, under the same transaction and
// signed with the same password, so that the browser can match and verify it. An empty `software`
// leaves that attribute out.
std::vector<std::uint8_t> answer_binding_request(const StunRequest& request, const Endpoint& from, const std::string& password,
                                 const std::string& software) {
    std::vector<std::uint8_t> out;
    append16(out, kBindingSuccess);
    append16(out, 0);  // the length, set as the message grows
    append32(out, kStunMagicCookie);
    out.insert(out.end(), request.transaction.begin(), request.transaction.end());

    if (!software.empty()) {
        append16(out, kSoftware);
        append16(out, static_cast<std::uint16_t>(software.size()));
        out.insert(out.end(), software.begin(), software.end());
        // Adds only the padding, so a name of 5 characters gets 3 spaces, which its length field
        // does not count.
        out.resize(out.size() + padded(software.size()) - software.size(), ' ');
    }

    // A dual-stack socket gives an IPv4 browser as ::ffff:a.b.c.d; the
    // browser knows itself by the IPv4 address, so that is what it is told.
    const std::uint8_t* address = from.address_bytes();
    std::size_t size = from.address_size();
    if (from.family() == AF_INET6 && IN6_IS_ADDR_V4MAPPED(reinterpret_cast<const in6_addr*>(address))) {
        // The mapped form is 12 fixed bytes and then the IPv4 address, so skipping them leaves the
        // 4 that matter.
        address += 12;
        size = 4;
    }
    append16(out, kXorMappedAddress);
    append16(out, static_cast<std::uint16_t>(4 + size));
    out.push_back(0);
    // The family follows the size and not from.family(), so a mapped address goes out as IPv4.
    out.push_back(size == 16 ? 0x02 : 0x01);
    append16(out, from.port() ^ static_cast<std::uint16_t>(kStunMagicCookie >> 16));
    // out[4 + i] reads back the cookie and transaction written above, the same key
    // stun_mapped_address() uses. Even for 16 bytes it stays within the header, at offsets 4 to
    // 19.
    for (std::size_t i = 0; i < size; ++i) out.push_back(address[i] ^ out[4 + i]);

    std::size_t mi = out.size();
    auto mac = hmac_up_to(out, mi, password);
    append16(out, kMessageIntegrity);
    append16(out, kIntegritySize);
    out.insert(out.end(), mac.begin(), mac.end());

    std::size_t fp = out.size();
    std::uint32_t crc = fingerprint_up_to(out, fp);
    append16(out, kFingerprint);
    append16(out, 4);
    append32(out, crc);
    // Only now is the size final; the header's length leaves out the header itself.
    put16(out, 2, static_cast<std::uint16_t>(out.size() - kStunHeaderSize));
    return out;
}

}  // namespace console::webrtc
