// TARV: start-up and the frame loop.
#include "console/system.h"
#include "game.h"

int main() {
    // The match lives here for the whole run; the screens reach it only
    // through the reference they are given.
    CONSOLE_SAVED static MatchRecord match;
    start_up(match);

    // Five screen loops in a fixed order, for ever. A pass that changes
    // game_mode runs to its end; the next screen's loop in this order (or,
    // for an earlier screen, after the top) takes the very next frame.
    for (;;) {
        while (game_mode == MODE_TITLE) {
            title_pass(match);
        }
        while (game_mode == MODE_MATCH) {
            match_pass(match);
        }
        while (game_mode == MODE_INFO) {
            info_pass();
        }
        while (game_mode == MODE_PAUSE) {
            pause_pass(match);
        }
        while (game_mode == MODE_PLAYERS) {
            players_pass(match);
        }
    }
}
