// Two associations of ours, wired back to back as if each were the other's
// DTLS session: the host's side takes only a channel that asks to be
// unordered with no retransmissions, acknowledges it as RFC 8832 says, and
// then carries binary messages both ways. usrsctp's threads run here too,
// which the ThreadSanitizer build checks.
#include "webrtc/dcep.h"
#include "webrtc/sctp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace console::webrtc;
using Kind = SctpAssociation::Event::Kind;

namespace {

class SctpPair : public ::testing::Test {
protected:
    // Moves packets both ways until a quiet spell, at most two seconds.
    void pump() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int quiet = 0;
        while (quiet < 5 && std::chrono::steady_clock::now() < until) {
            bool moved = false;
            for (auto& p : browser.take_packets()) moved = true, host.feed(p);
            for (auto& p : host.take_packets()) {
                moved = true;
                largest_from_host = std::max(largest_from_host, p.size());
                browser.feed(p);
            }
            for (auto& e : host.take_events()) host_events.push_back(std::move(e));
            for (auto& e : browser.take_events()) browser_events.push_back(std::move(e));
            quiet = moved ? 0 : quiet + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    static std::vector<std::uint8_t> open(std::uint8_t type, std::uint32_t reliability) {
        DcepOpen o;
        o.channel_type = type;
        o.reliability = reliability;
        o.label = "tarv";
        return encode_dcep_open(o);
    }
    // The DATA chunks of SCTP packets (RFC 9260, 3.3.1): after the 12-byte
    // common header, chunks of type 0 whose flags hold U (0x04, unordered)
    // and whose PPID is at byte 12 of the chunk.
    struct Chunk {
        bool unordered;
        std::uint16_t stream;
        std::uint32_t ppid;
    };
    static std::vector<Chunk> data_chunks(const std::vector<Datagram>& packets) {
        std::vector<Chunk> out;
        for (const auto& p : packets) {
            std::size_t at = 12;
            while (at + 4 <= p.size()) {
                std::size_t length = static_cast<std::size_t>(p[at + 2] << 8 | p[at + 3]);
                if (length < 4 || at + length > p.size()) break;
                if (p[at] == 0 && length >= 16)
                    out.push_back({(p[at + 1] & 0x04) != 0, static_cast<std::uint16_t>(p[at + 8] << 8 | p[at + 9]),
                                   static_cast<std::uint32_t>(p[at + 12]) << 24 | static_cast<std::uint32_t>(p[at + 13]) << 16 |
                                       static_cast<std::uint32_t>(p[at + 14]) << 8 | p[at + 15]});
                at += (length + 3) & ~std::size_t{3};
            }
        }
        return out;
    }
    int count(const std::vector<SctpAssociation::Event>& events, Kind kind) {
        int n = 0;
        for (const auto& e : events) n += e.kind == kind ? 1 : 0;
        return n;
    }

    SctpAssociation host, browser;
    std::vector<SctpAssociation::Event> host_events, browser_events;
    std::size_t largest_from_host = 0;
};

}  // namespace

TEST_F(SctpPair, OnlyAnUnorderedChannelWithoutRetransmitsOpens) {
    pump();  // the associations come up
    struct Case {
        std::uint16_t stream;
        std::uint8_t type;
        std::uint32_t reliability;
        bool opens;
    } cases[] = {
        {0, kChannelReliable, 0, false},
        {2, kChannelReliable | kChannelUnorderedBit, 0, false},
        {4, kChannelPartialRetransmit | kChannelUnorderedBit, 3, false},
        {6, kChannelPartialRetransmit, 0, false},
        {8, kChannelPartialRetransmit | kChannelUnorderedBit, 0, true},
        {10, kChannelPartialRetransmit | kChannelUnorderedBit, 0, false},  // one channel is all a browser gets
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        host_events.clear();
        host.on_message(c.stream, kPpidControl, open(c.type, c.reliability));
        for (auto& e : host.take_events()) host_events.push_back(std::move(e));
        EXPECT_EQ(count(host_events, Kind::opened), c.opens ? 1 : 0);
    }
    EXPECT_TRUE(host.opened());
}

TEST_F(SctpPair, TheChannelCarriesMessagesBothWays) {
    pump();
    host.on_message(8, kPpidControl, open(kChannelPartialRetransmit | kChannelUnorderedBit, 0));
    // The acknowledgement: ordered, on the channel's stream, PPID 50, one byte.
    auto ack_packets = host.take_packets();
    for (auto& p : ack_packets) browser.feed(p);
    auto ack = data_chunks(ack_packets);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_FALSE(ack[0].unordered);
    EXPECT_EQ(ack[0].stream, 8);
    EXPECT_EQ(ack[0].ppid, kPpidControl);
    // The browser's side of the same channel, so that it takes the messages.
    browser.on_message(8, kPpidControl, open(kChannelPartialRetransmit | kChannelUnorderedBit, 0));
    pump();
    ASSERT_TRUE(host.opened());
    ASSERT_TRUE(browser.opened());
    std::vector<std::uint8_t> message(72);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(host.send(message));
    // On the wire: one DATA chunk, unordered, on the channel's stream, binary.
    auto packets = host.take_packets();
    auto chunks = data_chunks(packets);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_TRUE(chunks[0].unordered);
    EXPECT_EQ(chunks[0].stream, 8);
    EXPECT_EQ(chunks[0].ppid, kPpidBinary);
    for (auto& p : packets) browser.feed(p);
    ASSERT_TRUE(browser.send(message));
    pump();
    ASSERT_EQ(count(browser_events, Kind::message), 1);
    ASSERT_EQ(count(host_events, Kind::message), 1);
    for (const auto& e : browser_events) {
        if (e.kind == Kind::message) {
            EXPECT_EQ(e.bytes, message);
        }
    }
    // An empty message cannot travel (it would need its own PPID).
    EXPECT_FALSE(host.send({}));
}

TEST_F(SctpPair, ALargeMessageGoesInPacketsThatFitEveryPath) {
    pump();
    host.on_message(8, kPpidControl, open(kChannelPartialRetransmit | kChannelUnorderedBit, 0));
    browser.on_message(8, kPpidControl, open(kChannelPartialRetransmit | kChannelUnorderedBit, 0));
    pump();
    ASSERT_TRUE(host.opened());
    std::vector<std::uint8_t> message(5000, 0x5A);
    largest_from_host = 0;
    ASSERT_TRUE(host.send(message));
    pump();
    // IPv6's least MTU leaves 1,232 bytes of UDP; a DTLS record of AES-GCM
    // adds 37 to the packet. A message this large fills some packets whole.
    EXPECT_LE(largest_from_host + 37, 1232u);
    EXPECT_GT(largest_from_host, 1000u);
    ASSERT_EQ(count(browser_events, Kind::message), 1);
    for (const auto& e : browser_events) {
        if (e.kind == Kind::message) {
            EXPECT_EQ(e.bytes, message);
        }
    }
}

TEST_F(SctpPair, NothingIsSentBeforeTheChannelOpens) {
    pump();
    std::vector<std::uint8_t> message(8, 1);
    EXPECT_FALSE(host.send(message));
    // A message on a stream that is no channel is not the game's.
    host.on_message(3, kPpidBinary, message);
    EXPECT_EQ(count(host.take_events(), Kind::message), 0);
}
