// The STUN responder against RFC 5769's sample messages: the request must
// pass with the sample's ufrag and password, any change to it must not, and
// the answer to it must be the RFC's sample response byte for byte.
#include "webrtc/stun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace console::webrtc;
using Message = std::vector<std::uint8_t>;

namespace {

// RFC 5769, 2.1: username "evtj:h6vY", password below, SOFTWARE, PRIORITY,
// ICE-CONTROLLED, USERNAME padded with spaces, MESSAGE-INTEGRITY, FINGERPRINT.
const Message kRequest = {
    0x00, 0x01, 0x00, 0x58, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87,
    0xdf, 0xae, 0x80, 0x22, 0x00, 0x10, 0x53, 0x54, 0x55, 0x4e, 0x20, 0x74, 0x65, 0x73, 0x74, 0x20, 0x63, 0x6c,
    0x69, 0x65, 0x6e, 0x74, 0x00, 0x24, 0x00, 0x04, 0x6e, 0x00, 0x01, 0xff, 0x80, 0x29, 0x00, 0x08, 0x93, 0x2f,
    0xf9, 0xb1, 0x51, 0x26, 0x3b, 0x36, 0x00, 0x06, 0x00, 0x09, 0x65, 0x76, 0x74, 0x6a, 0x3a, 0x68, 0x36, 0x76,
    0x59, 0x20, 0x20, 0x20, 0x00, 0x08, 0x00, 0x14, 0x9a, 0xea, 0xa7, 0x0c, 0xbf, 0xd8, 0xcb, 0x56, 0x78, 0x1e,
    0xf2, 0xb5, 0xb2, 0xd3, 0xf2, 0x49, 0xc1, 0xb5, 0x71, 0xa2, 0x80, 0x28, 0x00, 0x04, 0xe5, 0x7a, 0x3b, 0xcf,
};
// 2.2: the answer for 192.0.2.1 port 32853, SOFTWARE "test vector".
const Message kResponse4 = {
    0x01, 0x01, 0x00, 0x3c, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86,
    0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63,
    0x74, 0x6f, 0x72, 0x20, 0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43,
    0x00, 0x08, 0x00, 0x14, 0x2b, 0x91, 0xf5, 0x99, 0xfd, 0x9e, 0x90, 0xc3, 0x8c, 0x74, 0x89, 0xf9,
    0x2a, 0xf9, 0xba, 0x53, 0xf0, 0x6b, 0xe7, 0xd7, 0x80, 0x28, 0x00, 0x04, 0xc0, 0x7d, 0x4c, 0x96,
};
// 2.3: the same for 2001:db8:1234:5678:11:2233:4455:6677 port 32853.
const Message kResponse6 = {
    0x01, 0x01, 0x00, 0x48, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87,
    0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20,
    0x00, 0x20, 0x00, 0x14, 0x00, 0x02, 0xa1, 0x47, 0x01, 0x13, 0xa9, 0xfa, 0xa5, 0xd3, 0xf1, 0x79, 0xbc, 0x25,
    0xf4, 0xb5, 0xbe, 0xd2, 0xb9, 0xd9, 0x00, 0x08, 0x00, 0x14, 0xa3, 0x82, 0x95, 0x4e, 0x4b, 0xe6, 0x7b, 0xf1,
    0x17, 0x84, 0xc9, 0x7c, 0x82, 0x92, 0xc2, 0x75, 0xbf, 0xe3, 0xed, 0x41, 0x80, 0x28, 0x00, 0x04, 0xc8, 0xfb,
    0x0b, 0x4c,
};
// The host's ufrag is the part of the sample's USERNAME before the colon; the part after it is the
// browser's.
const std::string kUfrag = "evtj";
const std::string kPassword = "VOgYmcXo6WrTqBz/QlBxDz";

}  // namespace

TEST(Stun, TheSampleRequestPassesAndNamesTheBrowser) {
    StunVerdict verdict{};
    auto request = check_binding_request(kRequest, kUfrag, kPassword, &verdict);
    ASSERT_TRUE(request) << stun_verdict_text(verdict);
    // USERNAME's length field says 9, so the three spaces that pad it to 12 must not end up in the
    // ufrag.
    EXPECT_EQ(request->remote_ufrag, "h6vY");
    EXPECT_FALSE(request->controlling);  // the sample is ICE-CONTROLLED
    EXPECT_FALSE(request->use_candidate);
    // The transaction ID is bytes 8 to 19 of the header; its first and last bytes show that the
    // copy starts and ends in the right place.
    EXPECT_EQ(request->transaction[0], 0xb7);
    EXPECT_EQ(request->transaction[11], 0xae);
}

