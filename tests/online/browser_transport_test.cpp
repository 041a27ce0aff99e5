// The host's port as browsers and desktops share it: what is STUN or DTLS
// goes to the browsers' host, the rest comes out as the socket gave it; a
// browser's channel is a peer of its own, never the datagrams of its UDP
// address; waits keep every datagram, in order, and a flood costs a bounded
// queue. The socket is a list here; the channel's whole way is the live
// test's (browser_live_netns.py).
#include "online/browser_transport.h"
#include "webrtc/host.h"
#include "webrtc/stun.h"

#include "peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using namespace console;
using namespace console::online;

Address v4(const char* text, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u16>(port));
    inet_pton(AF_INET, text, &sa.sin_addr);
    Address a;
    Address::from_system(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, a);
    return a;
}

struct Datagram {
    Address peer;
    std::vector<u8> bytes;
};

class ListSocket final : public Transport {
public:
    bool send(const Address& to, const u8* data, size_t size) override {
        sent.push_back({to, std::vector<u8>(data, data + size)});
        return true;
    }
    long receive(u8* data, size_t capacity, Address& from) override {
        if (incoming.empty()) return -1;
        const Datagram d = incoming.front();
        incoming.pop_front();
        from = d.peer;
        std::copy_n(d.bytes.begin(), std::min(capacity, d.bytes.size()), data);
        return static_cast<long>(d.bytes.size());
    }
    bool wait_readable(int) override { return !incoming.empty(); }
    void arrive(const Address& from, std::vector<u8> bytes) { incoming.push_back({from, std::move(bytes)}); }

    std::deque<Datagram> incoming;
    std::vector<Datagram> sent;
};

class BrowserTransportTest : public ::testing::Test {
protected:
    BrowserTransportTest() : transport(socket, [this](const std::string& line) { log.push_back(line); }) {}

    // Everything the transport returns now, by receive alone.
    std::vector<Datagram> read_all() {
        std::vector<Datagram> out;
        u8 buf[2048];
        Address from;
        for (long n; (n = transport.receive(buf, sizeof buf, from)) >= 0;)
            out.push_back({from, std::vector<u8>(buf, buf + std::min<long>(n, sizeof buf))});
        return out;
    }

    ListSocket socket;
    std::vector<std::string> log;
    BrowserTransport transport;
    const Address desktop = v4("10.1.0.7", 47000);
};

TEST_F(BrowserTransportTest, TheFirstByteSaysWhoseADatagramIs) {
    // RFC 7983: 0-3 STUN, 20-63 DTLS are the browsers' host's; ours begin
    // with 0x54, and whatever else comes is the listener's to refuse.
    const struct {
        u8 first;
        bool browsers;
    } cases[] = {{0, true},    {1, true},    {3, true},    {4, false},   {19, false},  {20, true},
                 {22, true},   {63, true},   {64, false},  {0x54, false}, {0x80, false}, {255, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.first));
        socket.arrive(desktop, {c.first, 1, 2, 3, 4, 5, 6, 7});
        const std::vector<Datagram> got = read_all();
        if (c.browsers) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].peer, desktop);
            EXPECT_FALSE(got[0].peer.channel());
            EXPECT_EQ(got[0].bytes, (std::vector<u8>{c.first, 1, 2, 3, 4, 5, 6, 7}));
        }
        // A stranger's STUN or DTLS gets no answer at all.
        EXPECT_TRUE(socket.sent.empty());
    }
    EXPECT_EQ(transport.counters().to_browsers, 6u);
}

TEST_F(BrowserTransportTest, ABrowsersRightCheckIsAnsweredOnTheSocket) {
    const webrtc::LinkInfo& link = transport.link();
    const webrtc_test::Bytes right = webrtc_test::binding_request(link.ufrag, "brow", link.password, 1);
    const webrtc_test::Bytes wrong = webrtc_test::binding_request(link.ufrag, "brow", link.password + "x", 2);
    socket.arrive(desktop, std::vector<u8>(wrong.begin(), wrong.end()));
    socket.arrive(desktop, std::vector<u8>(right.begin(), right.end()));
    socket.arrive(desktop, {0x54, 9});
    const std::vector<Datagram> got = read_all();
    ASSERT_EQ(got.size(), 1u);  // ours, after the two checks
    EXPECT_EQ(got[0].bytes, (std::vector<u8>{0x54, 9}));
    ASSERT_EQ(socket.sent.size(), 1u);  // the right check's answer only
    EXPECT_EQ(socket.sent[0].peer, desktop);
    EXPECT_TRUE(webrtc::stun_integrity_matches(socket.sent[0].bytes, link.password));
}

