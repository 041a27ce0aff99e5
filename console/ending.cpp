// How a run ends, whatever hosts it: what is finished at the end, and an
// output that fails on the way.
#include "console/exit_status.h"
#include "console/services.h"
#include "console/start.h"
#include "console/text.h"
#include "state.h"

#include <cstdio>
#include <string>

namespace console {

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
    std::fprintf(stderr, "tarv: cannot write '%s': %s\n", escaped(path).c_str(), reason.c_str());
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

}  // namespace console
