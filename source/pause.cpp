// The pause menu and the information screen.
#include "game.h"

#include "GRRLIB.h"
#include "console/video.h"
#include "console/wpad.h"

namespace {

// Three white lines under a heading, each a pixel lower and a pixel shorter
// at both ends.
void draw_heading_rule() {
    GRRLIB_Line(45, 100, 600, 100, WHITE);
    GRRLIB_Line(46, 101, 599, 101, WHITE);
    GRRLIB_Line(47, 102, 598, 102, WHITE);
}

}  // namespace

void pause_pass(MatchRecord& m) {
    GRRLIB_Render();
    WPAD_ScanPads();
    GRRLIB_FillScreen(BLACK);

    print(298, 80, "PAUSE", HEADING_BLUE, BLACK);
    draw_heading_rule();

    // Unlike the other menus, the cursor moves before it is drawn, so a move
    // shows in this very pass.
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_DOWN) && pause_selected < 2) {
        pause_selected += 1;
        pause_position += 20;
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_UP) && pause_selected > 0) {
        pause_selected -= 1;
        pause_position -= 20;
    }

    draw_menu_box(77, 242);
    print(70, 170, "Continue", WHITE, BOX_GREY);
    print(70, 190, "Restart", WHITE, BOX_GREY);
    print(70, 210, "Main menu", WHITE, BOX_GREY);
    print(50, pause_position, ">", WHITE, BOX_GREY);

    // The match stopped the sound when it paused; none of these starts it.
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_A) && pause_selected == 0) {
        pause_position = 170;
        game_mode = MODE_MATCH;
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_A) && pause_selected == 1) {
        Restart(m);
        pause_selected = 0;
        pause_position = 170;
        game_mode = MODE_MATCH;
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_A) && pause_selected == 2) {
        Restart(m);
        pause_selected = 0;
        pause_position = 170;
        game_mode = MODE_TITLE;
    }

    VIDEO_WaitVSync();
}

void info_pass() {
    GRRLIB_Render();
    WPAD_ScanPads();
    GRRLIB_FillScreen(BLACK);

    print(270, 80, "INFORMATION", HEADING_BLUE, BLACK);
    draw_heading_rule();
    print(50, 120, "This is a VERY simple game of TARV for Wii.", WHITE, BLACK);
    print(50, 140, "Created from zero, it's not a port of any kind.", WHITE, BLACK);
    print(50, 180, "Move the left bar with Wiimote 1, and the right one with ", WHITE, BLACK);
    print(50, 200, "Wiimote 2.", WHITE, BLACK);
    print(50, 220, "Press PLUS to open pause the game.", WHITE, BLACK);
    print(50, 260, "TODO list and credits are in the README", WHITE, BLACK);
    print(40, 400, "Press A or B to return...", WHITE, BLACK);

    if (WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_A) {
        game_mode = MODE_TITLE;
    }
    if (WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_B) {
        game_mode = MODE_TITLE;
    }

    VIDEO_WaitVSync();
}
