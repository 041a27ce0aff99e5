// DATA_CHANNEL_OPEN and DATA_CHANNEL_ACK against RFC 8832's layout (5.1,
// 5.2), written out by hand: type, channel type, priority, reliability
// parameter, label length, protocol length, label, protocol.
#include "webrtc/dcep.h"

#include <gtest/gtest.h>

#include <vector>

using namespace console::webrtc;
using Message = std::vector<std::uint8_t>;

TEST(Dcep, OpenHasTheRfcLayout) {
    DcepOpen open;
    open.channel_type = 0x81;  // DATA_CHANNEL_PARTIAL_RELIABLE_REXMIT_UNORDERED
    open.priority = 0x0100;
    open.reliability = 0;
    open.label = "tarv";
    open.protocol = "x";
    // Numbers go high byte first: priority 0x0100 is 01 00, then come four bytes of reliability
    // and the lengths 00 04 and 00 01. The two strings follow the 12-byte header back to back,
    // with no terminator or padding.
    const Message want = {0x03, 0x81, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 't', 'a', 'r', 'v', 'x'};
    EXPECT_EQ(encode_dcep_open(open), want);
    // Parses the handwritten bytes, not the encoder's output, so the same mistake on both sides
    // cannot cancel out.
    auto back = parse_dcep_open(want);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->channel_type, 0x81);
    EXPECT_EQ(back->priority, 0x0100);
    EXPECT_EQ(back->label, "tarv");
    EXPECT_EQ(back->protocol, "x");
}

TEST(Dcep, AckIsOneByte) { EXPECT_EQ(encode_dcep_ack(), Message{0x02}); }

TEST(Dcep, OnlyUnorderedWithoutRetransmitsIsTaken) {
    struct Case {
        std::uint8_t type;
        std::uint32_t reliability;
        bool taken;
    } cases[] = {
        {0x81, 0, true},       // unordered, no retransmissions
        {0x81, 1, false},      // one retransmission
        {0x01, 0, false},      // ordered
        {0x80, 0, false},      // reliable unordered
        {0x00, 0, false},      // reliable
        {0x82, 0, false},      // timed, unordered
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        // Only the low byte of the four-byte reliability is filled, so a case's value has to stay
        // below 256.
        Message m = {0x03, c.type, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(c.reliability), 0, 0, 0, 0};
        auto open = parse_dcep_open(m);
        // Every case parses, even those not taken: the reliability rule is a separate question to
        // ask of the parsed message.
        ASSERT_TRUE(open);
        EXPECT_EQ(open->unordered_without_retransmits(), c.taken);
    }
}

TEST(Dcep, BrokenOpensAreRefused) {
    struct Case {
        const char* what;
        Message m;
    } cases[] = {
        {"empty", {}},
        {"an ACK", {0x02}},
        {"header cut short", {0x03, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"label past the end", {0x03, 0x81, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 't', 'a', 'r', 'v'}},
        {"protocol past the end", {0x03, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"unknown channel type", {0x03, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // The cut messages miss by a single byte: 11 bytes of a 12-byte header, a label of 5 where 4
    // follow, a protocol of 1 where none does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parse_dcep_open(c.m));
    }
}
