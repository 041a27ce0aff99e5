// Shared state, the generator, start-up and Restart.
#include "game.h"

#include "GRRLIB.h"
#include "console/video.h"
#include "console/wpad.h"
#include "fonts/font5.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Holds the state the screens share and the helpers they call. start_up must run first: it fills
// the match record, allocates the frame, then brings up video, remotes, sound and drawing. Restart
// resets that record and both scores but leaves menu choices and CPU_dif alone. Both draw speeds
// from game_rand, so call order decides the values.
CONSOLE_SAVED s32 game_mode = MODE_TITLE;
CONSOLE_SAVED s32 title_selected = 0;
CONSOLE_SAVED s32 title_position = 170;
CONSOLE_SAVED s32 players_selected = 0;
CONSOLE_SAVED s32 players_position = 170;
CONSOLE_SAVED s32 pause_selected = 0;
CONSOLE_SAVED s32 pause_position = 170;
CONSOLE_SAVED s32 num_players = 1;
CONSOLE_SAVED s32 CPU_dif = 2;
CONSOLE_SAVED s32 P1_Score = 0;
CONSOLE_SAVED s32 P2_Score = 0;

CONSOLE_SAVED MODPlay snd;

CONSOLE_SAVED u64 rand_state = 1;

namespace {
constexpr u64 RAND_MULTIPLIER = 6364136223846793005ULL;
constexpr int FRAME_BYTES = 640 * 480 * 2;
}  // namespace

s32 game_rand() {
    rand_state = rand_state * RAND_MULTIPLIER + 1;
    // Takes bits 32 to 62, since the low bits of such a generator repeat in short cycles; the
    // cleared sign bit keeps % results non-negative.
    return static_cast<s32>((rand_state >> 32) & 0x7FFFFFFF);
}

void start_sound(const void* module) {
    MODPlay_SetMOD(&snd, module);
    MODPlay_Start(&snd);
}

void start_up(MatchRecord& m) {
    m.BallX = 311;
    m.BallY = 190;
    // These two speeds are overwritten by Restart before any match is shown,
    // but their draws still move the sequence on.
    m.BallSpeedX = game_rand() % 4 + 3;
    m.BallSpeedY = game_rand() % 3 - 2;
    m.LBarX = 40;
    m.LBarY = 190;
    m.RBarX = 600;
    m.RBarY = 190;

    // Must precede GRRLIB_Start, which hands this frame to the display.
    GRRLIB_buffer = static_cast<u16*>(std::malloc(FRAME_BYTES));
    if (GRRLIB_buffer == nullptr) {
        std::fprintf(stderr, "tarv: cannot allocate the %d-byte frame\n", FRAME_BYTES);
        std::exit(1);
    }
    // The first pass presents the frame before anything is drawn into it.
    std::memset(GRRLIB_buffer, 0, FRAME_BYTES);

    VIDEO_Init();
    WPAD_Init();
    WPAD_SetIdleTimeout(60);
    MODPlay_Init(&snd);
    GRRLIB_InitVideo();
    GRRLIB_Start();
    VIDEO_WaitVSync();
}

void Restart(MatchRecord& m) {
    m.BallX = 311;
    m.BallY = 190;
    // Gives 4 to 8, and the next draw 2 to 4, so both speeds start positive.
    m.BallSpeedX = game_rand() % 5 + 4;
    m.BallSpeedY = game_rand() % 3 + 2;
    m.LBarX = 40;
    m.LBarY = 190;
    m.RBarX = 600;
    m.RBarY = 190;
    P1_Score = 0;
    P2_Score = 0;
}

void print(int x, int y, const char* text, u16 fg, u16 bg) {
    GRRLIB_Print(x, y, font5_char_width, font5_char_high, text, font5, fg, bg);
}

void draw_menu_box(int hight, int widht) {
    GRRLIB_DrawRectangle(39, 159, hight, widht, BOX_GREY, 1);
    GRRLIB_DrawRectangle(39, 159, hight, widht, WHITE, 0);
    // Both edges are drawn, so widht 100 puts the outer columns at 39 and 139 and these at 40 and
    // 138.
    GRRLIB_DrawRectangle(40, 160, hight - 2, widht - 2, WHITE, 0);
}
