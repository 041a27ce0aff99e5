// The match's rules, one pass at a time: bars, walls, bar hits, points,
// the end of the match and the pause.
#include "game_fixture.h"

#include "bounce_mod.h"
#include "console/wpad.h"
#include "num/nine.h"

namespace game_test {
namespace {

using Strings = std::vector<std::string>;

// One bounce logs these two events in this order. sound_events() takes the pass numbers off, so
// whole lists can be compared directly.
const Strings kWallSound = {"mod-set bounce.wav", "mod-start 0"};
const Strings kBarSound = {"mod-set bar_bounce.wav", "mod-start 0"};

// With n = 0 the list is empty, so the same comparison also proves that a pass made no sound at
// all.
Strings times(const Strings& s, int n) {
    Strings out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), s.begin(), s.end());
    return out;
}

class MatchRules : public GameTest {};

// ---- Bars -------------------------------------------------------------

struct PlayerBarCase {
    const char* name;
    // Top y of the bar under test before the first pass. The row is run twice, once for each bar.
    s32 start;
    u32 buttons;
    int passes;
    s32 expected;
};

class PlayerBar : public GameTest, public ::testing::WithParamInterface<PlayerBarCase> {};

// The bars are driven one after the other. While remote 1 holds the buttons, remote 2 holds
// nothing and the right bar must stay at 190, so a mix-up between the remotes shows in the first
// half.
TEST_P(PlayerBar, LeftOnRemote1AndRightOnRemote2StopAtTheSameBounds) {
    const PlayerBarCase& c = GetParam();
    park_match(2);
    backend->remote2_present = true;

    m.LBarY = c.start;
    backend->remote2 = 0;
    passes(c.passes, c.buttons);
    EXPECT_EQ(m.LBarY, c.expected) << "left bar, remote 1";
    EXPECT_EQ(m.RBarY, 190) << "remote 2 held nothing";

    m.RBarY = c.start;
    backend->remote2 = c.buttons;
    passes(c.passes, 0);
    EXPECT_EQ(m.RBarY, c.expected) << "right bar, remote 2";
}

// A step is 5, so 190 reaches 45 or 335 in 29 passes, and the other 31 of the 60 show that the bar
// stays there. The rows with both buttons fix the order as up first, then down: from 335 up gives
// 330 and down gives 335 again, while from 45 up is refused and down gives 50. The other order
// would end at 330 and 45.
INSTANTIATE_TEST_SUITE_P(
    Bounds, PlayerBar,
    ::testing::Values(PlayerBarCase{"UpStopsAt45", 190, WPAD_BUTTON_UP, 60, 45},
                      PlayerBarCase{"DownStopsAt335", 190, WPAD_BUTTON_DOWN, 60, 335},
                      PlayerBarCase{"OneStepUp", 190, WPAD_BUTTON_UP, 1, 185},
                      PlayerBarCase{"UpAndDownStayInTheMiddle", 190,
                                    WPAD_BUTTON_UP | WPAD_BUTTON_DOWN, 20, 190},
                      PlayerBarCase{"UpAndDownLeaveTheTopFor50", 45,
                                    WPAD_BUTTON_UP | WPAD_BUTTON_DOWN, 1, 50},
                      PlayerBarCase{"UpAndDownThenStayAt50", 45,
                                    WPAD_BUTTON_UP | WPAD_BUTTON_DOWN, 20, 50},
                      PlayerBarCase{"UpAndDownStayAtTheBottom", 335,
                                    WPAD_BUTTON_UP | WPAD_BUTTON_DOWN, 20, 335},
                      // Each bound as the rule tests it, one pass from
                      // either side of it: "top y <= 334" moves a bar at
                      // 334 (a top no bar reaches from 190, which is why
                      // the rows above cannot tell 334 from 330), "top y
                      // > 49" moves one at 50.
                      PlayerBarCase{"DownFrom330", 330, WPAD_BUTTON_DOWN, 1, 335},
                      PlayerBarCase{"DownFrom334", 334, WPAD_BUTTON_DOWN, 1, 339},
                      PlayerBarCase{"NotDownFrom335", 335, WPAD_BUTTON_DOWN, 1, 335},
                      PlayerBarCase{"UpFrom50", 50, WPAD_BUTTON_UP, 1, 45},
                      PlayerBarCase{"UpFrom54", 54, WPAD_BUTTON_UP, 1, 49},
                      PlayerBarCase{"NotUpFrom49", 49, WPAD_BUTTON_UP, 1, 49}),
    [](const auto& info) { return std::string(info.param.name); });

