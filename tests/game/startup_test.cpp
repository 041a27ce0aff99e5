// Start-up, the draws of the game's generator and Restart.
#include "game_fixture.h"

#include "GRRLIB.h"
#include "console/wpad.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace game_test {
namespace {

// Runs start-up, the menus and Restart, and checks the state they leave. start_up and Restart each
// take two values from one shared generator, so a match's ball speed depends on how many draws
// came before it, and the tests count them. start_up also puts a frame of its own in
// GRRLIB_buffer; tests that play on free it and put the fixture's frame back before the next pass.
class StartUp : public GameTest {};

TEST_F(StartUp, SetsTheMatchRecordWithTheFirstTwoDrawsAndABlackFrame) {
    MatchRecord record{};
    start_up(record);
    EXPECT_EQ(record.BallX, 311);
    EXPECT_EQ(record.BallY, 190);
    EXPECT_EQ(record.BallSpeedX, 4);
    EXPECT_EQ(record.BallSpeedY, -2);
    EXPECT_EQ(record.LBarX, 40);
    EXPECT_EQ(record.LBarY, 190);
    EXPECT_EQ(record.RBarX, 600);
    EXPECT_EQ(record.RBarY, 190);
    EXPECT_EQ(rand_state, Draws::after(2));

    ASSERT_NE(GRRLIB_buffer, nullptr);
    ASSERT_NE(GRRLIB_buffer, frame.data()) << "start-up allocates its own frame";
    EXPECT_TRUE(std::all_of(GRRLIB_buffer, GRRLIB_buffer + kWidth * kHeight,
                            [](u16 w) { return w == 0x0000; }));
    EXPECT_GE(backend->vsyncs, 1);
    EXPECT_EQ(backend->presents, 0) << "nothing is shown before the first pass";
    // Nothing may draw through the pointer once its frame is freed, so it goes back to the
    // fixture's frame at once.
    std::free(GRRLIB_buffer);
    GRRLIB_buffer = frame.data();
}

// Leaves the process a little room to grow, far less than a frame.
void limit_address_space() {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // statm counts the program's size in pages, taken here as 4096 bytes each. The 64 KiB added is
    // about a tenth of the 640 x 480 x 2 = 614,400 bytes wanted.
    const rlim_t room = static_cast<rlim_t>(pages) * 4096 + 64 * 1024;
    const rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
}

TEST_F(StartUp, EndsWithStatus1WhenTheFrameCannotBeAllocated) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory leaves no room for an address-space limit";
#endif
    // This style starts the test binary anew for the child. The limit is set inside that child and
    // ends with it, so later tests keep their memory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            limit_address_space();
            MatchRecord record{};
            start_up(record);
        },
        ::testing::ExitedWithCode(1), "tarv: cannot allocate the 614400-byte frame\n");
}

TEST_F(StartUp, FirstMatchAfterNewGameAndOnePlayerStartsAt4And2) {
    start_up(m);
    std::free(GRRLIB_buffer);
    GRRLIB_buffer = frame.data();

    pass(WPAD_BUTTON_A);  // "New game": Restart on draws 3 and 4
    ASSERT_EQ(game_mode, MODE_PLAYERS);
    // Parts the two presses of A, which would otherwise look like one long hold.
    pass();
    pass(WPAD_BUTTON_A);  // "1P VS CPU": Restart on draws 5 and 6
    ASSERT_EQ(game_mode, MODE_MATCH);
    EXPECT_EQ(m.BallSpeedX, 4);
    EXPECT_EQ(m.BallSpeedY, 2);
    EXPECT_EQ(m.BallX, 311);
    EXPECT_EQ(m.BallY, 190);
    EXPECT_EQ(num_players, 1);
}

// Moving the selection takes no draw, so Restart still gets draws 5 and 6.
TEST_F(StartUp, TwoPlayerMatchStartsOnTheSameDraws) {
    start_up(m);
    std::free(GRRLIB_buffer);
    GRRLIB_buffer = frame.data();
    backend->remote2_present = true;

    pass(WPAD_BUTTON_A);
    pass(WPAD_BUTTON_DOWN);
    pass(WPAD_BUTTON_A);  // "1P VS 2P"
    ASSERT_EQ(game_mode, MODE_MATCH);
    EXPECT_EQ(num_players, 2);
    EXPECT_EQ(m.BallSpeedX, 4);
    EXPECT_EQ(m.BallSpeedY, 2);
}

