// The session's keys and sealed packets: both sides agree on keys only
// when nothing on the way changed the handshake and both gave the same
// password; a sealed packet opens once, on the other side only, and a
// forged, changed or replayed one is dropped, counted, and moves nothing.
#include "online/keys.h"
#include "online/protocol.h"
#include "online/secure_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace console::online;

std::vector<u8> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The two sides of one handshake.
struct Pair {
    KeyPair host_keys = KeyPair::generate(), joiner_keys = KeyPair::generate();
    Transcript transcript = transcript_of(bytes_of("a hello"), bytes_of("a welcome"));
    SessionKeys host, joiner;
    bool host_ok = false, joiner_ok = false;

    Pair(const std::string& host_password = "", const std::string& joiner_password = "") {
        host_ok = derive_keys(Role::Host, host_keys, joiner_keys.public_key(), transcript, host_password,
                              cheapest_password_cost(), host);
        joiner_ok = derive_keys(Role::Joiner, joiner_keys, host_keys.public_key(), transcript, joiner_password,
                                cheapest_password_cost(), joiner);
    }
    bool agree() const {
        return host_ok && joiner_ok && host.send.bytes == joiner.receive.bytes &&
               host.receive.bytes == joiner.send.bytes && host.proof.bytes == joiner.proof.bytes;
    }
};

TEST(SessionKeys, AgreeOnlyOnTheSameHandshakeAndPassword) {
    ASSERT_TRUE(crypto_ready());
    struct Case {
        const char* what;
        std::string host_password, joiner_password;
        bool agree;
    };
    const Case cases[] = {
        {"no password", "", "", true},
        {"the same password", "swordfish", "swordfish", true},
        {"a password of any bytes", std::string("p\0\xff", 3), std::string("p\0\xff", 3), true},
        {"different passwords", "swordfish", "swordfisH", false},
        {"the host's only", "swordfish", "", false},
        {"the joiner's only", "", "swordfish", false},
    };
    for (const Case& c : cases) {
        Pair p(c.host_password, c.joiner_password);
        ASSERT_TRUE(p.host_ok && p.joiner_ok) << c.what;
        EXPECT_EQ(p.agree(), c.agree) << c.what;
        // The joiner knows at the Welcome: the host's proof checks only
        // where the keys agree.
        EXPECT_EQ(check_proof(p.joiner, p.transcript, make_proof(p.host, p.transcript)), c.agree) << c.what;
        // The two directions never share a key.
        EXPECT_NE(p.host.send.bytes, p.host.receive.bytes) << c.what;
    }
}

TEST(SessionKeys, BoundToEveryByteOfTheHandshake) {
    Pair p;
    ASSERT_TRUE(p.agree());
    // The joiner saw other hellos than the host did: a byte changed on the way.
    const struct {
        const char* what;
        Transcript transcript;
    } seen[] = {
        {"a hello byte", transcript_of(bytes_of("a hellp"), bytes_of("a welcome"))},
        {"a welcome byte", transcript_of(bytes_of("a hello"), bytes_of("a welcomf"))},
        {"a byte moved across", transcript_of(bytes_of("a hello a"), bytes_of("welcome"))},
    };
    for (const auto& s : seen) {
        SessionKeys joiner;
        ASSERT_TRUE(derive_keys(Role::Joiner, p.joiner_keys, p.host_keys.public_key(), s.transcript, "",
                                cheapest_password_cost(), joiner));
        EXPECT_NE(joiner.receive.bytes, p.host.send.bytes) << s.what;
        EXPECT_FALSE(check_proof(joiner, s.transcript, make_proof(p.host, p.transcript))) << s.what;
    }
    // A key put in place of the host's (someone in between without the
    // password... or with no password at all, which only the proof shows).
    const KeyPair other = KeyPair::generate();
    SessionKeys joiner;
    ASSERT_TRUE(derive_keys(Role::Joiner, p.joiner_keys, other.public_key(), p.transcript, "",
                            cheapest_password_cost(), joiner));
    EXPECT_FALSE(check_proof(joiner, p.transcript, make_proof(p.host, p.transcript)));
}

TEST(SessionKeys, APublicKeyOfSmallOrderIsRefused) {
    // Keys that give a shared secret of all zeros, whatever the other
    // side's secret: anyone could compute the session's keys.
    PublicKey zero{}, one{};
    one[0] = 1;
    const KeyPair own = KeyPair::generate();
    SessionKeys keys;
    const Transcript t{};
    EXPECT_FALSE(derive_keys(Role::Host, own, zero, t, "", cheapest_password_cost(), keys));
    EXPECT_FALSE(derive_keys(Role::Joiner, own, one, t, "", cheapest_password_cost(), keys));
}

