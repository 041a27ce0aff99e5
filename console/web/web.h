// What the browser console's other parts need of its backend.
#pragma once

namespace console::web {

// Stops the run where it stands, its picture left on the page and its state
// still readable; ended tells the page that the game itself ended it.
[[noreturn]] void halt_run(bool ended);

// The game called exit(status): the run is finished as a process's would
// be, and the page told. The game's thread is then held where it called
// exit, for ever (web/exit.js).
void game_exited(int status);

}  // namespace console::web
