// The session's keys and sealed packets: both sides agree on keys only
// when nothing on the way changed the handshake and both gave the same
// password; a sealed packet opens once, on the other side only, and a
// forged, changed or replayed one is dropped, counted, and moves nothing.
#include "online/keys.h"
#include "online/protocol.h"
#include "online/secure_channel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace console::online;

std::vector<u8> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The two sides of one exchange: each stretches its password, makes its
// share for the joiner's nonce and this session, and derives the keys from
// the other's share and what the handshake said.
struct Pair {
    Stretched host_password, joiner_password;
    Nonce nonce{};
    PakeSide host_side, joiner_side;
    SessionKeys host, joiner;
    bool host_ok = false, joiner_ok = false;

    explicit Pair(const std::string& host_pw = "", const std::string& joiner_pw = "",
                  const std::string& hello = "a hello", const std::string& welcome = "a welcome",
                  const std::string& joiner_hello = "", const std::string& joiner_welcome = "") {
        nonce.fill(7);
        stretch_password(host_pw, cheapest_password_cost(), host_password);
        stretch_password(joiner_pw, cheapest_password_cost(), joiner_password);
        host_side.start(host_password, nonce, 42);
        joiner_side.start(joiner_password, nonce, 42);
        SecretKey at_host, at_joiner;
        host_ok = host_side.finish(joiner_side.share(), at_host);
        joiner_ok = joiner_side.finish(host_side.share(), at_joiner);
        const Share x = joiner_side.share();
        derive_session_keys(Role::Host, at_host, transcript_of(bytes_of(hello), bytes_of(welcome), x), host);
        derive_session_keys(Role::Joiner, at_joiner,
                            transcript_of(bytes_of(joiner_hello.empty() ? hello : joiner_hello),
                                          bytes_of(joiner_welcome.empty() ? welcome : joiner_welcome), x),
                            joiner);
    }
    bool agree() const {
        return host_ok && joiner_ok && host.send.bytes == joiner.receive.bytes &&
               host.receive.bytes == joiner.send.bytes && host.proof.bytes == joiner.proof.bytes;
    }
};

TEST(SessionKeys, AgreeOnlyOnTheSameHandshakeAndPassword) {
    ASSERT_TRUE(crypto_ready());
    const struct {
        const char* host_password;
        const char* joiner_password;
        bool agree;
    } cases[] = {
        {"", "", true},
        {"correct horse", "correct horse", true},
        {"correct horse", "correct hors", false},
        {"correct horse", "", false},
        {"", "correct horse", false},
    };
    for (const auto& c : cases) {
        Pair p(c.host_password, c.joiner_password);
        EXPECT_EQ(p.agree(), c.agree) << "'" << c.host_password << "' and '" << c.joiner_password << "'";
        // The check words follow the keys.
        EXPECT_EQ(check_words(p.host) == check_words(p.joiner), c.agree) << c.host_password;
    }
}

TEST(SessionKeys, BoundToEveryByteOfTheHandshake) {
    EXPECT_TRUE(Pair("pw", "pw", "a hello", "a welcome").agree());
    EXPECT_FALSE(Pair("pw", "pw", "a hello", "a welcome", "a hellp").agree()) << "the Hello changed on the way";
    EXPECT_FALSE(Pair("pw", "pw", "a hello", "a welcome", "", "a welcomf").agree()) << "the Welcome changed";
    // Parts are told apart by their lengths: moving a byte from one to the
    // other changes the keys.
    EXPECT_FALSE(Pair("", "", "ab", "c", "a", "bc").agree());
}

TEST(SessionKeys, AShareThatIsNoShareIsRefused) {
    PakeSide side;
    ASSERT_TRUE(side.start(Stretched{}, Nonce{}, 1));
    SecretKey shared;
    Share identity{};  // the group's identity: keys that anyone knows
    EXPECT_FALSE(side.finish(identity, shared));
    Share not_canonical;
    not_canonical.fill(0xFF);
    EXPECT_FALSE(side.finish(not_canonical, shared));
    EXPECT_TRUE(side.finish(side.share(), shared));
}