TEST(SessionKeys, TheDefaultPasswordCostTakesEffect) {
    // The stretching costs what it says (here: it runs, and gives keys
    // other than the cheapest stretching of the same password does).
    KeyPair a = KeyPair::generate(), b = KeyPair::generate();
    const Transcript t{};
    SessionKeys cheap, costly;
    ASSERT_TRUE(derive_keys(Role::Host, a, b.public_key(), t, "pw", cheapest_password_cost(), cheap));
    ASSERT_TRUE(derive_keys(Role::Host, a, b.public_key(), t, "pw", default_password_cost(), costly));
    EXPECT_NE(cheap.send.bytes, costly.send.bytes);
}

TEST(ReplayWindow, TakesEachNumberOnceWithinTheWindow) {
    struct Step {
        u32 seq;
        bool fresh;
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"zero is never a sequence number", {{0, false}, {1, true}, {0, false}}},
        {"in order", {{1, true}, {2, true}, {3, true}}},
        {"a duplicate", {{1, true}, {2, true}, {2, false}, {1, false}}},
        {"late but within the window", {{10, true}, {5, true}, {5, false}, {9, true}}},
        {"the window's edge", {{100, true}, {37, true}, {36, false}, {100 - 63, false}}},
        {"a jump far ahead makes the old ones too old", {{5, true}, {1'000'000, true}, {6, false}, {999'999, true}}},
        {"the last number there is", {{1, true}, {0xFFFFFFFF, true}, {0xFFFFFFFF, false}, {0xFFFFFFFE, true}}},
    };
    for (const auto& c : cases) {
        ReplayWindow w;
        for (const Step& s : c.steps) {
            ASSERT_EQ(w.fresh(s.seq), s.fresh) << c.what << ": " << s.seq;
            if (s.fresh) w.take(s.seq);
        }
    }
    // Every sequence number from 1 to 200, each in an order shuffled by up
    // to 63, is fresh exactly once.
    ReplayWindow w;
    for (u32 base = 1; base <= 200; base += 64)
        for (u32 i = 0; i < 64; ++i) {
            const u32 seq = base + 63 - i;
            EXPECT_TRUE(w.fresh(seq)) << seq;
            w.take(seq);
            EXPECT_FALSE(w.fresh(seq)) << seq;
        }
}

struct Channels {
    Pair keys;
    SecureChannel host{keys.host, 0x51515151}, joiner{keys.joiner, 0x51515151};
};

const u8 kInput = static_cast<u8>(Kind::Input);

TEST(SecureChannel, OpensWhatTheOtherSideSealedOnceAndOnlyThere) {
    Channels c;
    const std::vector<u8> body = bytes_of("passes 10 to 17: A, A, -, UP...");
    const std::vector<u8> sealed = c.host.seal(kInput, body);
    ASSERT_EQ(sealed.size(), kHeaderSize + body.size() + kSealOverhead);
    // The body does not travel in the clear.
    EXPECT_EQ(std::search(sealed.begin(), sealed.end(), body.begin(), body.begin() + 8), sealed.end());

    // Its own side cannot open it (a packet reflected back is no packet
    // from the other side).
    EXPECT_FALSE(c.host.open(sealed));
    EXPECT_EQ(c.host.counters().forged, 1u);

    const auto opened = c.joiner.open(sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->kind, kInput);
    EXPECT_EQ(opened->seq, 1u);
    EXPECT_EQ(opened->body, body);
    EXPECT_FALSE(c.joiner.open(sealed)) << "a replay";
    EXPECT_EQ(c.joiner.counters().replayed, 1u);
    EXPECT_EQ(c.joiner.counters().opened, 1u);

    // Another session's channel with the same keys (a packet of an earlier
    // session sent again) is not this one's.
    SecureChannel other(c.keys.joiner, 0x52525252);
    EXPECT_FALSE(other.open(sealed));
    EXPECT_EQ(other.counters().foreign, 1u);

    // Empty bodies and the largest ones both travel.
    for (size_t size : {size_t{0}, kMaxBody}) {
        const std::vector<u8> big(size, 0x5A);
        const auto again = c.joiner.open(c.host.seal(kInput, big));
        ASSERT_TRUE(again) << size;
        EXPECT_EQ(again->body, big);
    }
    EXPECT_TRUE(c.host.seal(kInput, std::vector<u8>(kMaxBody + 1)).empty());
}

TEST(SecureChannel, AChangedByteAnywhereIsDroppedAndCounted) {
    Channels c;
    const std::vector<u8> sealed = c.host.seal(kInput, bytes_of("0123456789abcdefghijklmnopqrstuvwxyz0123"));
    u64 dropped = 0;
    for (size_t at = 0; at < sealed.size(); ++at) {
        for (u8 flip : {u8{0x01}, u8{0x80}}) {
            std::vector<u8> changed = sealed;
            changed[at] ^= flip;
            EXPECT_FALSE(c.joiner.open(changed)) << "byte " << at;
            ++dropped;
        }
    }
    // Cut short, or longer.
    for (size_t size : {size_t{0}, size_t{1}, kHeaderSize, kHeaderSize + kTagSize - 1, sealed.size() - 1}) {
        EXPECT_FALSE(c.joiner.open(std::span<const u8>(sealed.data(), size))) << size;
        ++dropped;
    }
    std::vector<u8> longer = sealed;
    longer.push_back(0);
    EXPECT_FALSE(c.joiner.open(longer));
    ++dropped;

    const SecureChannel::Counters& n = c.joiner.counters();
    EXPECT_EQ(n.malformed + n.foreign + n.forged + n.replayed, dropped);
    EXPECT_GT(n.forged, 2 * (sealed.size() - kHeaderSize) - 1) << "every body and tag byte fails the check";
    EXPECT_EQ(n.opened, 0u);
    // None of it moved the window: the real packet still opens.
    EXPECT_TRUE(c.joiner.open(sealed));
}

// A stranger who has seen the session's packets (its number, the sequence
// numbers) sends its own: none opens, and none makes a real one stale.
TEST(SecureChannel, ForgedPacketsMoveNothing) {
    Channels c;
    std::vector<std::vector<u8>> real;
    for (int i = 0; i < 5; ++i) real.push_back(c.host.seal(kInput, bytes_of("input " + std::to_string(i))));
    ASSERT_TRUE(c.joiner.open(real[0]));

    const Pair strangers;  // keys of their own
    SecureChannel forger(strangers.host, 0x51515151, 0xFFFFFFFF);
    const std::vector<std::vector<u8>> forged = {
        forger.seal(kInput, bytes_of("every button, sequence 0xFFFFFFFF")),
        SecureChannel(strangers.host, 0x51515151, 3).seal(kInput, bytes_of("a real packet's sequence")),
        SecureChannel(strangers.host, 0x51515151, 1'000'000).seal(static_cast<u8>(Kind::Desync), bytes_of("desync")),
        SecureChannel(strangers.host, 0x51515151, 9).seal(static_cast<u8>(Kind::Bye), {}),
    };
    for (const auto& f : forged) EXPECT_FALSE(c.joiner.open(f));
    EXPECT_EQ(c.joiner.counters().forged, forged.size());
    EXPECT_EQ(c.joiner.window().highest(), 1u);

    // A real packet's header with a forged body, or a real body under
    // another header (the sequence number raised to the last there is).
    std::vector<u8> spliced = real[1];
    const std::vector<u8> body = SecureChannel(strangers.host, 0x51515151, 2).seal(kInput, bytes_of("input 9"));
    ASSERT_EQ(body.size(), spliced.size());
    std::copy(body.begin() + kHeaderSize, body.end(), spliced.begin() + kHeaderSize);
    EXPECT_FALSE(c.joiner.open(spliced));
    std::vector<u8> raised = real[2];
    for (int i = 12; i < 16; ++i) raised[static_cast<size_t>(i)] = 0xFF;
    EXPECT_FALSE(c.joiner.open(raised));

    // The real ones, late and out of order, all open.
    for (int i : {4, 2, 1, 3}) EXPECT_TRUE(c.joiner.open(real[static_cast<size_t>(i)])) << i;
    EXPECT_EQ(c.joiner.counters().opened, 5u);
}

TEST(SecureChannel, TheLastSequenceNumberEndsSealingNotTheSession) {
    Pair keys;
    SecureChannel host(keys.host, 7, 0xFFFFFFFE), joiner(keys.joiner, 7);
    ASSERT_TRUE(joiner.open(host.seal(kInput, bytes_of("one"))));
    const auto last = host.seal(kInput, bytes_of("the last"));
    ASSERT_FALSE(last.empty());
    const auto opened = joiner.open(last);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->seq, 0xFFFFFFFFu);
    // Past it a nonce would come round again: nothing more is sealed.
    EXPECT_TRUE(host.seal(kInput, bytes_of("one too many")).empty());
    EXPECT_TRUE(host.seal(kInput, bytes_of("and another")).empty());
    EXPECT_EQ(host.counters().sealed, 2u);
}

}  // namespace
