// The end of a run in a process. The game ends the program with the standard
// exit(status); the console learns the status through glibc's on_exit, which
// (unlike atexit) hands it to the handler.
#include "core/ending.h"
#include "core/exit_status.h"
#include "program/exit.h"

#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace console::program {

namespace {

extern "C" void on_stop_signal(int signal) { core::record_stop_signal(signal); }

void on_program_exit(int status, void*) {
    core::finish_run(status);
    // exit cannot be entered again to change the status it was given.
    if (status != core::kStatusDone) return;
    if (core::output_failed_at_end()) _exit(core::kStatusCannotRun);
    if (const int fault = core::status_at_end()) _exit(fault);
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
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGHUP, on_stop_signal);
}

}  // namespace console::program
