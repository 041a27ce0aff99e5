// How a run ends, whatever hosts it: what is finished at the end, and an
// output that fails on the way.
#include "core/ending.h"

#include "core/events.h"
#include "core/exit_status.h"
#include "core/recorder.h"
#include "core/state.h"
#include "script/escape.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace console::core {

namespace {
void (*end_of_run)(int) = nullptr;
}

void set_end_of_run(void (*end)(int status)) { end_of_run = end; }

void end_run(int status) {
    state().ending.on_console_account = true;
    if (end_of_run) end_of_run(status);
    std::exit(status);
}

int stop_signal() { return state().ending.pending_signal.load(std::memory_order_relaxed); }

void record_stop_signal(int signal) { state().ending.pending_signal.store(signal, std::memory_order_relaxed); }

void finish_run(int status) {
    State& s = state();
    s.ending.exiting = true;
    if (!s.ending.on_console_account) log_event("exit", std::to_string(status));
    if (s.backend) s.backend->shutdown(status);
    events_close();
    record_close();
    std::fflush(stdout);
    std::fflush(stderr);
}

void output_failed(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "tarv: cannot write '%s': %s\n", script::escaped(path).c_str(), reason.c_str());
    State& s = state();
    if (s.ending.exiting) {
        // The outputs are being finished: the run is ending already, and its
        // status becomes 1 once they are.
        s.ending.failed_while_exiting = true;
        return;
    }
    end_run(kStatusCannotRun);
}

bool output_failed_at_end() { return state().ending.failed_while_exiting; }

void fail_at_end(int status) {
    int& at_end = state().ending.status_at_end;
    if (at_end == 0) at_end = status;
}

int status_at_end() { return state().ending.status_at_end; }

}  // namespace console::core
