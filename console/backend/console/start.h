// Bringing the console up.
//
// All of the console's run-time state (the video clock, the remotes' latch,
// the module player's record, the events log, how the run ends, the active
// backend) is one record of plain data. power_on() is the one way to set it:
// the program's start-up calls it once, and each test calls it to begin from
// a machine just switched on.
#pragma once

#include "console/backend.h"

#include <memory>
#include <string>

namespace console {

struct Settings {
    int video_hz = 60;        // 60, or 50 with the 50 Hz setting
    std::string events_path;  // the events log; empty for none
};

// Puts every service back to power-on: no scan yet (pass -1), every remote
// off with nothing queued, no idle timeout, no module set or playing. A stop
// signal already received is the process's, not the machine's: it stays
// pending and ends the run at the first vertical blank. Makes `backend` the active one (it may be null where no
// service that needs one is called) and opens the events log. Returns false
// and sets error when the log cannot be opened; the state is reset all the
// same.
bool power_on(std::unique_ptr<Backend> backend, const Settings& settings, std::string& error);

// The end of a run, for whatever hosts the console (the process's exit
// handler, or a page's): logs the game's exit unless the console itself
// ended the run, shuts the backend down and closes the events log.
void finish_run(int status);

// An output failed while finish_run finished them: the run's status is 1.
bool output_failed_at_end();

// Starts writing the session to path as the input script that replays it
// (console/recording.h), from the next scan on. Call after power_on, which
// ends any recording. Returns false and sets error when the file cannot be
// written.
bool start_recording(const std::string& path, std::string& error);

// Registers, once per process, what runs when the program ends through exit:
// it logs the game's exit, shuts the backend down and closes the events log.
// Also makes SIGINT, SIGTERM and SIGHUP end the run cleanly at the next
// vertical blank. Call before the backend is made, so that a signal during
// its start-up (a long script being checked) is answered too.
void install_exit_handling();

}  // namespace console
