// The end of a run. The game ends the program with the standard exit(status);
// the console learns the status through glibc's on_exit, which (unlike atexit)
// hands it to the handler.
#include "console/backend.h"
#include "console/events.h"
#include "console/exit_handling.h"
#include "console/services.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace console {

namespace {

bool ending_on_console_account = false;
std::atomic<int> pending_signal{0};

extern "C" void record_signal(int signal) { pending_signal.store(signal, std::memory_order_relaxed); }

void on_program_exit(int status, void*) {
    if (!ending_on_console_account) log_event("exit", std::to_string(status));
    backend().shutdown(status);
    events_close();
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace

void install_exit_handling() {
    on_exit(on_program_exit, nullptr);
    // Ending from inside a signal handler could cut a frame or the sound file
    // in half; the backends end the run at the next vertical blank instead.
    std::signal(SIGINT, record_signal);
    std::signal(SIGTERM, record_signal);
}

int stop_signal() { return pending_signal.load(std::memory_order_relaxed); }

void end_run(int status) {
    ending_on_console_account = true;
    std::exit(status);
}

}  // namespace console
