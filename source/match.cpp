// The match: one pass per video frame while game_mode is MODE_MATCH.
#include "game.h"

#include "GRRLIB.h"
#include "bar_bounce_mod.h"
#include "bounce_mod.h"
#include "console/video.h"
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

namespace {

// A player's bar moves 5 pixels a step; these bounds are tested before the
// step, so from 190 it stops at 45 and 335.
constexpr s32 BAR_STEP = 5;
constexpr s32 BAR_UP_LIMIT = 49;
constexpr s32 BAR_DOWN_LIMIT = 334;

// The ball bounces on its top edge's position before the move.
constexpr s32 BOTTOM_WALL = 387;
constexpr s32 TOP_WALL = 40;

// A ball past these lines has left the field for good.
constexpr s32 RIGHT_OUT = 740;
constexpr s32 LEFT_OUT = -100;

constexpr s32 SERVE_X = 311;
constexpr s32 SERVE_Y = 190;
constexpr s32 SERVE_SPEED = 5;

constexpr s32 WINNING_SCORE = 10;

// A player's bar, moved by the buttons held on one remote.
void move_player_bar(s32& bar_y, s32 chan) {
    if ((WPAD_ButtonsHeld(chan) & WPAD_BUTTON_UP) && bar_y > BAR_UP_LIMIT) {
        bar_y -= BAR_STEP;
    }
    if ((WPAD_ButtonsHeld(chan) & WPAD_BUTTON_DOWN) && bar_y <= BAR_DOWN_LIMIT) {
        bar_y += BAR_STEP;
    }
}

// Four stacked space cells on white: a block 9 wide and 64 high.
void draw_bar(s32 x, s32 y) {
    print(x, y, " ", BLACK, WHITE);
    print(x, y + 16, " ", BLACK, WHITE);
    print(x, y + 32, " ", BLACK, WHITE);
    print(x, y + 48, " ", BLACK, WHITE);
}

void draw_field(const MatchRecord& m) {
    GRRLIB_Line(320, 40, 320, 400, CENTRE_BLUE);
    GRRLIB_Line(319, 40, 319, 400, CENTRE_BLUE);
    GRRLIB_Line(321, 40, 321, 400, CENTRE_BLUE);
    GRRLIB_Line(25, 40, 620, 40, WHITE);
    GRRLIB_Line(26, 41, 619, 41, WHITE);
    GRRLIB_Line(27, 42, 618, 42, WHITE);
    GRRLIB_Line(27, 400, 618, 400, WHITE);
    GRRLIB_Line(26, 401, 619, 401, WHITE);
    GRRLIB_Line(25, 402, 620, 402, WHITE);
    print(m.BallX, m.BallY, "  ", BLACK, WHITE);
    draw_bar(m.LBarX, m.LBarY);
    draw_bar(m.RBarX, m.RBarY);
}

const u16* digit_picture(s32 score) {
    if (score == 0) return zero_img;
    if (score == 1) return one_img;
    if (score == 2) return two_img;
    if (score == 3) return three_img;
    if (score == 4) return four_img;
    if (score == 5) return five_img;
    if (score == 6) return six_img;
    if (score == 7) return seven_img;
    if (score == 8) return eight_img;
    return nine_img;  // 9, and the 10 that "Continue" can show once
}

void draw_score() {
    print(30, 415, "Player 1", WHITE, BLACK);
    if (num_players == 1) {
        print(590, 415, "CPU", WHITE, BLACK);
    }
    if (num_players == 2) {
        print(545, 415, "Player 2", WHITE, BLACK);
    }
    print(272, 424, " - SCORE - ", WHITE, BLACK);
    GRRLIB_DrawImg(250, 420, zero_width, zero_high, digit_picture(P1_Score), 0.0f, 1.0f);
    GRRLIB_DrawImg(375, 420, zero_width, zero_high, digit_picture(P2_Score), 0.0f, 1.0f);
}

}  // namespace

void match_pass(MatchRecord& m) {
    // The match samples the remotes before it presents the last frame.
    WPAD_ScanPads();
    GRRLIB_Render();
    GRRLIB_FillScreen(BLACK);

    // Everything is drawn where it stood before this pass's moves.
    draw_field(m);

    move_player_bar(m.LBarY, WPAD_CHAN_0);

    if (num_players == 1) {
        // The computer follows the ball's top edge. Only its way down is
        // bounded, so it can climb above where a player's bar stops.
        if (m.RBarY > m.BallY) {
            m.RBarY -= CPU_dif;
        }
        if (m.BallY > m.RBarY && m.RBarY <= BAR_DOWN_LIMIT) {
            m.RBarY += CPU_dif;
        }
    } else if (num_players == 2) {
        move_player_bar(m.RBarY, WPAD_CHAN_1);
    }

    // The walls look only at the position, so a ball still beyond a wall
    // after its bounce bounces again next pass. The bottom wall can give a
    // step of 0, which sends the ball straight along it.
    if (m.BallY > BOTTOM_WALL) {
        m.BallSpeedY = game_rand() % 5 - 4;
        start_sound(bounce_mod);
    }
    if (m.BallY <= TOP_WALL) {
        m.BallSpeedY = game_rand() % 4 + 3;
        start_sound(bounce_mod);
    }

    m.BallX += m.BallSpeedX;
    m.BallY += m.BallSpeedY;

    // Each bar's window is 10 positions wide and reaches 80 pixels below its
    // top: wider than the ball ever moves in one pass, so it cannot slip
    // through. The new step always points away from the bar.
    if (m.BallX <= m.LBarX + 9 && m.BallX >= m.LBarX && m.BallY > m.LBarY - 16 &&
        m.BallY < m.LBarY + 80) {
        m.BallSpeedX = game_rand() % 5 + 4;
        start_sound(bar_bounce_mod);
    }
    if (m.BallX + 18 >= m.RBarX && m.RBarX >= m.BallX + 9 && m.BallY > m.RBarY - 16 &&
        m.BallY < m.RBarY + 80) {
        m.BallSpeedX = game_rand() % 4 - 5;
        start_sound(bar_bounce_mod);
    }

    // The digits show the score before this pass's point.
    draw_score();

    // The serve puts the ball back at 311, so only one point per pass.
    if (m.BallX > RIGHT_OUT) {
        P1_Score += 1;
        m.BallX = SERVE_X;
        m.BallY = SERVE_Y;
        m.BallSpeedX = -SERVE_SPEED;
        m.BallSpeedY = game_rand() % 3 + 2;
    }
    if (m.BallX < LEFT_OUT) {
        P2_Score += 1;
        m.BallX = SERVE_X;
        m.BallY = SERVE_Y;
        m.BallSpeedX = SERVE_SPEED;
        m.BallSpeedY = game_rand() % 3 + 2;
    }

    if (P1_Score == WINNING_SCORE) {
        game_mode = MODE_TITLE;
    }
    if (P2_Score == WINNING_SCORE) {
        game_mode = MODE_TITLE;
    }

    VIDEO_WaitVSync();

    // Tested after the end of the match, so a pause asked for in the pass
    // of the tenth point wins over the title menu.
    if (WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_PLUS) {
        MODPlay_Stop(&snd);
        game_mode = MODE_PAUSE;
    }
}
