// The end of a run in the browser. A page has no process to end: the game's
// exit(status) is logged and the run halts where it stands, so the page keeps
// its last picture and window.tarv can still read the run. The link step
// routes the game's exit to __wrap_exit (-Wl,--wrap=exit).
#include "console/services.h"
#include "console/start.h"
#include "web.h"

#include <string>

namespace console {

void install_exit_handling() {}

// No signals reach a page.
int stop_signal() { return 0; }

void end_run(int) { web::halt_run(false); }

}  // namespace console

extern "C" [[noreturn]] void __wrap_exit(int status) {
    console::finish_run(status);
    console::web::halt_run(true);
}
