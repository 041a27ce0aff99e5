// How a run ends, whatever hosts it: what is finished at the end, and an
// output that fails on the way.
#include "core/ending.h"

#include "core/events.h"
#include "core/exit_status.h"
#include "core/recorder.h"
#include "core/state.h"
#include "io/stop.h"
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

int stop_signal() { return io::stop_signal(); }

void record_stop_signal(int signal) { io::note_stop(signal); }

void finish_run(int status) {
    State& s = state();
    s.ending.exiting = true;
    if (!s.ending.on_console_account) log_event("exit", std::to_string(status));
    // The log and the recording first: they are finished in a moment,
    // whereas a backend may wait (ffmpeg finishing a movie, a sound device
    // that hangs) until a stop signal's last resort ends the process.
    if (s.backend) s.backend->settle_outputs(status);
    events_close();
    record_close();
    if (s.backend) s.backend->shutdown(status);
    std::fflush(stdout);
    std::fflush(stderr);
}

void output_failed(const std::string& path, const std::string& reason) {
    State& s = state();
    if (!s.ending.failure_said) {
        std::fprintf(stderr, "tarv: cannot write '%s': %s\n", script::escaped(path).c_str(),
                     script::escaped(reason).c_str());
        s.ending.failure_said = true;
    }
    if (s.ending.exiting) {
        // The outputs are being finished: the run is ending already, and its
        // status becomes 1 once they are.
        s.ending.failed_while_exiting = true;
        return;
    }
    end_run(kStatusCannotRun);
}

void output_stopped() {
    State& s = state();
    if (s.ending.exiting) {
        s.ending.stopped_while_exiting = true;
        return;
    }
    end_run(kStatusSignalBase + stop_signal());
}

void output_not_written(const std::string& path, const std::string& reason, bool stopped) {
    if (stopped) output_stopped();
    else output_failed(path, reason);
}

void put_lines(io::LineFile& file, std::string_view text) {
    if (!file.is_open() || file.put(text)) return;
    const std::string path = file.path(), reason = file.reason();
    const bool stopped = file.stopped();
    file.abandon();
    output_not_written(path, reason, stopped);
}

int final_status(int status) {
    const Ending& e = state().ending;
    if (status != kStatusDone) return status;
    if (e.failed_while_exiting) return kStatusCannotRun;
    if (e.stopped_while_exiting) return kStatusSignalBase + stop_signal();
    if (e.status_at_end != 0) return e.status_at_end;
    return status;
}

void fail_at_end(int status) {
    int& at_end = state().ending.status_at_end;
    if (at_end == 0) at_end = status;
}

int status_at_end() { return state().ending.status_at_end; }

}  // namespace console::core
