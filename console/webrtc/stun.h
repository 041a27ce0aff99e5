// ICE's connectivity checks as an ICE-lite peer answers them: STUN binding
// requests (RFC 5389) whose USERNAME is "host's ufrag:browser's ufrag" and
// whose MESSAGE-INTEGRITY is keyed with the host's ICE password (RFC 8445's
// short-term credentials), answered with the address they came from
// (XOR-MAPPED-ADDRESS), integrity and a FINGERPRINT.
//
// A request that fails any check gets no answer at all: a stranger learns
// nothing, and an answer is never sent to an address that did not show the
// password.
#pragma once

#include "webrtc/endpoint.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace console::webrtc {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t kStunMagicCookie = 0x2112A442;
constexpr std::size_t kStunHeaderSize = 20;
constexpr std::uint16_t kBindingRequest = 0x0001;
constexpr std::uint16_t kBindingSuccess = 0x0101;

// Attribute types.
constexpr std::uint16_t kUsername = 0x0006;
constexpr std::uint16_t kMessageIntegrity = 0x0008;
constexpr std::uint16_t kXorMappedAddress = 0x0020;
constexpr std::uint16_t kPriority = 0x0024;
constexpr std::uint16_t kUseCandidate = 0x0025;
constexpr std::uint16_t kSoftware = 0x8022;
constexpr std::uint16_t kFingerprint = 0x8028;
constexpr std::uint16_t kIceControlled = 0x8029;
constexpr std::uint16_t kIceControlling = 0x802A;

constexpr std::size_t kIntegritySize = 20;       // HMAC-SHA1
constexpr std::uint32_t kFingerprintXor = 0x5354554E;  // "STUN"

// What became of a datagram offered as a request.
enum class StunVerdict {
    answered,        // a binding request that passed every check
    not_stun,        // too short, wrong cookie, length that does not add up
    not_a_request,   // STUN, but not a binding request
    malformed,       // an attribute runs past the end
    no_integrity,    // no USERNAME, MESSAGE-INTEGRITY or FINGERPRINT
    wrong_username,  // not addressed to this host's ufrag
    wrong_integrity, // the HMAC does not match the host's password
    wrong_fingerprint,
};
const char* stun_verdict_text(StunVerdict v);

struct StunRequest {
    std::array<std::uint8_t, 12> transaction{};
    std::string remote_ufrag;    // the part of USERNAME after the colon
    bool use_candidate = false;  // the controlling side nominates this pair
    bool controlling = false;    // ICE-CONTROLLING was present
};

// Checks a binding request to the host whose ufrag and password are given.
// Attributes after MESSAGE-INTEGRITY other than FINGERPRINT are ignored, as
// RFC 5389 asks; the FINGERPRINT must be there, last, and right.
std::optional<StunRequest> check_binding_request(Bytes datagram, const std::string& ufrag,
                                                 const std::string& password, StunVerdict* verdict = nullptr);

// The success response to a checked request, for the address it came from
// (an IPv4 address mapped into IPv6 is told as the IPv4 address).
// A SOFTWARE attribute is written first when software is not empty, padded
// with spaces (RFC 5769's samples are; any padding is allowed).
std::vector<std::uint8_t> answer_binding_request(const StunRequest& request, const Endpoint& from, const std::string& password,
                                 const std::string& software = "");

// A browser's check of the host: USERNAME "host_ufrag:remote_ufrag",
// ICE-CONTROLLING, USE-CANDIDATE, MESSAGE-INTEGRITY and FINGERPRINT. For
// the benchmarks, the fuzz targets and a peer of our own.
std::vector<std::uint8_t> make_binding_request(const std::string& host_ufrag, const std::string& remote_ufrag,
                                               const std::string& password,
                                               const std::array<std::uint8_t, 12>& transaction);

// The pieces, for tests and for a client that checks an answer.
std::uint32_t stun_crc32(Bytes bytes);
// Whether the message's MESSAGE-INTEGRITY is the HMAC-SHA1 of what precedes
// it with this key; false when it has none.
bool stun_integrity_matches(Bytes message, const std::string& password);
// Whether the message ends with a right FINGERPRINT; false when it has none.
bool stun_fingerprint_matches(Bytes message);
// The address in a message's XOR-MAPPED-ADDRESS, if it has one.
std::optional<Endpoint> stun_mapped_address(Bytes message);

}  // namespace console::webrtc
