// The DTLS server: the fingerprint's text, a certificate of its own per
// run, the cookie exchange before any handshake, and a whole handshake with
// OpenSSL's client, whose view of the certificate must match the
// fingerprint the link carries.
#include "webrtc/dtls.h"

#include "peer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <thread>

using namespace console::webrtc;

namespace {

constexpr std::uint8_t kHandshake = 22;
constexpr std::uint8_t kHelloVerifyRequest = 3;
constexpr std::uint8_t kServerHello = 2;
constexpr std::size_t kRecordHeader = 13;

// "XX:" 31 times and "XX", upper case hexadecimal.
bool is_sha256_text(const std::string& t) {
    if (t.size() != 32 * 3 - 1) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        bool ok = i % 3 == 2 ? t[i] == ':' : (std::isdigit(static_cast<unsigned char>(t[i])) || (t[i] >= 'A' && t[i] <= 'F'));
        if (!ok) return false;
    }
    return true;
}

// The handshake type of the first record of a datagram, or -1.
int first_handshake(const Datagram& d) {
    if (d.size() <= kRecordHeader || d[0] != kHandshake) return -1;
    return d[kRecordHeader];
}

}  // namespace

TEST(Dtls, FingerprintTextIsSdps) {
    struct Case {
        std::vector<std::uint8_t> digest;
        const char* text;
    } cases[] = {{{}, ""}, {{0x00}, "00"}, {{0x0a, 0xff, 0x10}, "0A:FF:10"}};
    for (const auto& c : cases) EXPECT_EQ(fingerprint_text(c.digest), c.text);
}

TEST(Dtls, EachRunHasACertificateOfItsOwn) {
    DtlsContext a, b;
    EXPECT_TRUE(is_sha256_text(a.fingerprint())) << a.fingerprint();
    EXPECT_NE(a.fingerprint(), b.fingerprint());
}

TEST(Dtls, AHelloGetsACookieFirstAndTheHandshakeEndsWithTheLinksFingerprint) {
    DtlsContext context;
    Endpoint browser = Endpoint::parse("10.0.0.2", 40000);
    DtlsSession session(context, browser);
    webrtc_test::DtlsClient client;

    auto hello = client.step();
    ASSERT_EQ(hello.size(), 1u);
    session.feed(hello[0]);
    auto verify = session.take_datagrams();
    ASSERT_EQ(verify.size(), 1u);
    EXPECT_EQ(first_handshake(verify[0]), kHelloVerifyRequest);
    EXPECT_LE(verify[0].size(), hello[0].size());
    EXPECT_FALSE(session.established());

    // The hello with the cookie, then the rest; bounded in rounds.
    auto to_server = client.step(verify[0]);
    bool saw_server_hello = false;
    for (int round = 0; round < 10 && !(session.established() && client.done()); ++round) {
        std::vector<Datagram> to_client;
        for (auto& d : to_server) {
            session.feed(d);
            for (auto& out : session.take_datagrams()) {
                saw_server_hello = saw_server_hello || first_handshake(out) == kServerHello;
                to_client.push_back(out);
            }
        }
        to_server.clear();
        for (auto& d : to_client)
            for (auto& out : client.step(d)) to_server.push_back(out);
    }
    ASSERT_TRUE(session.established());
    ASSERT_TRUE(client.done());
    EXPECT_TRUE(saw_server_hello);
    EXPECT_EQ(client.server_fingerprint(), context.fingerprint());

    const std::vector<std::uint8_t> message = {'s', 'c', 't', 'p'};
    for (auto& d : client.write(message)) session.feed(d);
    auto received = session.take_received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], message);
}

TEST(Dtls, ACookieServesOnlyTheAddressItWasGivenTo) {
    DtlsContext context;
    DtlsSession first(context, Endpoint::parse("10.0.0.2", 40000));
    webrtc_test::DtlsClient client;
    auto hello = client.step();
    first.feed(hello[0]);
    auto verify = first.take_datagrams();
    ASSERT_EQ(verify.size(), 1u);
    auto with_cookie = client.step(verify[0]);
    ASSERT_EQ(with_cookie.size(), 1u);

    // The same hello, cookie and all, from another address: refused, and
    // no step of the handshake is taken.
    DtlsSession other(context, Endpoint::parse("10.0.0.3", 40000));
    other.feed(with_cookie[0]);
    for (const auto& d : other.take_datagrams()) EXPECT_NE(first_handshake(d), kServerHello);
    EXPECT_FALSE(other.established());
    // And from the right one: the handshake goes on.
    first.feed(with_cookie[0]);
    auto flight = first.take_datagrams();
    ASSERT_FALSE(flight.empty());
    EXPECT_EQ(first_handshake(flight[0]), kServerHello);
}

TEST(Dtls, ALostFlightIsSentAgainWhenItsTimerRunsOut) {
    DtlsContext context;
    DtlsSession session(context, Endpoint::parse("10.0.0.2", 40000));
    webrtc_test::DtlsClient client;
    session.feed(client.step()[0]);
    auto verify = session.take_datagrams();
    ASSERT_EQ(verify.size(), 1u);
    session.feed(client.step(verify[0])[0]);
    auto flight = session.take_datagrams();  // lost on the way
    ASSERT_FALSE(flight.empty());
    ASSERT_EQ(first_handshake(flight[0]), kServerHello);
    session.tick();
    EXPECT_TRUE(session.take_datagrams().empty()) << "sent again before its time";
    // OpenSSL's first retransmit timer is a second, on its own clock; a
    // tick after it has run out sends the flight again, and nothing else
    // would. Polled for at most three seconds.
    std::vector<Datagram> again;
    for (int i = 0; i < 30 && again.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        session.tick();
        again = session.take_datagrams();
    }
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(first_handshake(again[0]), kServerHello);
}
