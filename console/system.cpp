// The end of a run in a process. The game ends the program with the standard
// exit(status); the console learns the status through glibc's on_exit, which
// (unlike atexit) hands it to the handler.
#include "console/exit_status.h"
#include "console/services.h"
#include "console/start.h"
#include "console/text.h"
#include "state.h"

#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace console {

namespace {

extern "C" void record_signal(int signal) {
    state().ending.pending_signal.store(signal, std::memory_order_relaxed);
}

void on_program_exit(int status, void*) {
    finish_run(status);
    // exit cannot be entered again to change the status it was given.
    if (output_failed_at_end() && status == kStatusDone) _exit(kStatusCannotRun);
}

}  // namespace

void install_exit_handling() {
    static const bool installed = [] {
        on_exit(on_program_exit, nullptr);
        return true;
    }();
    (void)installed;
    // Ending from inside a signal handler could cut a frame or the sound file
    // in half; the backends end the run at the next vertical blank instead.
    // A closed terminal (SIGHUP) is one more way of asking to stop.
    std::signal(SIGINT, record_signal);
    std::signal(SIGTERM, record_signal);
    std::signal(SIGHUP, record_signal);
}

int stop_signal() { return state().ending.pending_signal.load(std::memory_order_relaxed); }

void end_run(int status) {
    state().ending.on_console_account = true;
    std::exit(status);
}

}  // namespace console