TEST_F(BrowserTransportTest, ABrowsersChannelIsNeverItsAddressesDatagrams) {
    const Address browser = desktop.through_channel();
    EXPECT_TRUE(browser.channel());
    EXPECT_FALSE(browser == desktop);
    EXPECT_NE(browser.identity(), desktop.identity());
    EXPECT_TRUE(browser.same_host(desktop));  // budgets count one machine once
    EXPECT_EQ(browser.text(), "10.1.0.7:47000 (browser)");
    EXPECT_EQ(browser.port(), desktop.port());
    // Sent to the browser, a datagram goes on its channel or nowhere: never
    // to the socket, where anyone at that address would read it in clear.
    const u8 packet[] = {0x54, 1, 2, 3};
    EXPECT_FALSE(transport.send(browser, packet, sizeof packet));
    EXPECT_TRUE(socket.sent.empty());
    EXPECT_EQ(transport.counters().unsent, 1u);
    // Sent to the address, it goes to the socket as it is.
    EXPECT_TRUE(transport.send(desktop, packet, sizeof packet));
    ASSERT_EQ(socket.sent.size(), 1u);
    EXPECT_EQ(socket.sent[0].peer, desktop);
    EXPECT_FALSE(socket.sent[0].peer.channel());
    EXPECT_EQ(socket.sent[0].bytes, std::vector<u8>(packet, packet + sizeof packet));
}

TEST_F(BrowserTransportTest, AWaitKeepsEveryDatagramInOrder) {
    EXPECT_FALSE(transport.wait_readable(0));
    const Address other = v4("10.1.0.8", 47001);
    socket.arrive(desktop, {0x54, 1});
    socket.arrive(other, {0x00, 0x01, 0, 0});  // a stranger's STUN: taken, unanswered
    socket.arrive(other, {0x54, 2});
    socket.arrive(desktop, std::vector<u8>(1600, 0x54));  // longer than the reader takes
    EXPECT_TRUE(transport.wait_readable(10));
    EXPECT_TRUE(socket.incoming.empty());  // the wait read them all, for a browser's might be among them
    std::vector<Datagram> got;
    u8 buf[1500];
    Address from;
    long n;
    std::vector<long> sizes;
    while ((n = transport.receive(buf, sizeof buf, from)) >= 0) {
        sizes.push_back(n);
        got.push_back({from, std::vector<u8>(buf, buf + std::min<long>(n, 2))});
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].peer, desktop);
    EXPECT_EQ(got[0].bytes, (std::vector<u8>{0x54, 1}));
    EXPECT_EQ(got[1].peer, other);
    EXPECT_EQ(got[1].bytes, (std::vector<u8>{0x54, 2}));
    // Cut to the reader's buffer, told with its whole size, as the socket does.
    EXPECT_EQ(sizes, (std::vector<long>{2, 2, 1600}));
    EXPECT_FALSE(transport.wait_readable(0));
}

TEST_F(BrowserTransportTest, AFloodCostsABoundedQueueAndAWaitEnds) {
    const size_t flood = BrowserTransport::kReadsPerWait * 3;
    for (size_t i = 0; i < flood; ++i) socket.arrive(desktop, {0x54, static_cast<u8>(i >> 8), static_cast<u8>(i)});
    EXPECT_TRUE(transport.wait_readable(50));
    // One wait read no more than its share, and kept no more than the queue holds.
    EXPECT_EQ(socket.incoming.size(), flood - BrowserTransport::kReadsPerWait);
    EXPECT_EQ(transport.counters().crowded, BrowserTransport::kReadsPerWait - BrowserTransport::kMostWaiting);
    const std::vector<Datagram> got = read_all();
    // The queue's first, then the socket's, in the order they came.
    ASSERT_EQ(got.size(), BrowserTransport::kMostWaiting + flood - BrowserTransport::kReadsPerWait);
    const auto index = [&](size_t at) { return size_t{got[at].bytes[1]} << 8 | got[at].bytes[2]; };
    EXPECT_EQ(index(0), 0u);
    EXPECT_EQ(index(BrowserTransport::kMostWaiting - 1), BrowserTransport::kMostWaiting - 1);
    EXPECT_EQ(index(BrowserTransport::kMostWaiting), size_t{BrowserTransport::kReadsPerWait});
    EXPECT_EQ(index(got.size() - 1), flood - 1);
}

TEST_F(BrowserTransportTest, AFloodOfChecksEndsAWaitInTime) {
    // Only the browsers' datagrams, and none of them ours: the wait gives
    // up after its share of reads, not when the flood ends.
    const webrtc::LinkInfo& link = transport.link();
    for (int i = 0; i < BrowserTransport::kReadsPerWait * 2; ++i) {
        const webrtc_test::Bytes b = webrtc_test::binding_request(link.ufrag, "brow", "wrong-password-x", static_cast<u32>(i));
        socket.arrive(desktop, std::vector<u8>(b.begin(), b.end()));
    }
    EXPECT_FALSE(transport.wait_readable(1000));
    EXPECT_EQ(socket.incoming.size(), static_cast<size_t>(BrowserTransport::kReadsPerWait));
    EXPECT_TRUE(socket.sent.empty());
}

}  // namespace
