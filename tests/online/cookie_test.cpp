// The host's door: a cookie holds for the address, the Hello and the time
// it was made for, and nothing else; the blocks the handshake carries are
// read strictly; and before an address has proved itself, no answer is
// larger than the Hello it answers, nor more than one per Hello.
#include "online/cookie_jar.h"
#include "online/handshake_blocks.h"
#include "online/protocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <random>

namespace {

using namespace console::online;

constexpr s64 kSecond = 1'000'000'000;

Address v4(const char* text, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u16>(port));
    inet_pton(AF_INET, text, &sa.sin_addr);
    Address a;
    Address::from_system(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, a);
    return a;
}

Address v6(const char* text, int port) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(static_cast<u16>(port));
    inet_pton(AF_INET6, text, &sa.sin6_addr);
    Address a;
    Address::from_system(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, a);
    return a;
}

// A joiner's Hello as the protocol writes it, with the block after it.
std::vector<u8> hello(u32 session, u32 seq, const HelloBlock& block) {
    Packet p;
    p.kind = Kind::Hello;
    p.session = session;
    p.seq = seq;
    p.version = version_field("1.1.0");
    p.video_hz = 60;
    const auto bytes = encode_packet(p);
    return with_block(bytes, block);
}

HelloBlock block_with_key(u8 fill) {
    HelloBlock b;
    b.commitment.fill(fill);
    b.nonce.fill(static_cast<u8>(fill + 1));
    return b;
}

// A clock the test moves.
struct Clock {
    s64 now = 1000 * kSecond;
    NowFn fn() {
        return [this] { return now; };
    }
};

TEST(CookieJar, HoldsForItsAddressItsHelloAndItsTimeOnly) {
    Clock clock;
    CookieJar jar(clock.fn(), 10 * kSecond);
    const Address from = v4("192.0.2.7", 40000);
    const std::vector<u8> h = hello(0x1234, 1, block_with_key(7));
    const Cookie cookie = jar.make(from, h);

    struct Case {
        const char* what;
        Address from;
        std::vector<u8> hello;
        bool holds;
    };
    std::vector<u8> other_flag = h;
    other_flag[other_flag.size() - kBlockSize + 64] = kWithPassword;
    HelloBlock with_cookie = block_with_key(7);
    with_cookie.cookie = cookie;
    const Case cases[] = {
        {"the same", from, h, true},
        {"sent again: another sequence number, the cookie in it", from, hello(0x1234, 9, with_cookie), true},
        {"another port", v4("192.0.2.7", 40001), h, false},
        {"another address", v4("192.0.2.8", 40000), h, false},
        {"the same as IPv6", v6("::ffff:192.0.2.7", 40000), h, true},  // one peer, one address
        {"an IPv6 address", v6("2001:db8::7", 40000), h, false},
        {"another session", from, hello(0x1235, 1, block_with_key(7)), false},
        {"another key", from, hello(0x1234, 1, block_with_key(8)), false},
        {"another flag", from, other_flag, false},
    };
    for (const Case& c : cases) EXPECT_EQ(jar.check(c.from, c.hello, cookie), c.holds) << c.what;

    // Another host's jar (or this one's, run again) made its own secret.
    CookieJar other(clock.fn(), 10 * kSecond);
    EXPECT_FALSE(other.check(from, h, cookie));
    Cookie changed = cookie;
    changed[15] ^= 1;
    EXPECT_FALSE(jar.check(from, h, changed));
}

TEST(CookieJar, HoldsForOneToTwoPeriods) {
    const struct {
        const char* what;
        s64 made_at, checked_at;  // seconds
        bool holds;
    } cases[] = {
        {"at once", 1000, 1000, true},
        {"later in its slot", 1000, 1009, true},
        {"in the next slot", 1009, 1010, true},
        {"at the end of the next slot", 1000, 1019, true},
        {"two slots on", 1009, 1020, false},
        {"much later", 1000, 5000, false},
        {"the clock went back", 1010, 1000, false},
    };
    for (const auto& c : cases) {
        Clock clock;
        CookieJar jar(clock.fn(), 10 * kSecond);
        const Address from = v6("2001:db8::1", 47474);
        const std::vector<u8> h = hello(99, 1, block_with_key(1));
        clock.now = c.made_at * kSecond;
        const Cookie cookie = jar.make(from, h);
        // Cookies made for others meanwhile do not keep a slot alive.
        for (s64 t = c.made_at; t < c.checked_at && t < c.made_at + 30; t += 3) {
            clock.now = t * kSecond;
            jar.make(v4("198.51.100.1", 1), h);
        }
        clock.now = c.checked_at * kSecond;
        EXPECT_EQ(jar.check(from, h, cookie), c.holds) << c.what;
    }
}

