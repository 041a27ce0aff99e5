// The host as strangers meet it: floods of checks with the wrong password,
// DTLS hellos from addresses that never passed a check, garbage; the limits
// on browsers; consent that runs out. The host's socket is a list here.
#include "webrtc/host.h"
#include "webrtc/stun.h"

#include "peer.h"

#include <gtest/gtest.h>

#include <random>

using namespace console::webrtc;
using namespace std::chrono_literals;

namespace {

struct Sent {
    Endpoint to;
    Datagram bytes;
};

class HostTest : public ::testing::Test {
protected:
    HostTest()
        : host(Host::Callbacks{
              [this](const Endpoint& to, Bytes d) { sent.push_back({to, Datagram(d.begin(), d.end())}); },
              [this](const Endpoint&) { ++opened; },
              nullptr,
              [this](const Endpoint&) { ++closed; },
              [this](const std::string& line) { log.push_back(line); },
          }) {}

    Endpoint at(int n, std::uint16_t port = 50000) {
        return Endpoint::parse("10.1." + std::to_string(n / 256) + "." + std::to_string(n % 256), port);
    }
    webrtc_test::Bytes check(std::uint32_t seed, const std::string& password) {
        return webrtc_test::binding_request(host.link().ufrag, "brow", password, seed);
    }
    webrtc_test::Bytes good_check(std::uint32_t seed = 1) { return check(seed, host.link().password); }

    std::vector<Sent> sent;
    std::vector<std::string> log;
    int opened = 0, closed = 0;
    // Declared after the lists and counts its callbacks write to, so those are built before the
    // host and outlive it.
    Host host;
    // Tests pass times reckoned from this one to feed and tick, so half a minute goes by without
    // any sleeping.
    Host::Time t0 = Host::Clock::now();
};

}  // namespace

TEST_F(HostTest, TheLinkInfoIsWhatAnIceAgentNeeds) {
    const LinkInfo& link = host.link();
    EXPECT_GE(link.ufrag.size(), 4u);
    EXPECT_GE(link.password.size(), 22u);  // RFC 8839's least
    for (char c : link.ufrag + link.password) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/');
    // 32 bytes as two digits each, with 31 colons between them: 95 characters.
    EXPECT_EQ(link.fingerprint.size(), 32u * 3 - 1);
}

TEST_F(HostTest, ARightCheckIsAnsweredWithTheAddressItCameFrom) {
    for (const char* address : {"10.1.0.1", "fd00::1"}) {
        SCOPED_TRACE(address);
        sent.clear();
        Endpoint from = Endpoint::parse(address, 50001);
        auto request = good_check();
        host.feed(from, request, t0);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].to, from);
        // An answer no longer than its request keeps the host from multiplying traffic towards a
        // forged source address.
        EXPECT_LE(sent[0].bytes.size(), request.size());
        EXPECT_TRUE(stun_integrity_matches(sent[0].bytes, host.link().password));
        EXPECT_TRUE(stun_fingerprint_matches(sent[0].bytes));
        EXPECT_EQ(stun_mapped_address(sent[0].bytes), from);
    }
    // Only the list of sent datagrams is cleared between rounds; the host stays, so both addresses
    // are peers by now.
    EXPECT_EQ(host.counters().peers, 2u);
}

