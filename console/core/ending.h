// How a run ends, whatever hosts it: a process (program/exit.cpp sees that
// the game's exit and the stop signals come here) or a page (web/exit.cpp).
#pragma once

#include <string>

namespace console::core {

// Ends the run on the console's own account (--passes reached, window
// closed, signal): flushes outputs through the exit handlers like the game's
// exit(status), but logs no "exit" event, since the game did not call it.
[[noreturn]] void end_run(int status);

// How the host ends a run that the console ends: by default the process's
// exit(status), which runs the exit handlers; a page, which has no process
// to end, halts instead. `end` must not return.
void set_end_of_run(void (*end)(int status));

// The signal (SIGINT, SIGTERM or SIGHUP) that asked the program to stop, or
// 0. The host's signal handler only records it (record_stop_signal);
// backends look at it once per vertical blank and end the run with
// end_run(kStatusSignalBase + signal).
int stop_signal();
void record_stop_signal(int signal);  // safe in a signal handler

// The end of a run, for whatever hosts the console (the process's exit
// handler, or a page's): logs the game's exit unless the console itself
// ended the run, shuts the backend down and closes the events log and the
// recording.
void finish_run(int status);

// An output (a frame, the sound, the events log) could not be written: says
// so in one line on standard error, naming the file and the reason, and ends
// the run with status 1; what was written before is finished as at any end.
// Returns only when the run is ending already, whose status then becomes 1.
void output_failed(const std::string& path, const std::string& reason);

// An output failed while finish_run finished them: the run's status is 1.
bool output_failed_at_end();

// A backend found, while finish_run finished it, that the run fell short of
// what it was asked (a picture --frames listed for a pass the run never
// reached): the run that would end with status 0 ends with this one. The
// backend has said why in its one line.
void fail_at_end(int status);
int status_at_end();

}  // namespace console::core
