// Program start and end on the console.
//
// The console runs its own start-up before the game, as the loader's stub does
// on the real machine: it reads the command line, picks the backend, and then
// calls the game's main. The game writes an ordinary `int main()`; this header
// gives that function the name the start-up calls.
//
// The game ends the program with the standard library's exit(status): the
// console records the status, flushes its outputs, closes the window and the
// sound device and hands control back to the shell.
#pragma once

#include <cstdlib>

#define main console_game_main
int console_game_main();
