// The end of a run in the browser. A page has no process to end: the game's
// exit(status) is logged and the run halts where it stands, so the page keeps
// its last picture and window.tarv can still read the run.
//
// The runtime's exit ends in its quit hook, Module.quit, which web/exit.js
// sets: it calls tarv_game_exit with the status, then holds the game's
// thread for ever (an Asyncify sleep with no waking).
#include "web/web.h"

#include <emscripten.h>

extern "C" EMSCRIPTEN_KEEPALIVE void tarv_game_exit(int status) { console::web::game_exited(status); }