TEST_F(HostTest, StrangersFloodAndNothingGrows) {
    std::mt19937 random(7);
    webrtc_test::DtlsClient client;
    auto hello = client.step();
    ASSERT_EQ(hello.size(), 1u);
    // Three seconds of a flood, 30,000 datagrams from 3,000 addresses.
    for (int i = 0; i < 30000; ++i) {
        Host::Time now = t0 + std::chrono::microseconds(100 * i);
        // 3,000 is a multiple of 4, so an address sends the same kind of datagram throughout,
        // while its port changes from one turn to the next.
        Endpoint from = at(i % 3000, static_cast<std::uint16_t>(1024 + i % 7));
        webrtc_test::Bytes d;
        switch (i % 4) {
        case 0: d = check(static_cast<std::uint32_t>(i), "not the password at all!"); break;
        // The password is right here and the user name is not: the one must not do without the
        // other.
        case 1: d = webrtc_test::binding_request("someoneelse00000", "brow", host.link().password, i); break;
        case 2: d = hello[0]; break;
        default:
            d.resize(1 + random() % 300);
            for (auto& b : d) b = static_cast<std::uint8_t>(random());
            // First bytes 0 to 3 are STUN's range and 20 to 63 are DTLS's, so the garbage gets
            // past the sorting by first byte and tries what lies behind it.
            d[0] = static_cast<std::uint8_t>(random() % 2 ? random() % 4 : 20 + random() % 44);
            break;
        }
        host.feed(from, d, now);
        if (i % 100 == 0) host.tick(now);
    }
    host.tick(t0 + 3s);
    Host::Counters c = host.counters();
    EXPECT_EQ(c.peers, 0u);
    EXPECT_EQ(c.sessions, 0u);
    EXPECT_EQ(c.associations, 0u);
    // A count over the whole process, not this host's own, so it also shows an association that
    // the host has lost track of.
    EXPECT_EQ(SctpAssociation::alive(), 0u);
    EXPECT_EQ(c.answered, 0u);
    // Equal to the number fed: each datagram is counted as dropped, whichever check it fails.
    EXPECT_EQ(c.dropped, 30000u);
    EXPECT_TRUE(sent.empty()) << sent.size() << " datagrams went to strangers";
    // One line a second at most, and the count of the rest is told.
    EXPECT_LE(log.size(), 4u);
    EXPECT_GE(log.size(), 2u);
}

TEST_F(HostTest, DtlsWaitsForACheckFromThatVeryAddress) {
    webrtc_test::DtlsClient client;
    auto hello = client.step();
    Endpoint browser = at(1, 50000);
    host.feed(browser, hello[0], t0);
    EXPECT_TRUE(sent.empty());
    host.feed(browser, good_check(), t0);
    ASSERT_EQ(sent.size(), 1u);
    // Another port of the same machine has not passed a check.
    host.feed(at(1, 50001), hello[0], t0);
    EXPECT_EQ(sent.size(), 1u);
    host.feed(browser, hello[0], t0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_LE(sent[1].bytes.size(), hello[0].size());  // the cookie, no more
    // Neither the hello before the check nor the one from the other port has left a session
    // behind.
    EXPECT_EQ(host.counters().sessions, 1u);
}

TEST_F(HostTest, BrowsersAreLimitedInAllAndPerAddress) {
    // The limit per address leaves the port out: the third port is turned away without an answer,
    // so two peers and two datagrams remain.
    for (std::uint16_t port = 1; port <= 3; ++port) host.feed(at(1, port), good_check(port), t0);
    EXPECT_EQ(host.counters().peers, 2u);
    EXPECT_EQ(sent.size(), 2u);
    // Two peers are in already, so 14 of these 29 addresses fill the 16 places and the rest are
    // refused.
    for (int n = 2; n <= 30; ++n) host.feed(at(n), good_check(static_cast<std::uint32_t>(n)), t0);
    EXPECT_EQ(host.counters().peers, 16u);
    // A peer already in is still answered.
    std::size_t before = sent.size();
    // Both limits are reached for this address, yet they bar only newcomers; its checks must still
    // be answered or its consent would run out.
    host.feed(at(1, 1), good_check(99), t0);
    EXPECT_EQ(sent.size(), before + 1);
}

TEST_F(HostTest, ABrowserWhoseChecksStopIsDroppedAfterThirtySeconds) {
    Endpoint browser = at(1);
    Endpoint quiet = at(2);
    host.feed(browser, good_check(1), t0);
    host.feed(quiet, good_check(2), t0);
    host.tick(t0 + 29s);
    EXPECT_EQ(host.counters().peers, 2u);
    // The thirty seconds count from the time given to feed, here 20 s, so this browser lasts until
    // 50 s: still there at 49, gone at 51. The quiet one, last heard at 0, is gone by 31.
    host.feed(browser, good_check(3), t0 + 20s);
    host.tick(t0 + 31s);
    EXPECT_EQ(host.counters().peers, 1u);
    host.tick(t0 + 49s);
    EXPECT_EQ(host.counters().peers, 1u);
    host.tick(t0 + 51s);
    EXPECT_EQ(host.counters().peers, 0u);
    // Gone means gone: its DTLS is a stranger's again.
    webrtc_test::DtlsClient client;
    std::size_t before = sent.size();
    host.feed(browser, client.step()[0], t0 + 52s);
    EXPECT_EQ(sent.size(), before);
}
