// The console's start-up: reads the command line, picks the backend and then
// runs the game. Does not include console/system.h, which renames main.
int console_game_main();

int main(int, char**) { return console_game_main(); }
