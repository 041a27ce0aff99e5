// What a match pass draws: field, ball, bars, labels and score digits.
#include "game_fixture.h"

#include "console/wpad.h"
#include "num/eight.h"
#include "num/five.h"
#include "num/four.h"
#include "num/nine.h"
#include "num/one.h"
#include "num/seven.h"
#include "num/six.h"
#include "num/three.h"
#include "num/two.h"
#include "num/zero.h"

namespace game_test {
namespace {

// Each test takes a parked match, overrides the few values it needs, runs a pass and reads the
// frame. A pass draws before it moves anything, so the expected places are those set beforehand,
// even where the record has changed by the time of the checks.
class MatchDrawing : public GameTest {};

struct WallLine {
    int y, x1, x2;
};

TEST_F(MatchDrawing, WallsCentreLineBallAndBarsWhereTheyStoodBeforeTheMoves) {
    park_match(1);
    m.BallX = 100;
    m.BallY = 300;
    m.BallSpeedX = 4;
    pass(WPAD_BUTTON_UP);
    // All three pieces must have moved by now, or the checks below could not tell a frame drawn
    // before the moves from one drawn after them.
    ASSERT_EQ(m.BallX, 104);
    ASSERT_EQ(m.LBarY, 185);
    ASSERT_EQ(m.RBarY, 192);
    const u16* f = frame.data();

    // Each wall narrows by a pixel a line towards the field.
    for (const WallLine& w : {WallLine{40, 25, 620}, WallLine{41, 26, 619}, WallLine{42, 27, 618},
                              WallLine{400, 27, 618}, WallLine{401, 26, 619},
                              WallLine{402, 25, 620}}) {
        EXPECT_TRUE(AllColour(f, w.x1, w.y, w.x2, w.y, WHITE)) << "row " << w.y;
        EXPECT_EQ(px(w.x1 - 1, w.y), BLACK) << "row " << w.y;
        EXPECT_EQ(px(w.x2 + 1, w.y), BLACK) << "row " << w.y;
    }
    // The centre line shows between the walls only.
    EXPECT_TRUE(AllColour(f, 319, 43, 321, 399, CENTRE_BLUE));
    EXPECT_TRUE(AllColour(f, 319, 40, 321, 42, WHITE));
    EXPECT_TRUE(AllColour(f, 319, 400, 321, 402, WHITE));
    EXPECT_TRUE(AllColour(f, 318, 43, 318, 399, BLACK));
    EXPECT_TRUE(AllColour(f, 322, 43, 322, 399, BLACK));
    EXPECT_TRUE(AllColour(f, 319, 39, 321, 39, BLACK));
    EXPECT_TRUE(AllColour(f, 319, 403, 321, 403, BLACK));

    // Ball 18 x 16 at its place before the move.
    EXPECT_TRUE(AllColour(f, 100, 300, 117, 315, WHITE));
    // A ball drawn after its move would cover x 104 to 121, so black at 118 to 121 proves the old
    // place.
    EXPECT_TRUE(AllColour(f, 118, 300, 121, 315, BLACK));
    EXPECT_TRUE(AllColour(f, 99, 299, 118, 299, BLACK));
    EXPECT_TRUE(AllColour(f, 99, 316, 118, 316, BLACK));

    // Bars 9 x 64 at their places before the move.
    for (auto [x, y] : {std::pair{40, 190}, std::pair{600, 190}}) {
        // A right bar drawn at 192 would leave rows 190 and 191 black here; a left bar drawn at
        // 185 would whiten row 189, which the next check catches.
        EXPECT_TRUE(AllColour(f, x, y, x + 8, y + 63, WHITE)) << x;
        EXPECT_TRUE(AllColour(f, x - 1, y - 1, x + 9, y - 1, BLACK)) << x;
        EXPECT_TRUE(AllColour(f, x - 1, y + 64, x + 9, y + 64, BLACK)) << x;
        EXPECT_TRUE(AllColour(f, x - 1, y, x - 1, y + 63, BLACK)) << x;
        EXPECT_TRUE(AllColour(f, x + 9, y, x + 9, y + 63, BLACK)) << x;
    }

    // Nothing above the field, and only the labels below it.
    EXPECT_TRUE(AllColour(f, 0, 0, 639, 39, BLACK));
    EXPECT_TRUE(AllColour(f, 0, 403, 639, 414, BLACK));
    // The score digits start at row 420 and are 24 high, so row 443 is the last one in use.
    EXPECT_TRUE(AllColour(f, 0, 444, 639, 479, BLACK));
}

// The ball's box overlaps the blue centre line at x 319 to 321, so an all-white box means the ball
// is drawn after the line.
TEST_F(MatchDrawing, BallCoversTheLinesItLiesOn) {
    park_match(2);
    m.BallX = 312;
    m.BallY = 395;
    pass();
    EXPECT_TRUE(AllColour(frame.data(), 312, 395, 329, 410, WHITE));
}

struct EdgeCase {
    const char* name;
    s32 x, y;
    int x0, y0, x1, y1;  // what shows of the ball, x0 > x1 for nothing
};

class BallAtTheEdge : public GameTest, public ::testing::WithParamInterface<EdgeCase> {};

// The ball is 18 x 16 and is clipped, not shifted: at x -10 it would end at x 7, so columns 0 to 7
// show.
TEST_P(BallAtTheEdge, IsDrawnInPart) {
    const EdgeCase& c = GetParam();
    park_match(2);
    m.BallX = c.x;
    m.BallY = c.y;
    pass();
    EXPECT_EQ(game_mode, MODE_MATCH);
    int inside = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool in_ball = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
            if (in_ball) {
                ++inside;
                ASSERT_EQ(px(x, y), WHITE) << x << ", " << y;
            }
        }
    }
    // The count catches an expected rectangle that itself reaches off the screen, since the loop
    // would silently test fewer pixels. "Left" must give 8 * 16 = 128.
    EXPECT_EQ(inside, c.x0 > c.x1 ? 0 : (c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1));
    // Beside the part that shows, on the ball's rows, the screen is black.
    if (c.x0 > c.x1) {
        const int edge = c.x < 0 ? 0 : kWidth - 1;
        EXPECT_TRUE(AllColour(frame.data(), edge, c.y, edge, c.y + 15, BLACK));
    }
    // At column 0 there is no left neighbour: px(-1, y) would read the last pixel of the row
    // above.
    if (c.x0 > 0 && c.x0 <= c.x1) {
        EXPECT_EQ(px(c.x0 - 1, c.y0), BLACK);
    }
    if (c.x1 < kWidth - 1 && c.x0 <= c.x1) {
        EXPECT_EQ(px(c.x1 + 1, c.y0), BLACK);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, BallAtTheEdge,
    ::testing::Values(EdgeCase{"Left", -10, 300, 0, 300, 7, 315},
                      EdgeCase{"GoneLeft", -18, 300, 1, 0, 0, 0},
                      EdgeCase{"Right", 630, 300, 630, 300, 639, 315},
                      EdgeCase{"GoneRight", 640, 300, 1, 0, 0, 0},
                      EdgeCase{"Bottom", 200, 470, 200, 470, 217, 479}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MatchDrawing, OnePlayerLabels) {
    park_match(1);
    pass();
    const u16* f = frame.data();
    EXPECT_TRUE(HasText(f, 30, 415, "Player 1", WHITE, BLACK));
    EXPECT_TRUE(HasText(f, 590, 415, "CPU", WHITE, BLACK));
    EXPECT_TRUE(HasText(f, 272, 424, " - SCORE - ", WHITE, BLACK));
    EXPECT_TRUE(AllColour(f, 545, 415, 589, 430, BLACK)) << "no \"Player 2\"";
}

TEST_F(MatchDrawing, TwoPlayerLabels) {
    park_match(2);
    pass();
    const u16* f = frame.data();
    EXPECT_TRUE(HasText(f, 30, 415, "Player 1", WHITE, BLACK));
    // Cells are 9 wide, so this text covers x 545 to 616, including 590 where "CPU" would start.
    EXPECT_TRUE(HasText(f, 545, 415, "Player 2", WHITE, BLACK));
    EXPECT_TRUE(HasText(f, 272, 424, " - SCORE - ", WHITE, BLACK));
}

struct DigitCase {
    s32 score;
    const u16* picture;
};

class ScoreDigit : public GameTest, public ::testing::WithParamInterface<DigitCase> {};

// The other side gets a different digit, 1 against a 0 and otherwise 0, so swapped sides fail in
// the first half.
TEST_P(ScoreDigit, DrawnForEitherSide) {
    const DigitCase& c = GetParam();
    park_match(1);
    P1_Score = c.score;
    P2_Score = c.score == 0 ? 1 : 0;
    pass();
    EXPECT_TRUE(HasPicture(frame.data(), 250, 420, 17, 24, c.picture)) << "left";
    EXPECT_TRUE(HasPicture(frame.data(), 375, 420, 17, 24, c.score == 0 ? one_img : zero_img))
        << "right";

    // A score of 10 ends the match in the pass above, so the match has to be set up again before
    // the other side is tried.
    park_match(1);
    P1_Score = 0;
    P2_Score = c.score;
    pass();
    EXPECT_TRUE(HasPicture(frame.data(), 375, 420, 17, 24, c.picture)) << "right";
    EXPECT_TRUE(HasPicture(frame.data(), 250, 420, 17, 24, zero_img)) << "left";
}

INSTANTIATE_TEST_SUITE_P(
    Scores, ScoreDigit,
    ::testing::Values(DigitCase{0, zero_img}, DigitCase{1, one_img}, DigitCase{2, two_img},
                      DigitCase{3, three_img}, DigitCase{4, four_img}, DigitCase{5, five_img},
                      DigitCase{6, six_img}, DigitCase{7, seven_img}, DigitCase{8, eight_img},
                      DigitCase{9, nine_img}, DigitCase{10, nine_img}),
    [](const auto& info) { return std::to_string(info.param.score); });

// The ball goes from 738 to 741, past the line at 740. The point is counted after the drawing, so
// the 8 appears a pass later.
TEST_F(MatchDrawing, DigitsShowTheScoreBeforeThePassesPoint) {
    park_match(1);
    P1_Score = 7;
    m.BallX = 738;
    m.BallSpeedX = 3;
    m.BallY = 300;
    pass();
    EXPECT_EQ(P1_Score, 8);
    EXPECT_TRUE(HasPicture(frame.data(), 250, 420, 17, 24, seven_img));
    pass();
    EXPECT_TRUE(HasPicture(frame.data(), 250, 420, 17, 24, eight_img));
}

}  // namespace
}  // namespace game_test
