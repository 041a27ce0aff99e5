// Bringing the console up.
//
// All of the console's run-time state (the video clock, the remotes' latch,
// the module player's record, the events log, how the run ends, the active
// backend) is one record of plain data (core/state.h). power_on() is the one
// way to set it: the program's start-up calls it once, and each test calls
// it to begin from a machine just switched on.
#pragma once

#include "core/backend.h"

#include <memory>
#include <string>

namespace console::core {

struct Settings {
    int video_hz = 60;        // 60, or 50 with the 50 Hz setting
    std::string events_path;  // the events log; empty for none
    // The kit draws every call at once, as before it could put drawing off:
    // the reference that tests compare drawing on demand with.
    bool draw_every_pass = false;
};

// Puts every service back to power-on: no scan yet (pass -1), every remote
// off with nothing queued, no idle timeout, no module set or playing. A stop
// signal already received is the process's, not the machine's: it stays
// pending and ends the run at the first vertical blank. Makes `backend` the
// active one (it may be null where no service that needs one is called) and
// opens the events log. Returns false and sets error when the log cannot be
// opened; the state is reset all the same.
bool power_on(std::unique_ptr<Backend> backend, const Settings& settings, std::string& error);

}  // namespace console::core
