/*
 * Writes a host's details into the fragment of a link and reads them back, refusing with one
 * message what does not fit. Writing joins key=value fields with '&': bytes as base64url, ICE text
 * percent-encoded, addresses as a comma list. Reading cuts the fragment at '&' first, decodes each
 * value after that, and then holds it to its field's own rules. Helpers that write and read the
 * same form must change together, or links already handed out stop being read.
 */
#include "online/invite.h"

#include "script/escape.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <optional>

namespace console::online {

namespace {

constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Bytes enter `bits` from the right and leave six at a time from the top; bits already written may
// stay above `held`, since the mask with 63 drops them.
std::string base64url(const u8* data, size_t size) {
    std::string out;
    u32 bits = 0;
    int held = 0;
    for (size_t i = 0; i < size; ++i) {
        bits = (bits << 8) | data[i];
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += kBase64Url[(bits >> held) & 63];
        }
    }
    // Fills the last character with zeros from below: 32 bytes are 256 bits, so 42 characters
    // leave four bits, and 1011 becomes 101100 as the 43rd.
    if (held > 0) out += kBase64Url[(bits << (6 - held)) & 63];
    return out;
}

// Exactly `size` bytes, written the one way base64url without padding
// writes them: a text that decodes but has stray low bits is refused, so
// that one key has one link.
bool unbase64url(std::string_view text, u8* out, size_t size) {
    // Rounded up to whole characters: 32 bytes need (256 + 5) / 6 = 43. With the length fixed, the
    // loop cannot write past `size` bytes.
    if (text.size() != (size * 8 + 5) / 6) return false;
    u32 bits = 0;
    int held = 0;
    size_t n = 0;
    for (char c : text) {
        const char* at = std::strchr(kBase64Url, c);
        // strchr also finds the alphabet's closing zero, so a zero byte would pass as value 64
        // without its own test.
        if (c == '\0' || !at) return false;
        bits = (bits << 6) | static_cast<u32>(at - kBase64Url);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out[n++] = static_cast<u8>(bits >> held);
        }
    }
    // 43 characters carry 258 bits, two more than 32 bytes hold; `held` is then 2 and the mask 3
    // picks out those two. On false, `out` may already hold decoded bytes.
    return n == size && (bits & ((1u << held) - 1)) == 0;
}

bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// '+' and '/' of ICE's characters are escaped too: a reader that takes the
// fragment as a form would read '+' as a space.
std::string percent_encoded(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        if (unreserved(c)) {
            out += c;
        } else {
            // The unsigned cast keeps a byte above 127 from giving a negative index where char is
            // signed.
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only '%' is special here: a '+' stays a '+' and does not become a space. One broken escape
// refuses the whole value.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%2B" passes with 2 < 3, "%2" stops with 2 >= 2.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// ICE's characters (RFC 8839 ice-char), of a length ICE allows.
bool ice_text(std::string_view text, size_t shortest) {
    if (text.size() < shortest || text.size() > 256) return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

constexpr size_t kFingerprintSize = 32;

bool fingerprint_bytes(std::string_view text, std::array<u8, kFingerprintSize>& out) {
    // Two digits a byte and a colon between bytes make 32 * 3 - 1 = 95 characters, so byte i
    // starts at 3 * i and the last has no colon after it.
    if (text.size() != kFingerprintSize * 3 - 1) return false;
    for (size_t i = 0; i < kFingerprintSize; ++i) {
        const int hi = hex_digit(text[3 * i]), lo = hex_digit(text[3 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        if (i + 1 < kFingerprintSize && text[3 * i + 2] != ':') return false;
        out[i] = static_cast<u8>(hi * 16 + lo);
    }
    return true;
}

// Writes capitals, so a fingerprint that went through a link comes out in one form even if the
// host's text had small letters.
std::string fingerprint_text(const std::array<u8, kFingerprintSize>& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ':';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

// "192.0.2.7:47474" or "[2001:db8::7]:47474": numbers only, never a name
// to look up (a link must not make its reader ask anyone anything), and no
// scope, which means nothing on another machine.
bool read_address(std::string_view text, Address& out) {
    std::string host;
    std::string_view port_text;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        // In "[2001:db8::7]:47474" the ']' is at 12, the host is the 11 characters between the
        // brackets, and the port begins at 14.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = std::string(text.substr(1, close - 1));
        port_text = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = std::string(text.substr(0, colon));
        port_text = text.substr(colon + 1);
        // A second colon means IPv6 without brackets, where the port's start cannot be told:
        // 2001:db8::7:47474 could be all address.
        if (host.find(':') != std::string::npos) return false;
    }
    // Five digits at most keep the sum below 100000, so it cannot overflow before the range is
    // tested.
    if (port_text.empty() || port_text.size() > 5) return false;
    int port = 0;
    for (char c : port_text) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    if (port_text.front() == '0' || port < 1 || port > 65535) return false;
    sockaddr_storage storage{};
    if (text.front() == '[') {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&storage);
        a6->sin6_family = AF_INET6;
        if (inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) != 1) return false;
        a6->sin6_port = htons(static_cast<u16>(port));
        if (!Address::from_system(reinterpret_cast<sockaddr*>(a6), sizeof *a6, out)) return false;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&storage);
        a4->sin_family = AF_INET;
        if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) return false;
        a4->sin_port = htons(static_cast<u16>(port));
        if (!Address::from_system(reinterpret_cast<sockaddr*>(a4), sizeof *a4, out)) return false;
    }
    // `out` is already written when this last test fails, so callers must go by the result alone.
    return !out.is_any();
}

std::string quoted(std::string_view text) {
    constexpr size_t kShown = 60;
    std::string shown = script::escaped(text.substr(0, kShown));
    if (text.size() > kShown) shown += "...";
    return "'" + shown + "'";
}

}  // namespace

