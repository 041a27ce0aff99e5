// How a run ends, whatever hosts it: a process (program/exit.cpp sees that
// the game's exit and the stop signals come here) or a page (web/exit.cpp).
#pragma once

#include "io/file.h"

#include <string>
#include <string_view>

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
// 0. The host's signal handler only records it (record_stop_signal), which
// also ends every wait for an output (io/stop.h); backends look at it once
// per vertical blank and end the run with end_run(kStatusSignalBase + signal).
int stop_signal();
void record_stop_signal(int signal);  // safe in a signal handler

// The end of a run, for whatever hosts the console (the process's exit
// handler, or a page's): logs the game's exit unless the console itself
// ended the run, closes the events log and the recording, and shuts the
// backend down.
void finish_run(int status);

// An output (a frame, the sound, the events log) could not be written: says
// so in one line on standard error, naming the file and the reason, and ends
// the run with status 1; what was written before is finished as at any end.
// Only the run's first failure is said: a full disk fails every output, and
// the rule is one line. Returns only when the run is ending already.
void output_failed(const std::string& path, const std::string& reason);

// A stop signal ended a wait for an output (a FIFO that no one reads, a
// stalled ffmpeg): ends the run with status 128 + the signal, at once rather
// than at the next vertical blank, since the wait would have held it.
// Returns only when the run is ending already.
void output_stopped();

// An output that could not be written: output_stopped when a stop signal
// ended its wait, output_failed otherwise.
void output_not_written(const std::string& path, const std::string& reason, bool stopped);

// Writes whole lines to a line output (the events log, the recording) at
// once; one that cannot take them is abandoned, keeping the whole lines it
// holds, and output_not_written says so.
void put_lines(io::LineFile& file, std::string_view text);

// The status the run ends with, once finish_run(status) is done: a run
// that was ending well (0) ends with 1 when an output failed as it was
// finished, or with 128 + the signal when a stop signal cut a wait short;
// or with what fail_at_end asked; any other status stands.
int final_status(int status);

// A backend found, while finish_run finished it, that the run fell short of
// what it was asked (a picture --frames listed for a pass the run never
// reached): the run that would end with status 0 ends with this one. The
// backend has said why in its one line.
void fail_at_end(int status);
int status_at_end();

}  // namespace console::core