TEST(Stun, TheAnswersAreTheSampleResponses) {
    auto request = check_binding_request(kRequest, kUfrag, kPassword);
    ASSERT_TRUE(request);
    struct Case {
        const char* address;
        const Message& want;
    } cases[] = {
        {"192.0.2.1", kResponse4},
        {"::ffff:192.0.2.1", kResponse4},  // from a dual-stack socket
        {"2001:db8:1234:5678:11:2233:4455:6677", kResponse6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        Endpoint from = Endpoint::parse(c.address, 32853);
        ASSERT_TRUE(from.valid());
        // The comparison takes in the padding too: "test vector" is 11 bytes and the sample pads
        // it with a space, not a zero. The MAC and the CRC both cover that byte.
        EXPECT_EQ(answer_binding_request(*request, from, kPassword, "test vector"), c.want);
        // Without SOFTWARE, as the host answers: still sound.
        auto plain = answer_binding_request(*request, from, kPassword);
        // No sample exists for this shorter answer, so the reading functions judge it instead of a
        // byte comparison.
        EXPECT_TRUE(stun_integrity_matches(plain, kPassword));
        EXPECT_TRUE(stun_fingerprint_matches(plain));
        auto mapped = stun_mapped_address(plain);
        ASSERT_TRUE(mapped);
        EXPECT_EQ(mapped->port(), from.port());
        // Compared with the address in the sample rather than with `from`, so the IPv4-mapped row
        // also has to yield plain 192.0.2.1.
        EXPECT_EQ(*mapped, *stun_mapped_address(c.want));
    }
}

TEST(Stun, TheSampleResponsesReadBack) {
    EXPECT_TRUE(stun_integrity_matches(kResponse4, kPassword));
    EXPECT_TRUE(stun_fingerprint_matches(kResponse4));
    // Shows that the match depends on the key and not just on the attribute being there.
    EXPECT_FALSE(stun_integrity_matches(kResponse4, "another password"));
    EXPECT_EQ(stun_mapped_address(kResponse4)->text(), "192.0.2.1:32853");
    // An IPv6 address is XORed with the cookie followed by the transaction ID, so this also checks
    // that the reader takes the ID from the message.
    EXPECT_EQ(stun_mapped_address(kResponse6)->text(), "[2001:db8:1234:5678:11:2233:4455:6677]:32853");
}

TEST(Stun, Crc32IsTheStandardOne) {
    // The check value of CRC-32/ISO-HDLC.
    const std::string text = "123456789";
    // This is the plain CRC, before the XOR that FINGERPRINT puts on top of it.
    EXPECT_EQ(stun_crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0xCBF43926u);
}

// Each row changes one thing and names the exact verdict, which also pins the order of the checks.
// A changed priority, transaction or MAC byte breaks the CRC as well, yet wrong_integrity is
// wanted, so integrity has to be reported ahead of the fingerprint. The MAC does not cover
// FINGERPRINT, so changing byte 106 leaves only the CRC wrong. The ufrag "evt" is a prefix of
// "evtj" and fails only if the comparison runs up to the colon.
TEST(Stun, ARequestThatFailsAnyCheckIsDropped) {
    struct Case {
        const char* what;
        std::size_t at;  // byte to change, or npos
        std::string ufrag, password;
        StunVerdict want;
    } cases[] = {
        {"wrong password", std::string::npos, kUfrag, "VOoXazZo0ZxTqFa/ItCaWa", StunVerdict::wrong_integrity},
        {"another host's ufrag", std::string::npos, "evtk", kPassword, StunVerdict::wrong_username},
        {"a longer ufrag that begins alike", std::string::npos, "evt", kPassword, StunVerdict::wrong_username},
        {"priority changed", 44, kUfrag, kPassword, StunVerdict::wrong_integrity},
        {"transaction changed", 9, kUfrag, kPassword, StunVerdict::wrong_integrity},
        {"integrity changed", 82, kUfrag, kPassword, StunVerdict::wrong_integrity},
        {"fingerprint changed", 106, kUfrag, kPassword, StunVerdict::wrong_fingerprint},
        {"a response, not a request", 0, kUfrag, kPassword, StunVerdict::not_stun},
        {"cookie changed", 5, kUfrag, kPassword, StunVerdict::not_stun},
        {"length changed", 3, kUfrag, kPassword, StunVerdict::not_stun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Message m = kRequest;
        // Flipping 0x40 in byte 0 turns type 0x0001 into 0x4001, setting one of the two top bits
        // that STUN keeps zero. Elsewhere the lowest bit flips: at byte 3 the length goes from 88
        // to 89, which no longer agrees with the 108-byte message.
        if (c.at != std::string::npos) m[c.at] ^= (c.at == 0 ? 0x40 : 0x01);
        StunVerdict verdict{};
        EXPECT_FALSE(check_binding_request(m, c.ufrag, c.password, &verdict));
        EXPECT_EQ(verdict, c.want) << stun_verdict_text(verdict);
    }
}

TEST(Stun, EveryTruncationIsDropped) {
    // A cut at any byte, with the header's length kept or made to agree.
    for (std::size_t n = 0; n < kRequest.size(); ++n) {
        SCOPED_TRACE(n);
        Message cut(kRequest.begin(), kRequest.begin() + static_cast<std::ptrdiff_t>(n));
        // The header still claims 88 bytes after itself, more than any cut has left.
        EXPECT_FALSE(check_binding_request(cut, kUfrag, kPassword));
        // Shorter cuts have no whole header to rewrite. With the length made to agree, the cut has
        // to be caught further in: at 100 bytes the message ends right after MESSAGE-INTEGRITY and
        // its MAC still holds, so the absence of FINGERPRINT must be enough to drop it.
        if (n >= kStunHeaderSize) {
            cut[2] = static_cast<std::uint8_t>((n - kStunHeaderSize) >> 8);
            cut[3] = static_cast<std::uint8_t>(n - kStunHeaderSize);
            EXPECT_FALSE(check_binding_request(cut, kUfrag, kPassword));
        }
    }
}

// The length goes from 16 to 240 while only 84 bytes follow the attribute's header. The message's
// own length stays right, so the verdict is not not_stun; the change also breaks the MAC, so the
// attribute bounds have to be checked before the integrity for malformed to come out.
TEST(Stun, AnAttributeThatRunsPastTheEndIsMalformed) {
    Message m = kRequest;
    m[23] = 0xF0;  // SOFTWARE's length, far past the end
    StunVerdict verdict{};
    EXPECT_FALSE(check_binding_request(m, kUfrag, kPassword, &verdict));
    EXPECT_EQ(verdict, StunVerdict::malformed);
}