TEST(HandshakeBlocks, ReadStrictly) {
    HelloBlock b = block_with_key(3);
    b.cookie.fill(4);
    b.password = true;
    const std::vector<u8> h = hello(5, 6, b);
    const auto read = read_hello_block(h);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->commitment, b.commitment);
    EXPECT_EQ(read->nonce, b.nonce);
    EXPECT_EQ(read->cookie, b.cookie);
    EXPECT_TRUE(read->password);
    EXPECT_EQ(packet_part(h).size(), kPacketSize);

    WelcomeBlock w;
    w.share.fill(9);
    w.host_key.fill(10);
    w.signature.fill(11);
    const auto welcome = with_block(encode_packet(Packet{}), w);
    ASSERT_EQ(welcome.size(), h.size()) << "a Welcome is no larger than the Hello it answers";
    const auto read_w = read_welcome_block(welcome);
    ASSERT_TRUE(read_w);
    EXPECT_EQ(read_w->share, w.share);
    EXPECT_EQ(read_w->host_key, w.host_key);
    EXPECT_EQ(read_w->signature, w.signature);
    EXPECT_FALSE(read_w->password);

    RevealBlock r;
    r.share.fill(12);
    r.proof.fill(13);
    const auto reveal = with_block(encode_packet(Packet{}), r);
    const auto read_r = read_reveal_block(reveal);
    ASSERT_TRUE(read_r);
    EXPECT_EQ(read_r->share, r.share);
    EXPECT_EQ(read_r->proof, r.proof);
    std::vector<u8> reveal_changed = reveal;
    reveal_changed.back() = 1;
    EXPECT_FALSE(read_reveal_block(reveal_changed)) << "a reserved byte of a Reveal";

    const size_t block = h.size() - kBlockSize;
    const struct {
        const char* what;
        size_t at;
        u8 value;
        bool hello, welcome;  // what the change spoils
    } bad[] = {
        {"an unknown flag", block + 64, 0x02, true, true},
        {"a reserved byte", block + 65, 1, true, true},
        {"the last reserved byte of a Welcome", block + 71, 0x80, true, true},
        {"the last byte", h.size() - 1, 0x80, true, false},  // a Welcome's signature
    };
    for (const auto& c : bad) {
        std::vector<u8> hello_changed = h, welcome_changed = welcome;
        hello_changed[c.at] = c.value;
        welcome_changed[c.at] = c.value;
        EXPECT_EQ(!read_hello_block(hello_changed), c.hello) << c.what;
        EXPECT_EQ(!read_welcome_block(welcome_changed), c.welcome) << c.what;
    }
    for (size_t size : {size_t{0}, size_t{16}, kBlockSize, kBlockSize + 15})
        EXPECT_FALSE(read_hello_block(std::span<const u8>(h.data(), size))) << size;

    // A Retry: for its session only, with a cookie that is not all zeros.
    Cookie cookie;
    cookie.fill(0xC0);
    const std::vector<u8> retry = make_retry(h, cookie);
    ASSERT_EQ(retry.size(), kRetrySize);
    EXPECT_EQ(read_retry(retry, 5), cookie);
    EXPECT_FALSE(read_retry(retry, 6));
    EXPECT_FALSE(read_retry(make_retry(h, Cookie{}), 5));
    for (size_t at = 0; at < 16; ++at) {
        if (at >= 12) continue;  // the sequence number, echoed as it came
        std::vector<u8> changed = retry;
        changed[at] ^= 0x10;
        EXPECT_FALSE(read_retry(changed, 5)) << "header byte " << at;
    }
    std::vector<u8> longer = retry;
    longer.push_back(0);
    EXPECT_FALSE(read_retry(longer, 5));
}

