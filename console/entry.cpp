// The console's start-up: reads the command line, picks the backend and then
// runs the game.
#include "console/system.h"

int main(int, char**) { return console_game_main(); }