// What a man in the middle does: an exchange with each side, passing the
// rest on. Without a password it gets keys with both, but the check words
// that the two sides show are then made from different keys.
TEST(SessionKeys, AManInTheMiddleGetsOtherCheckWords) {
    int same = 0;
    for (int round = 0; round < 20; ++round) {
        Nonce n{};
        n[0] = static_cast<u8>(round);
        PakeSide joiner, middle_to_joiner, middle_to_host, host;
        joiner.start(Stretched{}, n, 9);
        middle_to_joiner.start(Stretched{}, n, 9);
        middle_to_host.start(Stretched{}, n, 9);
        host.start(Stretched{}, n, 9);
        SecretKey a, b;
        ASSERT_TRUE(joiner.finish(middle_to_joiner.share(), a));
        ASSERT_TRUE(host.finish(middle_to_host.share(), b));
        SessionKeys at_joiner, at_host;
        derive_session_keys(Role::Joiner, a, transcript_of(bytes_of("h"), bytes_of("w"), joiner.share()), at_joiner);
        derive_session_keys(Role::Host, b, transcript_of(bytes_of("h"), bytes_of("w"), middle_to_host.share()),
                            at_host);
        same += check_words(at_joiner) == check_words(at_host);
    }
    EXPECT_EQ(same, 0);
}

TEST(SessionKeys, ACommitmentHoldsForItsShareOnly) {
    PakeSide a, b;
    a.start(Stretched{}, Nonce{}, 1);
    b.start(Stretched{}, Nonce{}, 1);
    const Commitment c = commit_to(a.share());
    EXPECT_TRUE(commitment_holds(c, a.share()));
    EXPECT_FALSE(commitment_holds(c, b.share()));
}

TEST(SessionKeys, TheCheckWordsAre256WordsEasyToTellApart) {
    const auto words = check_word_list();
    ASSERT_EQ(words.size(), 256u);
    std::set<std::string> seen;
    for (const char* w : words) {
        const std::string word = w;
        EXPECT_TRUE(seen.insert(word).second) << word << " twice";
        EXPECT_GE(word.size(), 3u) << word;
        EXPECT_LE(word.size(), 8u) << word;
        for (char c : word) EXPECT_TRUE(c >= 'a' && c <= 'z') << word;
    }
}

TEST(HostIdentity, SignsWhatItSaidAndNothingElse) {
    const HostIdentity id = HostIdentity::generate();
    const std::vector<u8> said = bytes_of("a welcome");
    const Signature sig = id.sign(said);
    EXPECT_TRUE(signature_holds(id.key(), said, sig));
    EXPECT_FALSE(signature_holds(id.key(), bytes_of("a welcomf"), sig));
    EXPECT_FALSE(signature_holds(HostIdentity::generate().key(), said, sig)) << "another host's key";
    HostKey back{};
    ASSERT_TRUE(read_host_key(host_key_text(id.key()), back));
    EXPECT_EQ(back, id.key());
    for (const char* bad : {"", "00", "zz" "000000000000000000000000000000000000000000000000000000000000000"})
        EXPECT_FALSE(read_host_key(bad, back)) << bad;
}

TEST(SessionKeys, TheDefaultPasswordCostTakesEffect) {
    // The stretching costs what it says (here: it runs, and gives another
    // key than the cheapest stretching of the same password does).
    Stretched cheap, costly;
    ASSERT_TRUE(stretch_password("pw", cheapest_password_cost(), cheap));
    ASSERT_TRUE(stretch_password("pw", default_password_cost(), costly));
    EXPECT_NE(cheap.key.bytes, costly.key.bytes);
    Stretched none;
    ASSERT_TRUE(stretch_password("", default_password_cost(), none));
    EXPECT_FALSE(none.present);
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
