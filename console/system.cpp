// The end of a run. The game ends the program with the standard exit(status);
// the console learns the status through glibc's on_exit, which (unlike atexit)
// hands it to the handler.
#include "console/exit_status.h"
#include "console/services.h"
#include "console/start.h"
#include "state.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace console {

namespace {

extern "C" void record_signal(int signal) {
    state().ending.pending_signal.store(signal, std::memory_order_relaxed);
}

void on_program_exit(int status, void*) {
    State& s = state();
    s.ending.exiting = true;
    if (!s.ending.on_console_account) log_event("exit", std::to_string(status));
    if (s.backend) s.backend->shutdown(status);
    events_close();
    record_close();
    std::fflush(stdout);
    std::fflush(stderr);
    // exit cannot be entered again to change the status it was given.
    if (s.ending.failed_while_exiting && status == kStatusDone) _exit(kStatusCannotRun);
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

void output_failed(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "tarv: cannot write '%s': %s\n", path.c_str(), reason.c_str());
    State& s = state();
    if (s.ending.exiting) {
        // The outputs are being finished: exit is under way and the status
        // is changed at its end.
        s.ending.failed_while_exiting = true;
        return;
    }
    end_run(kStatusCannotRun);
}

}  // namespace console