struct ComputerBarCase {
    const char* name;
    s32 difficulty;
    s32 ball_y;
    s32 expected;
};

class ComputerBar : public GameTest, public ::testing::WithParamInterface<ComputerBarCase> {};

// The ball is parked, so the bar has a fixed target. 200 passes are more than the longest way
// needs (74 steps of 2 from 190 to 42), and the extra pass then proves that the bar has come to
// rest and is not swinging between two places.
TEST_P(ComputerBar, FollowsTheBallWithOnlyALowerBound) {
    const ComputerBarCase& c = GetParam();
    park_match(1);
    CPU_dif = c.difficulty;
    m.BallY = c.ball_y;
    passes(200);
    EXPECT_EQ(m.RBarY, c.expected);
    pass();
    EXPECT_EQ(m.RBarY, c.expected) << "the bar settles";
}

// The expected places are whole steps from 190, of 2 for easy and 3 for hard: 190 + 73 * 2 = 336,
// 190 + 49 * 3 = 337, 190 - 74 * 2 = 42 and 190 - 49 * 3 = 43. This is why the two difficulties
// stop at different rows for the same ball.
INSTANTIATE_TEST_SUITE_P(
    Bounds, ComputerBar,
    ::testing::Values(ComputerBarCase{"EasyStopsAt336", 2, 380, 336},
                      ComputerBarCase{"HardStopsAt337", 3, 380, 337},
                      // Above the ball by less than a step, the two moves of a
                      // pass cancel; nothing holds the bar at 45.
                      ComputerBarCase{"EasyClimbsTo42", 2, 41, 42},
                      ComputerBarCase{"HardClimbsTo43", 3, 41, 43},
                      ComputerBarCase{"EasyStopsLevelWithTheBall", 2, 200, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MatchRules, ComputerIgnoresBothRemotes) {
    park_match(1);
    // Level with the right bar, the ball gives the computer no reason to move, so a change of
    // RBarY could only come from a remote. The left bar at 190 + 3 * 5 = 205 shows that the
    // buttons were really read.
    m.BallY = 190;
    backend->remote2_present = true;
    backend->remote2 = WPAD_BUTTON_UP;
    passes(3, WPAD_BUTTON_DOWN);
    EXPECT_EQ(m.RBarY, 190);
    EXPECT_EQ(m.LBarY, 205);
}

TEST_F(MatchRules, TwoPlayerBarIgnoresRemote1) {
    park_match(2);
    backend->remote2_present = true;
    passes(3, WPAD_BUTTON_DOWN);
    EXPECT_EQ(m.RBarY, 190);
}

// ---- Walls ------------------------------------------------------------

struct WallCase {
    const char* name;
    s32 ball_y;
    int draws_before;  // where the generator stands
    bool bounces;
    // The speed after a bounce is draw % modulus + offset: -4 to 0 at the bottom (5, -4) and 3 to
    // 6 at the top (4, 3). Both are 0 in rows without a bounce, where they are not used.
    int modulus;
    s32 offset;
};

class Wall : public GameTest, public ::testing::WithParamInterface<WallCase> {};

// The wall test looks at the row the ball stands on, and the new speed already counts for this
// pass's move. From 388 with a draw that leaves 2 by 5, the speed is -2 and the ball ends on 386.
// At x 200 no bar can join in.
TEST_P(Wall, BouncesOnThePositionBeforeTheMove) {
    const WallCase& c = GetParam();
    park_match(2);
    m.BallX = 200;
    m.BallY = c.ball_y;
    m.BallSpeedX = 3;
    m.BallSpeedY = 1;
    rand_state = Draws::after(c.draws_before);
    // A copy of the game's state, which moves on only when the test calls next(). It has to be
    // taken before the pass, as the pass may advance rand_state.
    Draws d{rand_state};

    pass();

    // next() runs only for a row that bounces. Otherwise d.state stays where it was, and comparing
    // it with rand_state below proves that the game drew nothing.
    const s32 speed = c.bounces ? d.next() % c.modulus + c.offset : 1;
    EXPECT_EQ(m.BallSpeedY, speed);
    EXPECT_EQ(m.BallY, c.ball_y + speed) << "moved after the bounce";
    EXPECT_EQ(m.BallX, 203);
    EXPECT_EQ(rand_state, d.state) << "one draw per bounce, none otherwise";
    EXPECT_EQ(sound_events(), times(kWallSound, c.bounces ? 1 : 0));
}

// 387 and 388, and 41 and 40, are the two sides of each wall test. The far rows show that it has
// no outer limit, and the "Later" rows that the speed follows the generator's state.
INSTANTIATE_TEST_SUITE_P(
    Rows, Wall,
    ::testing::Values(WallCase{"Bottom387Stays", 387, 0, false, 0, 0},
                      WallCase{"Bottom388", 388, 0, true, 5, -4},
                      WallCase{"Bottom388Later", 388, 7, true, 5, -4},
                      WallCase{"BottomFarBelow", 470, 2, true, 5, -4},
                      WallCase{"Top41Stays", 41, 0, false, 0, 0},
                      WallCase{"Top40", 40, 0, true, 4, 3},
                      WallCase{"Top40Later", 40, 9, true, 4, 3},
                      WallCase{"TopFarAbove", -30, 5, true, 4, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MatchRules, BottomWallZeroStepRunsAlongTheWallAndBouncesEveryPass) {
    park_match(2);
    m.BallX = 200;
    m.BallY = 390;
    m.BallSpeedX = 3;
    m.BallSpeedY = 2;
    // The fourth draw of a run leaves 4 by 5, which gives a step of 0.
    rand_state = Draws::after(3);
    Draws d{rand_state};
    // This also uses up the first bounce's draw in d, so the next call to d.next() below belongs
    // to the second bounce.
    ASSERT_EQ(d.next() % 5 - 4, 0);

    pass();
    EXPECT_EQ(m.BallSpeedY, 0);
    EXPECT_EQ(m.BallY, 390);

    pass();
    const s32 second = d.next() % 5 - 4;
    EXPECT_EQ(m.BallSpeedY, second);
    EXPECT_EQ(m.BallY, 390 + second);
    EXPECT_EQ(sound_events(), times(kWallSound, 2));
}

// A bounce does not put the ball back inside the field; it only sets a new speed. 37 + 3 = 40 is
// still on the wall, so the next pass draws again. That second step of 3 to 6 brings the ball to
// 43 or lower on the screen, past 40, and the third pass draws nothing.
TEST_F(MatchRules, BallStillBeyondTheTopWallBouncesAgain) {
    park_match(2);
    m.BallX = 200;
    m.BallY = 37;
    m.BallSpeedX = 3;
    m.BallSpeedY = -3;
    // The fifth draw leaves 0 by 4: a step of 3, from 37 to 40, still on the wall.
    rand_state = Draws::after(4);
    Draws d{rand_state};
    ASSERT_EQ(d.next() % 4 + 3, 3);

    pass();
    EXPECT_EQ(m.BallY, 40);
    pass();
    const s32 second = d.next() % 4 + 3;
    EXPECT_EQ(m.BallSpeedY, second);
    EXPECT_EQ(m.BallY, 40 + second);
    pass();
    EXPECT_EQ(rand_state, d.state) << "no third bounce";
    EXPECT_EQ(sound_events(), times(kWallSound, 2));
}

// ---- Bar hits ---------------------------------------------------------

struct HitCase {
    const char* name;
    bool right;  // which bar
    s32 x;       // ball position after the move
    s32 y;
    bool hit;
};

class BarWindow : public GameTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(BarWindow, HitOnTheMovedPosition) {
    const HitCase& c = GetParam();
    park_match(2);
    m.BallSpeedX = c.right ? 3 : -3;
    m.BallSpeedY = 0;
    // Stepping back by one move makes the ball land exactly on c.x. LeftX49 starts at 52, outside
    // the window, and must hit; LeftX39 starts at 42, inside it, and must not. A test on the
    // position before the move would fail both rows.
    m.BallX = c.x - m.BallSpeedX;
    m.BallY = c.y;
    rand_state = Draws::after(10);
    Draws d{rand_state};

    pass();

    // A hit changes the speed only: the ball stays where the move put it, even inside the window.
    ASSERT_EQ(m.BallX, c.x);
    if (c.hit) {
        const s32 speed = c.right ? d.next() % 4 - 5 : d.next() % 5 + 4;
        EXPECT_EQ(m.BallSpeedX, speed);
    } else {
        EXPECT_EQ(m.BallSpeedX, c.right ? 3 : -3);
    }
    EXPECT_EQ(rand_state, d.state);
    EXPECT_EQ(sound_events(), times(kBarSound, c.hit ? 1 : 0));
}

// Left bar at (40, 190): x 40 to 49, y 175 to 269. Right bar at (600, 190):
// x 582 to 591, same rows.
INSTANTIATE_TEST_SUITE_P(
    Edges, BarWindow,
    ::testing::Values(HitCase{"LeftX50", false, 50, 200, false},
                      HitCase{"LeftX49", false, 49, 200, true},
                      HitCase{"LeftX40", false, 40, 200, true},
                      HitCase{"LeftX39", false, 39, 200, false},
                      HitCase{"LeftY174", false, 45, 174, false},
                      HitCase{"LeftY175", false, 45, 175, true},
                      HitCase{"LeftY269", false, 45, 269, true},
                      HitCase{"LeftY270", false, 45, 270, false},
                      HitCase{"RightX581", true, 581, 200, false},
                      HitCase{"RightX582", true, 582, 200, true},
                      HitCase{"RightX591", true, 591, 200, true},
                      HitCase{"RightX592", true, 592, 200, false},
                      HitCase{"RightY174", true, 585, 174, false},
                      HitCase{"RightY175", true, 585, 175, true},
                      HitCase{"RightY269", true, 585, 269, true},
                      HitCase{"RightY270", true, 585, 270, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MatchRules, ReturnSpeedsCoverTheirRangesAndPointAway) {
    // Every draw of a long run: the left bar returns at 4 to 8, the right one
    // at -5 to -2.
    park_match(2);
    // Indexed by the size of the speed, up to 8. The range assertions in the loop come before each
    // count and end the test on failure, so no index can fall outside the vectors.
    std::vector<int> left(9), right(9);
    rand_state = 1;
    for (int i = 0; i < 200; ++i) {
        // The ball is set by hand before each pass to land on 45 and then on 585, well inside each
        // window. Each round therefore takes one draw for each bar, 400 in all.
        m.BallX = 45 + 3;
        m.BallSpeedX = -3;
        m.BallY = 200;
        pass();
        ASSERT_GE(m.BallSpeedX, 4);
        ASSERT_LE(m.BallSpeedX, 8);
        ++left[m.BallSpeedX];
        m.BallX = 585 - 3;
        m.BallSpeedX = 3;
        pass();
        ASSERT_GE(m.BallSpeedX, -5);
        ASSERT_LE(m.BallSpeedX, -2);
        ++right[-m.BallSpeedX];
    }
    for (int s = 4; s <= 8; ++s) EXPECT_GT(left[s], 0) << "left return " << s;
    for (int s = 2; s <= 5; ++s) EXPECT_GT(right[s], 0) << "right return -" << s;
}

// Nothing remembers that the ball was just returned. Any pass that ends inside the window is a new
// hit, with its own draw and its own sound.
TEST_F(MatchRules, BallInsideTheWindowTwicePassesBouncesTwice) {
    park_match(2);
    m.BallSpeedX = -3;
    m.BallSpeedY = 0;
    m.BallX = 43;
    m.BallY = 200;
    rand_state = 1;
    // Draws starts from state 1 by default, the value just given to rand_state, so both run in
    // step.
    Draws d;

    pass();  // lands on 40, returned at 4 to 8: still inside at 44 to 48
    const s32 first = d.next() % 5 + 4;
    EXPECT_EQ(m.BallX, 40);
    EXPECT_EQ(m.BallSpeedX, first);
    pass();
    EXPECT_EQ(m.BallX, 40 + first);
    EXPECT_EQ(m.BallSpeedX, d.next() % 5 + 4);
    EXPECT_EQ(sound_events(), times(kBarSound, 2));
}

TEST_F(MatchRules, WallAndBarInOnePassDrawInThatOrder) {
    park_match(2);
    m.BallX = 48;
    m.BallY = 388;
    m.BallSpeedX = -3;
    m.BallSpeedY = 4;
    // The window runs from 15 above the bar's top to 79 below it, here rows 315 to 409. After the
    // wall bounce the ball is on 384 to 388, so the bar is hit whatever the wall's draw gives.
    m.LBarY = 330;
    rand_state = 1;
    Draws d;
    pass();
    const s32 wall = d.next() % 5 - 4;
    const s32 bar = d.next() % 5 + 4;
    EXPECT_EQ(m.BallSpeedY, wall);
    EXPECT_EQ(m.BallSpeedX, bar);
    Strings both = kWallSound;
    both.insert(both.end(), kBarSound.begin(), kBarSound.end());
    EXPECT_EQ(sound_events(), both);
}

// ---- Points -----------------------------------------------------------

struct PointCase {
    const char* name;
    s32 x;       // before the move
    s32 speed;
    s32 p1, p2;  // scores after the pass
    s32 serve;   // horizontal speed of the serve, 0 for no point
};

class Point : public GameTest, public ::testing::WithParamInterface<PointCase> {};

TEST_P(Point, GivenOnlyBeyondTheLinesWithOneServe) {
    const PointCase& c = GetParam();
    park_match(2);
    m.BallX = c.x;
    m.BallSpeedX = c.speed;
    m.BallY = 250;
    m.BallSpeedY = 1;
    P1_Score = 3;
    P2_Score = 4;
    rand_state = Draws::after(20);
    Draws d{rand_state};

    pass();

    EXPECT_EQ(P1_Score, c.p1);
    EXPECT_EQ(P2_Score, c.p2);
    if (c.serve != 0) {
        EXPECT_EQ(m.BallX, 311);
        EXPECT_EQ(m.BallY, 190);
        EXPECT_EQ(m.BallSpeedX, c.serve);
        // Only the vertical speed of a serve after a point is drawn, from 2 to 4. The horizontal
        // one is fixed at 5 towards the side that scored, so a point takes one draw.
        EXPECT_EQ(m.BallSpeedY, d.next() % 3 + 2);
    } else {
        EXPECT_EQ(m.BallX, c.x + c.speed);
        EXPECT_EQ(m.BallY, 251);
    }
    EXPECT_EQ(rand_state, d.state);
    EXPECT_EQ(game_mode, MODE_MATCH);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Point,
    ::testing::Values(PointCase{"Right740NoPoint", 737, 3, 3, 4, 0},
                      PointCase{"Right741ForTheLeftBar", 738, 3, 4, 4, -5},
                      PointCase{"FarRight", 900, 8, 4, 4, -5},
                      PointCase{"Left100NoPoint", -97, -3, 3, 4, 0},
                      PointCase{"Left101ForTheRightBar", -98, -3, 3, 5, 5},
                      PointCase{"FarLeft", -300, -5, 3, 5, 5},
                      // Off the screen but not yet past the line: play goes on.
                      PointCase{"OffScreenRight", 650, 8, 3, 4, 0},
                      PointCase{"OffScreenLeft", -20, -5, 3, 4, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MatchRules, BallLeavesTheFieldAndTravelsOnUntilTheLine) {
    park_match(2);
    m.BallX = 600;
    m.BallY = 300;  // below the right bar's window
    m.BallSpeedX = 6;
    m.BallSpeedY = 0;
    int passes_to_point = 0;
    // The limit of 100 keeps the test from running for ever if the point never comes.
    while (P1_Score == 0 && passes_to_point < 100) {
        pass();
        ++passes_to_point;
    }
    // 600 + 6k > 740 first at k = 24.
    EXPECT_EQ(passes_to_point, 24);
    EXPECT_EQ(P1_Score, 1);
}

// ---- End of the match and pause ---------------------------------------

class MatchEnd : public GameTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MatchEnd, TenthPointEndsInThatPassAndItsFrameShowsTheOldScore) {
    const bool right_wins = GetParam();
    park_match(1);
    P1_Score = right_wins ? 2 : 9;
    P2_Score = right_wins ? 9 : 5;
    m.BallX = right_wins ? -98 : 738;
    m.BallSpeedX = right_wins ? -3 : 3;
    m.BallY = 300;
    // With a sound started beforehand, a stop at the end of the match would add a "mod-stop" event
    // to the two that this call logs.
    start_sound(bounce_mod);

    pass();
    EXPECT_EQ(right_wins ? P2_Score : P1_Score, 10);
    EXPECT_EQ(game_mode, MODE_TITLE);
    // This must be a copy, because the next pass fills frame again.
    const std::vector<u16> last_match_frame = frame;

    pass();  // the title menu's first pass shows the match's last frame
    EXPECT_EQ(backend->shown, last_match_frame);
    EXPECT_EQ(game_mode, MODE_TITLE);
    EXPECT_EQ(title_selected, 0);
    EXPECT_EQ(right_wins ? P2_Score : P1_Score, 10) << "kept until the next Restart";
    EXPECT_EQ(sound_events(), kWallSound) << "the end of a match leaves the sound playing";
}

INSTANTIATE_TEST_SUITE_P(Sides, MatchEnd, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Right" : "Left"; });

TEST_F(MatchRules, PlusPausesAfterTheWaitAndStopsTheSound) {
    park_match(1);
    pass();
    const MatchRecord before = m;
    pass(WPAD_BUTTON_PLUS);
    EXPECT_EQ(game_mode, MODE_PAUSE);
    EXPECT_EQ(backend->vsyncs, 2) << "the pass still waited";
    EXPECT_NE(m.RBarY, before.RBarY) << "the pass still moved the match";
    EXPECT_EQ(sound_events(), Strings{"mod-stop -1"});
}

// PLUS stays down through all three passes, the pause menu's included. Letting go in between would
// make the last one a new press.
TEST_F(MatchRules, HeldPlusPausesOnce) {
    park_match(1);
    pass(WPAD_BUTTON_PLUS);
    ASSERT_EQ(game_mode, MODE_PAUSE);
    pass(WPAD_BUTTON_PLUS | WPAD_BUTTON_A);  // A newly pressed: Continue
    ASSERT_EQ(game_mode, MODE_MATCH);
    pass(WPAD_BUTTON_PLUS);
    EXPECT_EQ(game_mode, MODE_MATCH) << "PLUS was held, not newly pressed";
}

TEST_F(MatchRules, Remote2CannotPause) {
    park_match(2);
    backend->remote2_present = true;
    // A pass with remote 2 released comes first, so that PLUS is then a new press, the kind that
    // would pause the match from remote 1.
    pass();
    backend->remote2 = WPAD_BUTTON_PLUS;
    passes(3);
    EXPECT_EQ(game_mode, MODE_MATCH);
}

// The end test looks at the score itself, not at a point made in this pass. The 10 survives the
// pause, so the first pass after "Continue" ends the match again although the ball has only moved
// from the serve, 311 - 5 = 306.
TEST_F(MatchRules, TenthPointWithPlusPausesThenContinueEndsAgainShowingTheTen) {
    park_match(1);
    P1_Score = 9;
    m.BallX = 738;
    m.BallSpeedX = 3;
    m.BallY = 300;

    pass(WPAD_BUTTON_PLUS);
    EXPECT_EQ(P1_Score, 10);
    EXPECT_EQ(game_mode, MODE_PAUSE) << "the pause test comes after the end test";

    pass(WPAD_BUTTON_A);  // "Continue"
    ASSERT_EQ(game_mode, MODE_MATCH);
    const MatchRecord kept = m;
    EXPECT_EQ(P1_Score, 10);

    pass();  // one more match pass, drawing the 10, then the end again
    EXPECT_EQ(game_mode, MODE_TITLE);
    EXPECT_TRUE(HasPicture(frame.data(), 250, 420, 17, 24, nine_img));
    EXPECT_EQ(m.BallX, kept.BallX + kept.BallSpeedX);
}

struct AfterTenCase {
    const char* name;
    // Presses of DOWN from "Continue", where the pause menu opens.
    int downs;
    s32 mode;
};

class AfterTen : public GameTest, public ::testing::WithParamInterface<AfterTenCase> {};

TEST_P(AfterTen, RestartAndMainMenuBeginAfresh) {
    const AfterTenCase& c = GetParam();
    park_match(1);
    P2_Score = 9;
    m.BallX = -98;
    m.BallSpeedX = -3;
    m.BallY = 300;
    pass(WPAD_BUTTON_PLUS);
    ASSERT_EQ(game_mode, MODE_PAUSE);
    ASSERT_EQ(P2_Score, 10);
    for (int i = 0; i < c.downs; ++i) {
        pass(WPAD_BUTTON_DOWN);
        // The empty pass releases the button; without it a second DOWN would count as held and the
        // cursor would not move.
        pass();
    }
    // Taken only now, because the point's serve has already used a draw. The next two draws belong
    // to the new match.
    Draws d{rand_state};
    pass(WPAD_BUTTON_A);
    EXPECT_EQ(game_mode, c.mode);
    EXPECT_EQ(P1_Score, 0);
    EXPECT_EQ(P2_Score, 0);
    // Values in braces are worked out from left to right, so the first draw is the horizontal
    // speed (4 to 8) and the second the vertical one (2 to 4), the order in which the game must
    // draw them.
    const MatchRecord fresh = {311, 190, d.next() % 5 + 4, d.next() % 3 + 2, 40, 190, 600, 190};
    EXPECT_EQ(m.BallX, fresh.BallX);
    EXPECT_EQ(m.BallY, fresh.BallY);
    EXPECT_EQ(m.BallSpeedX, fresh.BallSpeedX);
    EXPECT_EQ(m.BallSpeedY, fresh.BallSpeedY);
    EXPECT_EQ(m.LBarY, 190);
    EXPECT_EQ(m.RBarY, 190);
    EXPECT_EQ(num_players, 1);
}

INSTANTIATE_TEST_SUITE_P(Choices, AfterTen,
                         ::testing::Values(AfterTenCase{"Restart", 1, MODE_MATCH},
                                           AfterTenCase{"MainMenu", 2, MODE_TITLE}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace game_test
