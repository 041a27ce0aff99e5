// Meeting by a code: the codes as typed, what the broker carries sealed, the
// relay's expiring credentials against an independent HMAC, and the
// program's messages for a bad code or a broker that is not there.
#include "online/rendezvous.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace console::online;

// Case, spaces and a missing dash are forgiven, and the result has its dash after the fifth
// character. A wrong character or a wrong count is refused with a message naming it; digits count
// as letters there.
TEST(Codes, AsTypedAreReadToOneSpelling) {
    const struct {
        const char* typed;
        const char* code;   // null: refused
        const char* error;  // what the message names
    } cases[] = {
        {"KXM4R-9TAWC", "KXM4R-9TAWC", nullptr},
        {"kxm4r-9tawc", "KXM4R-9TAWC", nullptr},
        {"KXM4R9TAWC", "KXM4R-9TAWC", nullptr},
        {" kxm4r 9tawc ", "KXM4R-9TAWC", nullptr},
        {"KXM4O-9TAWC", nullptr, "has 'O'"},   // a look-alike of no letter of ours
        {"KXM41-9TAWC", nullptr, "has '1'"},
        {"KXM4-9TAWC", nullptr, "has 9 letters"},
        {"KXM4R-9TAWCA", nullptr, "has 11 letters"},
        {"", nullptr, "has 0 letters"},
    };
    // A row with a null code expects refusal and checks only a fragment of the message; the other
    // rows compare the spelling exactly.
    for (const auto& c : cases) {
        std::string code, error;
        const bool ok = read_code(c.typed, code, error);
        EXPECT_EQ(ok, c.code != nullptr) << c.typed;
        if (c.code) EXPECT_EQ(code, c.code) << c.typed;
        else EXPECT_NE(error.find(c.error), std::string::npos) << c.typed << ": " << error;
    }
    // Host addresses must not pass for codes, since --join accepts either.
    EXPECT_FALSE(looks_like_code("192.168.1.5"));
    EXPECT_FALSE(looks_like_code("game.example.org"));
    EXPECT_TRUE(looks_like_code("kxm4r-9tawc"));
}

// A made code must already be in the one spelling, so reading it back changes nothing.
TEST(Codes, MadeOnesReadBackAndHaveNoLookAlikes) {
    std::set<std::string> seen;
    // 300 codes make 44,850 pairs; over 2^43 values the chance of an honest repeat is about one in
    // 200 million.
    for (int i = 0; i < 300; ++i) {
        const std::string made = make_code();
        std::string code, error;
        ASSERT_TRUE(read_code(made, code, error)) << made << ": " << error;
        EXPECT_EQ(code, made);
        for (char c : std::string_view("0O1IL2Z5S6G8BUV")) EXPECT_EQ(made.find(c), std::string::npos) << made;
        seen.insert(made);
    }
    // 43 bits: 300 draws that repeat are a broken generator.
    EXPECT_EQ(seen.size(), 300u);
}

// Both sides derive the key from the code alone, so the same code must give the same room each
// time, while a code differing in its last letter gives another. The room name is visible to the
// broker, so it must not contain the code's first half.
TEST(Sealing, TheBrokerCanNeitherReadNorMoveNorForge) {
    RoomKey key, other;
    ASSERT_TRUE(room_key("KXM4R-9TAWC", key));
    ASSERT_TRUE(room_key("KXM4R-9TAWD", other));
    EXPECT_NE(key.room, other.room);
    EXPECT_EQ(key.room.find("KXM4R"), std::string::npos);
    RoomKey again;
    ASSERT_TRUE(room_key("KXM4R-9TAWC", again));
    EXPECT_EQ(again.room, key.room);

    // The topic is sealed in with the text: opening needs the same key and the same topic, which
    // is what stops a message being replayed under another one.
    const std::string topic = key.room + "/offer/0011223344556677";
    const std::string text = "offer\nice-ufrag abcd\ncandidate:1 1 UDP 2013266431 10.1.0.2 40311 typ host\n";
    const std::vector<u8> sealed = seal_message(key, topic, text);
    const std::string bytes(sealed.begin(), sealed.end());
    // The address and the ICE user fragment stand for the private parts of the text; neither may
    // show in the sealed bytes.
    EXPECT_EQ(bytes.find("10.1.0.2"), std::string::npos);
    EXPECT_EQ(bytes.find("abcd"), std::string::npos);

    std::string opened;
    ASSERT_TRUE(open_message(key, topic, sealed, opened));
    EXPECT_EQ(opened, text);
    EXPECT_FALSE(open_message(key, key.room + "/offer/ffffffffffffffff", sealed, opened));  // moved
    EXPECT_FALSE(open_message(other, topic, sealed, opened));                              // another code
    // Flips the lowest bit of every seventh byte, one at a time, from byte 0 on, so the samples
    // run through the whole message, and each change must make opening fail.
    for (size_t i = 0; i < sealed.size(); i += 7) {
        std::vector<u8> changed = sealed;
        changed[i] ^= 0x01;
        EXPECT_FALSE(open_message(key, topic, changed, opened)) << "byte " << i;
    }
    // Ten bytes are a cut-off message, which must be refused like a changed one.
    EXPECT_FALSE(open_message(key, topic, std::span<const u8>(sealed.data(), 10), opened));
}

TEST(Relay, CredentialsAreTheRestSchemesHmac) {
    // The password from Python's hmac and base64 modules:
    // base64(HMAC-SHA1(b"north wind", b"1700000000:tarv")).
    std::string user, password;
    // The time goes into the user name as given, and the password is the HMAC of that whole name.
    // A SHA-1 result is 20 bytes, hence 28 base64 characters with one '=' at the end.
    turn_credentials("north wind", 1700000000, user, password);
    EXPECT_EQ(user, "1700000000:tarv");
    EXPECT_EQ(password, "q813RES2VZX+Nglw5eKV5xPbJns=");
}

// Status 2 marks arguments that are wrong in themselves, status 1 a broker that could not be
// reached. The bad codes expect 2 although their broker is absent too, so the code has to be
// checked before any connection is tried.
TEST(ByCode, BadCodesAndAbsentBrokersAreNamed) {
    // Port 1 of the loopback: no broker there, refused at once.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--headless", "--join", "KXM4O-9TAWC", "--rendezvous", "127.0.0.1:1"}, 2,
         "--join: the code 'KXM4O-9TAWC' has 'O'"},
        {{"--headless", "--watch", "KXM4", "--rendezvous", "127.0.0.1:1"}, 2, "--watch: the code 'KXM4' has 4 letters"},
        {{"--headless", "--join", "KXM4R-9TAWC", "--rendezvous", "127.0.0.1:1"}, 1,
         "--join: cannot reach the rendezvous at 127.0.0.1:1"},
        {{"--headless", "--join", "KXM4R-9TAWC", "--rendezvous", "127.0.0.1:99999"}, 2,
         "--rendezvous: '127.0.0.1:99999': the port must be a number from 1 to 65535"},
        {{"--headless", "--rendezvous", "127.0.0.1"}, 2, "--rendezvous: needs --host, --join or --watch"},
        {{"--headless", "--join", "127.0.0.1", "--turn", "127.0.0.1"}, 2, "--turn: needs --rendezvous"},
    };
    for (const auto& c : cases) {
        const tarv_test::RunResult r = tarv_test::run_tarv(c.args);
        // The third argument labels a failure, so every row needs at least three.
        EXPECT_EQ(r.status, c.status) << c.args[2] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