TEST_F(StartUp, ASecondNewGameShiftsTheSequence) {
    start_up(m);
    std::free(GRRLIB_buffer);
    GRRLIB_buffer = frame.data();

    pass(WPAD_BUTTON_A);  // "New game": draws 3, 4
    pass(WPAD_BUTTON_DOWN);
    pass();
    pass(WPAD_BUTTON_DOWN);
    pass();
    pass(WPAD_BUTTON_A);  // "Go back"
    ASSERT_EQ(game_mode, MODE_TITLE);
    pass();
    pass(WPAD_BUTTON_A);  // "New game" again: draws 5, 6
    ASSERT_EQ(game_mode, MODE_PLAYERS);
    pass();
    pass(WPAD_BUTTON_A);  // "1P VS CPU": draws 7, 8
    ASSERT_EQ(game_mode, MODE_MATCH);

    Draws d{Draws::after(6)};
    // x has to be drawn before y, as in Restart. A draw that divides by 5 gives speed 4, and a
    // remainder of 4 gives 8.
    const s32 x = d.next() % 5 + 4, y = d.next() % 3 + 2;
    EXPECT_EQ(m.BallSpeedX, x);
    EXPECT_EQ(m.BallSpeedY, y);
    EXPECT_NE(std::make_pair(x, y), std::make_pair(4, 2)) << "the sequence moved on";
}

TEST_F(StartUp, RestartResetsTheMatchAndScoresOnly) {
    m = {5, 6, 7, 8, 9, 10, 11, 12};
    P1_Score = 7;
    P2_Score = 9;
    game_mode = MODE_PAUSE;
    title_selected = 2;
    title_position = 210;
    players_selected = 1;
    players_position = 190;
    pause_selected = 2;
    pause_position = 210;
    num_players = 2;
    CPU_dif = 3;
    rand_state = Draws::after(12);
    // Copied before Restart moves rand_state on. The checks below advance the copy, x first, and
    // after two draws both states must agree.
    Draws d{rand_state};

    Restart(m);

    EXPECT_EQ(m.BallX, 311);
    EXPECT_EQ(m.BallY, 190);
    EXPECT_EQ(m.BallSpeedX, d.next() % 5 + 4) << "drawn first";
    EXPECT_EQ(m.BallSpeedY, d.next() % 3 + 2) << "drawn second";
    EXPECT_EQ(rand_state, d.state);
    EXPECT_EQ(m.LBarX, 40);
    EXPECT_EQ(m.LBarY, 190);
    EXPECT_EQ(m.RBarX, 600);
    EXPECT_EQ(m.RBarY, 190);
    EXPECT_EQ(P1_Score, 0);
    EXPECT_EQ(P2_Score, 0);
    EXPECT_EQ(game_mode, MODE_PAUSE);
    EXPECT_EQ(title_selected, 2);
    EXPECT_EQ(title_position, 210);
    EXPECT_EQ(players_selected, 1);
    EXPECT_EQ(players_position, 190);
    EXPECT_EQ(pause_selected, 2);
    EXPECT_EQ(pause_position, 210);
    EXPECT_EQ(num_players, 2);
    EXPECT_EQ(CPU_dif, 3);
    EXPECT_TRUE(sound_events().empty());
}

TEST_F(StartUp, RestartSpeedsStayInTheirRanges) {
    for (int i = 0; i < 500; ++i) {
        Restart(m);
        ASSERT_GE(m.BallSpeedX, 4);
        ASSERT_LE(m.BallSpeedX, 8);
        ASSERT_GE(m.BallSpeedY, 2);
        ASSERT_LE(m.BallSpeedY, 4);
    }
}

// The state wraps at 64 bits and a draw is its bits 32 to 62, so it fits an s32 without a sign.
// From state 1 the next is 0x5851F42D4C957F2E and the draw 0x5851F42D. A negative draw would give
// a negative remainder and push Restart's speeds below their ranges.
TEST(Generator, DrawsAreNeverNegativeAndFollowTheStatedStep) {
    rand_state = 1;
    u64 s = 1;
    for (int i = 0; i < 1000; ++i) {
        s = s * 6364136223846793005ULL + 1;
        const s32 draw = game_rand();
        ASSERT_GE(draw, 0);
        ASSERT_EQ(static_cast<u64>(draw), (s >> 32) & 0x7FFFFFFF);
    }
}

}  // namespace
}  // namespace game_test