std::string invite_fragment(const Invite& invite) {
    std::string out = "v=1&k=" + base64url(invite.host_key.data(), invite.host_key.size());
    std::array<u8, kFingerprintSize> fp{};
    // A fingerprint that is not 32 bytes with colons between them leaves f out, and parse_invite
    // then refuses the link for lacking it.
    if (fingerprint_bytes(invite.fingerprint, fp)) out += "&f=" + base64url(fp.data(), fp.size());
    out += "&u=" + percent_encoded(invite.ufrag) + "&w=" + percent_encoded(invite.pwd) + "&a=";
    size_t n = 0;
    for (const Address& a : invite.addresses) {
        // `n` counts the addresses written, not those looked at, so skipped ones use up no place.
        // When none is written, a= stays empty and the reader refuses it.
        if (a.channel() || a.empty() || n == kInviteMostAddresses) continue;
        if (n++) out += ',';
        out += a.text();
    }
    if (invite.password) out += "&pw=1";
    return out;
}

std::string invite_link(const std::string& site, const Invite& invite) {
    std::string base = site;
    const size_t scheme = base.find("://");
    if (scheme != std::string::npos && base.find('/', scheme + 3) == std::string::npos) base += '/';
    return base + "#" + invite_fragment(invite);
}

bool looks_like_invite(std::string_view text) {
    return text.find('#') != std::string_view::npos || text.rfind("v=", 0) == 0 || text.rfind("http://", 0) == 0 ||
           text.rfind("https://", 0) == 0;
}

