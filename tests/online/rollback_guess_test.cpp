// Rollback by hand, pass by pass, without a network: what a pass is played
// with while the other side's input has not come, and what the other
// side's remote going off does to the input that came before.
#include "console/wpad.h"
#include "core/confirmed.h"
#include "online/protocol.h"
#include "online/rollback.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

namespace online = console::online;
using online::Rollback;
using online::Word;

constexpr Word kOn = online::kConnectedBit;
constexpr Word kUp = online::kConnectedBit | WPAD_BUTTON_UP;
constexpr Word kDown = online::kConnectedBit | WPAD_BUTTON_DOWN;

// The host (remote 1 its own) with this side's input idle for `passes`.
Rollback host(s64 passes) {
    Rollback rb(0, true);
    for (s64 p = 0; p < passes; ++p) rb.add_local(kOn);
    return rb;
}

// A player holds a button for many passes at a time: the guess for a pass
// not come yet is the word they last sent, so that a held button needs no
// rollback at all. Before anything came, the remote is on and idle.
TEST(RollbackGuess, APassNotComeYetIsPlayedWithTheLastWordThatCame) {
    Rollback rb = host(40);
    EXPECT_EQ(rb.peer_word(0), kOn) << "nothing came yet";
    EXPECT_EQ(rb.peer_word(7), kOn) << "nothing came yet";
    for (int i = 0; i < 3; ++i) rb.add_peer(kUp);
    EXPECT_EQ(rb.peer_word(2), kUp) << "came";
    EXPECT_EQ(rb.peer_word(3), kUp) << "the guess: still held";
    EXPECT_EQ(rb.peer_word(30), kUp) << "the guess: still held";
    rb.add_peer(kDown);
    EXPECT_EQ(rb.peer_word(3), kDown) << "came";
    EXPECT_EQ(rb.peer_word(4), kDown) << "the guess follows the newest word";
}

// Scripted: passes 0 to 9 are played while the other side's words for 0 to
// 2 (Up held) are all that came; then 3 to 9 come, Up still held. Every
// guess was right: nothing is played again. Then a word that differs from
// the guess (Down at pass 10, played on a guess of Up) sends the machine
// back to that pass and to no other.
TEST(RollbackGuess, AButtonHeldOnThroughTheGuessedPassesNeedsNoRollback) {
    Rollback rb = host(40);
    for (int i = 0; i < 3; ++i) rb.add_peer(kUp);
    for (s64 pass = 0; pass < 10; ++pass) ASSERT_EQ(rb.play(pass), -1) << "pass " << pass;
    EXPECT_EQ(rb.figures().guessed, 7);
    for (int i = 3; i < 10; ++i) rb.add_peer(kUp);
    EXPECT_EQ(rb.first_wrong(10), -1);
    EXPECT_EQ(rb.play(10), -1) << "a guess of the held Up was wrong";
    rb.confirm_up_to(10);
    EXPECT_EQ(rb.confirmed_before(), 10) << "passes 0 to 9 played with the words that came";

    for (s64 pass = 11; pass < 14; ++pass) ASSERT_EQ(rb.play(pass), -1) << "pass " << pass;
    rb.add_peer(kDown);  // pass 10
    EXPECT_EQ(rb.first_wrong(14), 10);
    EXPECT_EQ(rb.figures().rollbacks, 0);
}

// What the other side's words were for the passes just confirmed is still
// known when confirm_up_to returns: the host's book and the session's
// changes are read from it then. Here the remote went off at 10 and the
// confirmed passes jump from 0 to 40 at once; what is forgotten keeps the
// newest word that came, which the passes before it were played with.
TEST(RollbackGuess, ConfirmingKeepsTheWordsOfThePassesItConfirms) {
    Rollback rb = host(60);
    for (int i = 0; i < 10; ++i) rb.add_peer(kUp);
    for (s64 pass = 0; pass < 40; ++pass) ASSERT_EQ(rb.play(pass), -1) << "pass " << pass;
    rb.peer_off_from(10);
    ASSERT_EQ(rb.confirm_up_to(39), 40);
    for (s64 p = 0; p < 40; ++p) EXPECT_EQ(rb.word(1, p), p < 10 ? kUp : 0) << "pass " << p;
}

// The other side's remote goes off from a pass, but never before a pass
// whose word came: what it held there was played, on both sides.
struct OffCase {
    const char* name;
    int received;   // words that came (Up held), from pass 0
    s64 off_from;   // the pass asked for
    s64 off_pass;   // the first pass played with the remote off
};

// ctest names the case by its name, not by its bytes.
void PrintTo(const OffCase& c, std::ostream* os) { *os << c.name; }

class RemoteOff : public ::testing::TestWithParam<OffCase> {};

TEST_P(RemoteOff, KeepsEveryWordThatCame) {
    const OffCase& c = GetParam();
    Rollback rb = host(60);
    for (int i = 0; i < c.received; ++i) rb.add_peer(kUp);
    rb.peer_off_from(c.off_from);
    EXPECT_TRUE(rb.peer_off());
    EXPECT_EQ(rb.peer_off_pass(), c.off_pass);
    for (s64 p = 0; p < c.off_pass; ++p) EXPECT_EQ(rb.peer_word(p), kUp) << "pass " << p << " came held";
    for (s64 p = c.off_pass; p < c.off_pass + 5; ++p) EXPECT_EQ(rb.peer_word(p), 0) << "pass " << p << " off";
    EXPECT_EQ(rb.peer_known(), console::core::kEveryPass) << "an off remote is known for good";
}

INSTANTIATE_TEST_SUITE_P(
    Rollback, RemoteOff,
    ::testing::Values(OffCase{"AfterTheLastWord", 10, 10, 10}, OffCase{"LaterThanTheLastWord", 10, 25, 25},
                      OffCase{"BeforeTheLastWord", 10, 4, 10}, OffCase{"AtTheStart", 10, 0, 10},
                      OffCase{"NothingCame", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