// A stranger with forged source addresses sends Hellos of every kind: first
// ones, ones with made-up cookies, ones with cookies made for others, cut
// and padded ones. The host answers at most once per Hello, never with more
// bytes than it got, and lets none of them in.
TEST(Gate, AmplifiesNothingAndLetsNoStrangerIn) {
    Clock clock;
    CookieJar jar(clock.fn());
    Gate gate(jar);
    std::mt19937 random(19);
    const Address victim = v4("203.0.113.9", 53);
    u64 in_bytes = 0, out_bytes = 0, in_datagrams = 0, out_datagrams = 0;

    // A cookie the victim's address would get, and one for another address.
    const std::vector<u8> base = hello(0x77, 1, block_with_key(1));
    const Cookie victims = jar.make(victim, base);
    const Cookie elsewhere = jar.make(v4("203.0.113.10", 53), base);

    for (int i = 0; i < 20000; ++i) {
        HelloBlock b = block_with_key(static_cast<u8>(random()));
        switch (i % 4) {
        case 0: break;  // a first Hello
        case 1: for (u8& x : b.cookie) x = static_cast<u8>(random()); break;
        case 2: b.cookie = elsewhere; break;
        case 3: b.cookie = victims; break;  // right address, another Hello
        }
        std::vector<u8> h = hello(static_cast<u32>(random() | 1), static_cast<u32>(i), b);
        if (i % 7 == 0) h.resize(h.size() + random() % 900, 0);  // padded: the block is then zeros at the end
        if (i % 11 == 0) h.resize(random() % h.size());
        const Address from = i % 3 ? victim : v6("2001:db8::bad", static_cast<int>(random() % 65535) + 1);
        const Gate::Answer a = gate.answer(from, h);
        ++in_datagrams;
        in_bytes += h.size();
        EXPECT_NE(a.what, Gate::Answer::Proved) << i;
        if (a.what == Gate::Answer::Retry) {
            ++out_datagrams;
            out_bytes += a.reply.size();
            ASSERT_LE(a.reply.size(), h.size()) << i;
        } else {
            EXPECT_TRUE(a.reply.empty());
        }
    }
    const double byte_ratio = static_cast<double>(out_bytes) / static_cast<double>(in_bytes);
    const double datagram_ratio = static_cast<double>(out_datagrams) / static_cast<double>(in_datagrams);
    std::printf("Gate under a flood of forged Hellos: %llu datagrams, %llu bytes in; %llu, %llu out: "
                "%.3f in bytes, %.3f in datagrams\n",
                static_cast<unsigned long long>(in_datagrams), static_cast<unsigned long long>(in_bytes),
                static_cast<unsigned long long>(out_datagrams), static_cast<unsigned long long>(out_bytes),
                byte_ratio, datagram_ratio);
    EXPECT_LE(byte_ratio, 1.0);
    EXPECT_LE(datagram_ratio, 1.0);
    EXPECT_EQ(gate.counters().proved, 0u);
    EXPECT_GT(gate.counters().retries, 10000u);
    EXPECT_EQ(gate.counters().bytes_out, out_bytes);
}

TEST(Gate, ARealJoinerGetsInOnItsSecondHello) {
    Clock clock;
    CookieJar jar(clock.fn());
    Gate gate(jar);
    const Address joiner = v6("2001:db8::1", 50000);
    HelloBlock b = block_with_key(5);
    b.password = true;
    const std::vector<u8> first = hello(42, 1, b);
    const Gate::Answer retry = gate.answer(joiner, first);
    ASSERT_EQ(retry.what, Gate::Answer::Retry);
    EXPECT_LT(retry.reply.size(), first.size());

    const auto cookie = read_retry(retry.reply, 42);
    ASSERT_TRUE(cookie);
    b.cookie = *cookie;
    clock.now += 3 * kSecond;  // a while later, within the cookie's life
    const Gate::Answer in = gate.answer(joiner, hello(42, 2, b));
    ASSERT_EQ(in.what, Gate::Answer::Proved);
    EXPECT_EQ(in.block.commitment, b.commitment);
    EXPECT_TRUE(in.block.password);

    // The same cookie from another port is a stranger's, answered afresh.
    EXPECT_EQ(gate.answer(v6("2001:db8::1", 50001), hello(42, 2, b)).what, Gate::Answer::Retry);
    // A cookie too old: answered with a fresh one, not let in.
    clock.now += 60 * kSecond;
    const Gate::Answer late = gate.answer(joiner, hello(42, 3, b));
    EXPECT_EQ(late.what, Gate::Answer::Retry);
    EXPECT_EQ(gate.counters().bad_cookies, 2u);
}

}  // namespace
