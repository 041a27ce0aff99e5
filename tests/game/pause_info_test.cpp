// The pause menu and the information screen.
#include "game_fixture.h"

#include "console/wpad.h"

namespace game_test {
namespace {

constexpr u32 A = WPAD_BUTTON_A;
constexpr u32 B = WPAD_BUTTON_B;
constexpr u32 UP = WPAD_BUTTON_UP;
constexpr u32 DOWN = WPAD_BUTTON_DOWN;
// Every other button, HOME and PLUS included, for the cases where nothing may happen.
constexpr u32 ALL_BUT_A_B = WPAD_BUTTON_ALL & ~(WPAD_BUTTON_A | WPAD_BUTTON_B);

// ---- Pause menu -------------------------------------------------------

struct PauseCase {
    const char* name;
    // Cursor row before the pass: 0 "Continue", 1 "Restart", 2 "Main menu".
    s32 row;
    u32 buttons;
    s32 row_after;
    s32 mode_after;
    // True when the match must be reset, which goes for "Restart" and also for "Main menu".
    bool restarts;
};

class PauseButtons : public GameTest, public ::testing::WithParamInterface<PauseCase> {};

// Starts from a match in progress whose values all differ from those of a new one, so that a reset
// and an untouched match cannot be confused.
TEST_P(PauseButtons, ActInTheirOrderOnOnePass) {
    const PauseCase& c = GetParam();
    game_mode = MODE_PAUSE;
    pause_selected = c.row;
    pause_position = 170 + 20 * c.row;
    num_players = 2;
    CPU_dif = 3;
    P1_Score = 4;
    P2_Score = 7;
    m = {500, 300, -6, 3, 40, 100, 600, 250};
    // A copy to compare with: the paused ball has a speed of -6 and 3, yet it must not move during
    // the pass.
    const MatchRecord before = m;
    rand_state = Draws::after(30);
    Draws d{rand_state};

    pass(c.buttons);

    EXPECT_EQ(pause_selected, c.row_after);
    EXPECT_EQ(pause_position, 170 + 20 * c.row_after);
    EXPECT_EQ(game_mode, c.mode_after);
    if (c.restarts) {
        // A new match puts the ball at 311, 190 and both bars at y 190.
        EXPECT_EQ(m.BallX, 311);
        EXPECT_EQ(m.BallY, 190);
        // Drawn from the copied generator state, x before y as in the game: the results must match
        // in that order.
        EXPECT_EQ(m.BallSpeedX, d.next() % 5 + 4);
        EXPECT_EQ(m.BallSpeedY, d.next() % 3 + 2);
        EXPECT_EQ(m.LBarY, 190);
        EXPECT_EQ(m.RBarY, 190);
        EXPECT_EQ(P1_Score, 0);
        EXPECT_EQ(P2_Score, 0);
    } else {
        EXPECT_EQ(m.BallX, before.BallX);
        EXPECT_EQ(m.BallY, before.BallY);
        EXPECT_EQ(m.BallSpeedX, before.BallSpeedX);
        EXPECT_EQ(m.BallSpeedY, before.BallSpeedY);
        EXPECT_EQ(m.LBarY, before.LBarY);
        EXPECT_EQ(m.RBarY, before.RBarY);
        EXPECT_EQ(P1_Score, 4);
        EXPECT_EQ(P2_Score, 7);
    }
    // Holds in both branches: two draws after a reset, none otherwise.
    EXPECT_EQ(rand_state, d.state);
    // The player count and the difficulty belong to the menus, so even a reset keeps them.
    EXPECT_EQ(num_players, 2);
    EXPECT_EQ(CPU_dif, 3);
    EXPECT_EQ(title_selected, 0);
    EXPECT_TRUE(sound_events().empty()) << "the pause menu never touches the sound";
}

// Down and Up are handled before A, so A acts on the row they reach: Down and A on "Continue"
// restart, and Up and A on "Restart" continue with nothing reset. Down and Up together on row 1 go
// to 2 and back to 1. Each choice made with A leaves the cursor on 0, ready for the next pause.
INSTANTIATE_TEST_SUITE_P(
    Table, PauseButtons,
    ::testing::Values(PauseCase{"DownMoves", 0, DOWN, 1, MODE_PAUSE, false},
                      PauseCase{"DownOnMainMenuNothing", 2, DOWN, 2, MODE_PAUSE, false},
                      PauseCase{"UpOnContinueNothing", 0, UP, 0, MODE_PAUSE, false},
                      PauseCase{"UpMoves", 2, UP, 1, MODE_PAUSE, false},
                      PauseCase{"DownAndUpStay", 1, DOWN | UP, 1, MODE_PAUSE, false},
                      PauseCase{"Continue", 0, A, 0, MODE_MATCH, false},
                      PauseCase{"Restart", 1, A, 0, MODE_MATCH, true},
                      PauseCase{"MainMenu", 2, A, 0, MODE_TITLE, true},
                      PauseCase{"DownAndAOnContinueRestart", 0, DOWN | A, 0, MODE_MATCH, true},
                      PauseCase{"DownAndAOnRestartMainMenu", 1, DOWN | A, 0, MODE_TITLE, true},
                      PauseCase{"UpAndAOnRestartContinue", 1, UP | A, 0, MODE_MATCH, false},
                      PauseCase{"OtherButtonsNothing", 1, ALL_BUT_A_B & ~(UP | DOWN), 1,
                                MODE_PAUSE, false},
                      PauseCase{"BNothing", 2, B, 2, MODE_PAUSE, false}),
    [](const auto& info) { return std::string(info.param.name); });

class Pause : public GameTest {
protected:
    void SetUp() override {
        // The base setup comes first, so that the mode set after it stands when the test begins.
        GameTest::SetUp();
        game_mode = MODE_PAUSE;
    }
};

// Checks text, heading rule and box, and then that the areas around them are black, so that
// nothing left from another screen goes unnoticed.
TEST_F(Pause, DrawsEveryElement) {
    pass();
    const u16* f = frame.data();
    EXPECT_TRUE(HasText(f, 298, 80, "PAUSE", HEADING_BLUE, BLACK));
    EXPECT_TRUE(HasText(f, 70, 170, "Continue", WHITE, BOX_GREY));
    EXPECT_TRUE(HasText(f, 70, 190, "Restart", WHITE, BOX_GREY));
    EXPECT_TRUE(HasText(f, 70, 210, "Main menu", WHITE, BOX_GREY));
    EXPECT_TRUE(HasText(f, 50, 170, ">", WHITE, BOX_GREY));
    // The heading rule.
    EXPECT_TRUE(AllColour(f, 45, 100, 600, 100, WHITE));
    EXPECT_TRUE(AllColour(f, 46, 101, 599, 101, WHITE));
    EXPECT_TRUE(AllColour(f, 47, 102, 598, 102, WHITE));
    // The rule gets one pixel shorter at both ends with each row, from 45 to 600 down to 47 to
    // 598. These are the pixels just outside its ends.
    for (auto [x, y] : {std::pair{44, 100}, {601, 100}, {45, 101}, {600, 101}, {46, 102},
                        {599, 102}}) {
        EXPECT_EQ(px(x, y), BLACK) << x << ", " << y;
    }
    // The box: x 39 to 281, y 159 to 236.
    EXPECT_TRUE(AllColour(f, 39, 159, 281, 160, WHITE));
    EXPECT_TRUE(AllColour(f, 39, 235, 281, 236, WHITE));
    EXPECT_TRUE(AllColour(f, 39, 159, 40, 236, WHITE));
    EXPECT_TRUE(AllColour(f, 280, 159, 281, 236, WHITE));
    // The last row of text starts at 210 and is 16 pixels high, so plain grey runs from 226 to the
    // frame at 235.
    EXPECT_TRUE(AllColour(f, 41, 226, 279, 234, BOX_GREY));
    EXPECT_TRUE(AllColour(f, 282, 103, 639, 479, BLACK));
    EXPECT_TRUE(AllColour(f, 0, 237, 639, 479, BLACK));
    EXPECT_TRUE(AllColour(f, 0, 0, 639, 79, BLACK));
}

// The pause menu handles the buttons before it draws, unlike the title, so the new row is visible
// at once and the old cursor cell is already clear.
TEST_F(Pause, CursorMoveShowsInTheSamePass) {
    pass(DOWN);
    EXPECT_TRUE(HasText(frame.data(), 50, 190, ">", WHITE, BOX_GREY));
    EXPECT_TRUE(AllColour(frame.data(), 50, 170, 58, 185, BOX_GREY));
    // Releases Down, so that the second press moves the cursor again.
    pass();
    pass(DOWN);
    EXPECT_TRUE(HasText(frame.data(), 50, 210, ">", WHITE, BOX_GREY));
}

// PLUS opens the pause but does not close it. It is released in between, so that the second one
// counts as a new press.
TEST_F(Pause, PlusDoesNotResume) {
    passes(1, WPAD_BUTTON_PLUS);
    pass();
    pass(WPAD_BUTTON_PLUS);
    EXPECT_EQ(game_mode, MODE_PAUSE);
}

// Leaves the menu from row 1 and opens it again: a cursor that had been kept would show at 190.
TEST_F(Pause, AlwaysOpensOnContinue) {
    game_mode = MODE_MATCH;
    // The match is entered directly and not through the players menu, so the player count has to
    // be set here.
    num_players = 1;
    pass(WPAD_BUTTON_PLUS);
    ASSERT_EQ(game_mode, MODE_PAUSE);
    pass(DOWN);
    pass(A);  // "Restart"
    ASSERT_EQ(game_mode, MODE_MATCH);
    pass(WPAD_BUTTON_PLUS);
    ASSERT_EQ(game_mode, MODE_PAUSE);
    pass();
    EXPECT_TRUE(HasText(frame.data(), 50, 170, ">", WHITE, BOX_GREY));
    EXPECT_EQ(pause_selected, 0);
}

// The pause must neither move the ball nor change the scores. Only the last pass plays on, by
// exactly one step.
TEST_F(Pause, ContinueResumesTheSameMatch) {
    game_mode = MODE_MATCH;
    num_players = 1;
    m = {200, 250, 3, -2, 40, 100, 600, 260};
    P1_Score = 5;
    P2_Score = 2;
    pass();
    pass(WPAD_BUTTON_PLUS);
    // Taken after the pass that pauses, so the check does not depend on whether that pass still
    // moves the ball.
    const MatchRecord at_pause = m;
    pass();
    pass(A);
    ASSERT_EQ(game_mode, MODE_MATCH);
    pass();
    // With a speed of 3 and -2, the ball must be 3 further in x and 2 less in y than when the
    // pause began.
    EXPECT_EQ(m.BallX, at_pause.BallX + at_pause.BallSpeedX);
    EXPECT_EQ(m.BallY, at_pause.BallY + at_pause.BallSpeedY);
    EXPECT_EQ(P1_Score, 5);
    EXPECT_EQ(P2_Score, 2);
}

// The reset that comes with "Main menu" covers the match only; the players cursor keeps its row
// and its y position.
TEST_F(Pause, MainMenuLeavesTheMenuCursorsAlone) {
    title_selected = 0;
    players_selected = 1;
    players_position = 190;
    pause_selected = 2;
    pause_position = 210;
    pass(A);
    ASSERT_EQ(game_mode, MODE_TITLE);
    EXPECT_EQ(title_selected, 0);
    EXPECT_EQ(players_selected, 1);
    EXPECT_EQ(players_position, 190);
}

// ---- Information screen -----------------------------------------------

struct InfoCase {
    const char* name;
    u32 buttons;
    s32 mode_after;
};

class InfoButtons : public GameTest, public ::testing::WithParamInterface<InfoCase> {};

// The title cursor is on "Information" and must stay there. For B this also shows that the press
// does not reach the title, where it would move the cursor to row 3.
TEST_P(InfoButtons, OnlyAOrBReturn) {
    const InfoCase& c = GetParam();
    game_mode = MODE_INFO;
    title_selected = 1;
    title_position = 190;
    pass(c.buttons);
    EXPECT_EQ(game_mode, c.mode_after);
    EXPECT_EQ(title_selected, 1);
    EXPECT_EQ(title_position, 190);
    EXPECT_TRUE(sound_events().empty());
}

// The combined case makes sure that A and B together still close the screen once and leave the
// title cursor alone.
INSTANTIATE_TEST_SUITE_P(Table, InfoButtons,
                         ::testing::Values(InfoCase{"A", A, MODE_TITLE},
                                           InfoCase{"B", B, MODE_TITLE},
                                           InfoCase{"AAndB", A | B, MODE_TITLE},
                                           InfoCase{"AllOthers", ALL_BUT_A_B, MODE_INFO},
                                           InfoCase{"None", 0, MODE_INFO}),
                         [](const auto& info) { return std::string(info.param.name); });

class Info : public GameTest {
protected:
    void SetUp() override {
        // Base setup first, then the mode, as in the pause tests.
        GameTest::SetUp();
        game_mode = MODE_INFO;
    }
};

// The text rows are 16 pixels high, which gives the bounds of the empty areas: the line at 260
// ends at 275, so black starts at 276 and runs to the line at 400.
TEST_F(Info, DrawsEveryLine) {
    pass();
    const u16* f = frame.data();
    EXPECT_TRUE(HasText(f, 270, 80, "INFORMATION", HEADING_BLUE, BLACK));
    EXPECT_TRUE(AllColour(f, 45, 100, 600, 100, WHITE));
    EXPECT_TRUE(AllColour(f, 46, 101, 599, 101, WHITE));
    EXPECT_TRUE(AllColour(f, 47, 102, 598, 102, WHITE));
    EXPECT_EQ(px(44, 100), BLACK);
    EXPECT_EQ(px(601, 100), BLACK);
    EXPECT_EQ(px(46, 102), BLACK);
    EXPECT_EQ(px(599, 102), BLACK);
    EXPECT_TRUE(HasText(f, 50, 120, "This is a VERY simple game of TARV for Wii.", WHITE, BLACK));
    EXPECT_TRUE(
        HasText(f, 50, 140, "Created from zero, it's not a port of any kind.", WHITE, BLACK));
    EXPECT_TRUE(HasText(f, 50, 180, "Move the left bar with Wiimote 1, and the right one with ",
                        WHITE, BLACK));
    EXPECT_TRUE(HasText(f, 50, 200, "Wiimote 2.", WHITE, BLACK));
    EXPECT_TRUE(HasText(f, 50, 220, "Press PLUS to open pause the game.", WHITE, BLACK));
    EXPECT_TRUE(HasText(f, 50, 260, "TODO list and credits are in the README", WHITE, BLACK));
    EXPECT_TRUE(HasText(f, 40, 400, "Press A or B to return...", WHITE, BLACK));
    // Empty rows between the groups, and nothing else on the page.
    EXPECT_TRUE(AllColour(f, 0, 160, 639, 179, BLACK));
    EXPECT_TRUE(AllColour(f, 0, 240, 639, 259, BLACK));
    EXPECT_TRUE(AllColour(f, 0, 276, 639, 399, BLACK));
    EXPECT_TRUE(AllColour(f, 0, 416, 639, 479, BLACK));
    EXPECT_TRUE(AllColour(f, 0, 0, 639, 79, BLACK));
}

// The title cursor is on "Information", so a held A that counted again would reopen the screen on
// the next pass.
TEST_F(Info, APressThatClosesItDoesNotReopenIt) {
    title_selected = 1;
    title_position = 190;
    pass(A);
    ASSERT_EQ(game_mode, MODE_TITLE);
    passes(3, A);
    EXPECT_EQ(game_mode, MODE_TITLE);
    // After this release A counts as a new press, and the screen opens again.
    pass();
    pass(A);
    EXPECT_EQ(game_mode, MODE_INFO);
}

}  // namespace
}  // namespace game_test
