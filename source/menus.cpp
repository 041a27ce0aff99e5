// The title menu and the players menu.
//
// Both draw the cursor before they test the buttons, so a move shows in the
// next pass. Only Wii Remote 1 steers them; remote 2 is only probed.
#include "game.h"

#include "GRRLIB.h"
#include "bounce_mod.h"
#include "console/video.h"
#include "console/wpad.h"
#include "img/logo.h"

#include <cstdlib>

namespace {

void draw_logo_and_version() {
    GRRLIB_DrawImg(212, 50, logo_width, logo_high, logo_img, 0.0f, 1.0f);
    print(248, 110, "Wii Version 1.1", WHITE, BLACK);
}

}  // namespace

void title_pass(MatchRecord& m) {
    GRRLIB_Render();
    WPAD_ScanPads();
    GRRLIB_FillScreen(BLACK);

    draw_logo_and_version();
    draw_menu_box(97, 262);
    print(70, 170, "New game", WHITE, BOX_GREY);
    print(70, 190, "Information", WHITE, BOX_GREY);
    print(70, 210, "Online Mode", OFF_GREY, BOX_GREY);
    print(70, 230, "Exit", WHITE, BOX_GREY);
    print(243, 440, "Coded by QuelBrix", CREDIT_GREEN, BLACK);
    print(50, title_position, ">", WHITE, BOX_GREY);

    // A real cursor move silences "Online Mode"; a move against the end of
    // the menu changes nothing, the sound included.
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_DOWN) && title_selected < 3) {
        title_selected += 1;
        title_position += 20;
        MODPlay_Stop(&snd);
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_UP) && title_selected > 0) {
        title_selected -= 1;
        title_position -= 20;
        MODPlay_Stop(&snd);
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_A) && title_selected == 0) {
        Restart(m);
        game_mode = MODE_PLAYERS;
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_A) && title_selected == 1) {
        game_mode = MODE_INFO;
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_A) && title_selected == 2) {
        start_sound(bounce_mod);
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_A) && title_selected == 3) {
        std::exit(0);
    }
    // B and HOME only put the cursor on "Exit"; they choose nothing.
    if (WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_B) {
        title_selected = 3;
        title_position = 230;
    }
    if (WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_HOME) {
        title_selected = 3;
        title_position = 230;
    }

    VIDEO_WaitVSync();
}

void players_pass(MatchRecord& m) {
    // What the probe says about remote 2's attachment is never looked at.
    u32 type;

    GRRLIB_Render();
    WPAD_ScanPads();
    GRRLIB_FillScreen(BLACK);

    draw_logo_and_version();
    draw_menu_box(77, 262);
    print(70, 170, "1P VS CPU", WHITE, BOX_GREY);
    if (WPAD_Probe(WPAD_CHAN_1, &type) == WPAD_ERR_NONE) {
        print(70, 190, "1P VS 2P", WHITE, BOX_GREY);
    } else {
        print(70, 190, "1P VS 2P", DISABLED_GREY, BOX_GREY);
    }
    print(70, 210, "Go back", WHITE, BOX_GREY);
    if (players_selected == 1 && WPAD_Probe(WPAD_CHAN_1, &type) != WPAD_ERR_NONE) {
        print(140, 300, "Please connect Wiimote 2 to use this mode", WARNING_RED, BLACK);
    }
    // The difficulty selector always fills ten cells; the grey arrow is the
    // one that cannot change it.
    if (CPU_dif == 2) {
        print(181, 170, "   Easy >>", WHITE, BOX_GREY);
        print(181, 170, "<<", DISABLED_GREY, BOX_GREY);
    }
    if (CPU_dif == 3) {
        print(181, 170, "<< Hard ", WHITE, BOX_GREY);
        print(253, 170, ">>", DISABLED_GREY, BOX_GREY);
    }
    print(243, 440, "Coded by QuelBrix", CREDIT_GREEN, BLACK);
    print(50, players_position, ">", WHITE, BOX_GREY);

    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_DOWN) && players_selected < 2) {
        players_selected += 1;
        players_position += 20;
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_UP) && players_selected > 0) {
        players_selected -= 1;
        players_position -= 20;
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_LEFT) && CPU_dif == 3 &&
        players_selected == 0) {
        CPU_dif = 2;
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_RIGHT) && CPU_dif == 2 &&
        players_selected == 0) {
        CPU_dif = 3;
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_A) && players_selected == 0) {
        num_players = 1;
        Restart(m);
        game_mode = MODE_MATCH;
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_A) && players_selected == 1 &&
        WPAD_Probe(WPAD_CHAN_1, &type) == WPAD_ERR_NONE) {
        num_players = 2;
        Restart(m);
        game_mode = MODE_MATCH;
    }
    if ((WPAD_ButtonsDown(WPAD_CHAN_0) & WPAD_BUTTON_A) && players_selected == 2) {
        players_selected = 0;
        players_position = 170;
        game_mode = MODE_TITLE;
    }

    VIDEO_WaitVSync();
}