bool parse_invite(std::string_view text, Invite& out, std::string& error) {
    if (text.size() > kInviteLongest) {
        error = "the link is longer than any link of ours (" + std::to_string(text.size()) + " characters)";
        return false;
    }
    std::string_view fragment = text;
    const size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        const std::string_view site = text.substr(0, hash);
        // Only the scheme is looked at. An empty site, as in "#v=1&k=...", passes, and without a
        // '#' the whole text is read as the fragment.
        if (!site.empty() && site.rfind("http://", 0) != 0 && site.rfind("https://", 0) != 0) {
            error = "the link " + quoted(text) + " is no http or https address";
            return false;
        }
        fragment = text.substr(hash + 1);
    }
    Invite invite;
    bool seen_v = false, seen_k = false, seen_f = false, seen_u = false, seen_w = false, seen_a = false,
         seen_pw = false;
    size_t start = 0;
    // With `<=`, a text ending in '&' comes round once more with an empty field, which ends the
    // loop. Empty fields between two '&' are skipped.
    while (start <= fragment.size()) {
        size_t end = fragment.find('&', start);
        if (end == std::string_view::npos) end = fragment.size();
        const std::string_view field = fragment.substr(start, end - start);
        start = end + 1;
        if (field.empty()) {
            if (end == fragment.size()) break;
            continue;
        }
        const size_t eq = field.find('=');
        const std::string_view key = field.substr(0, eq);
        const std::string_view raw = eq == std::string_view::npos ? std::string_view{} : field.substr(eq + 1);
        auto once = [&](bool& seen) {
            if (seen) {
                error = "the link gives its field '" + script::escaped(key) + "' twice";
                return false;
            }
            seen = true;
            return true;
        };
        // Decoding comes after the cutting at '&' and '=', so an escaped %26 stays part of its
        // value. Unknown fields are decoded too, and a broken escape there also refuses the link.
        const std::optional<std::string> value = percent_decoded(raw);
        if (!value) {
            error = "the link's field '" + script::escaped(key) + "' has a broken %-escape";
            return false;
        }
        if (key == "v") {
            if (!once(seen_v)) return false;
            if (*value != "1") {
                error = "the link is of version " + quoted(*value) + " of TARV's links; this program reads version 1";
                return false;
            }
        } else if (key == "k") {
            if (!once(seen_k)) return false;
            if (!unbase64url(*value, invite.host_key.data(), invite.host_key.size())) {
                error = "the link's host key (k) is not 32 bytes of base64url";
                return false;
            }
        } else if (key == "f") {
            if (!once(seen_f)) return false;
            std::array<u8, kFingerprintSize> fp{};
            if (!unbase64url(*value, fp.data(), fp.size())) {
                error = "the link's certificate fingerprint (f) is not 32 bytes of base64url";
                return false;
            }
            invite.fingerprint = fingerprint_text(fp);
        } else if (key == "u") {
            if (!once(seen_u)) return false;
            if (!ice_text(*value, 4)) {
                error = "the link's ICE user fragment (u) is not 4 to 256 of ICE's characters";
                return false;
            }
            invite.ufrag = *value;
        } else if (key == "w") {
            if (!once(seen_w)) return false;
            if (!ice_text(*value, 22)) {
                error = "the link's ICE password (w) is not 22 to 256 of ICE's characters";
                return false;
            }
            invite.pwd = *value;
        } else if (key == "a") {
            if (!once(seen_a)) return false;
            size_t at = 0;
            const std::string& list = *value;
            while (at <= list.size()) {
                size_t comma = list.find(',', at);
                if (comma == std::string::npos) comma = list.size();
                const std::string_view one = std::string_view(list).substr(at, comma - at);
                at = comma + 1;
                Address address;
                if (!read_address(one, address)) {
                    error = "the link's address " + quoted(one) +
                            " is not an IPv4 or IPv6 address with its port (as 192.0.2.7:47474 or [2001:db8::7]:47474)";
                    return false;
                }
                if (invite.addresses.size() == kInviteMostAddresses) {
                    error = "the link gives more than " + std::to_string(kInviteMostAddresses) + " addresses";
                    return false;
                }
                invite.addresses.push_back(address);
            }
        } else if (key == "pw") {
            if (!once(seen_pw)) return false;
            if (*value != "1" && *value != "0") {
                error = "the link's password mark (pw) is " + quoted(*value) + ", not 1 or 0";
                return false;
            }
            invite.password = *value == "1";
        }
        if (end == fragment.size()) break;
    }
    // Names the first one absent, in this order. pw is not asked for, since its absence means no
    // password.
    const char* missing = !seen_v   ? "its version (v)"
                          : !seen_k ? "the host's key (k)"
                          : !seen_a ? "the host's addresses (a)"
                          : !seen_u ? "the ICE user fragment (u)"
                          : !seen_w ? "the ICE password (w)"
                          : !seen_f ? "the certificate fingerprint (f)"
                                    : nullptr;
    if (missing) {
        error = std::string(seen_v || hash != std::string_view::npos ? "the link lacks " : "this is no TARV link: it lacks ") +
                missing;
        return false;
    }
    // The one place that writes `out`: after a false it still holds what the caller had.
    out = std::move(invite);
    return true;
}

}  // namespace console::online
