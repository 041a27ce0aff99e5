// A stop asked for by a signal (SIGINT, SIGTERM, SIGHUP), and the waits it
// ends.
//
// The signal handler only notes the signal: it keeps the first one, counts
// them, and writes a byte to a pipe that every wait of the program polls
// beside what it waits for. A flag looked at before a blocking call would
// miss a signal that comes between the look and the call, and the call
// would then block for ever; the byte waits in the pipe, so the poll sees it
// whenever the signal came.
#pragma once

namespace console::io {

// Makes the pipe. Call once, before the signal handlers are installed;
// calling it again does nothing.
void prepare_stop();

// For the signal handler: async-signal-safe.
void note_stop(int signal);

// The first stop signal noted, or 0.
int stop_signal();

// How many stop signals have been noted. A wait that a first one lets go on
// (a movie being finished by ffmpeg) is given up at the second.
int stops_noted();

enum class Wait { Ready, Stopped, TimedOut };

// Waits until fd is ready for events (POLLIN, POLLOUT; an error or a hang-up
// counts as ready: the next call says what it is), or until a stop signal
// is noted, or for timeout_ms (-1: no limit). A stop already noted ends the
// wait at once, fd ready or not; fd may be -1 for a plain pause.
Wait wait_ready(int fd, short events, int timeout_ms = -1);

// Waits on fd like wait_ready, but for a stop signal only in ticks of
// tick_ms: what waits this way looks at stops_noted() and at its own
// reasons to give up between ticks.
Wait wait_ready_ticking(int fd, short events, int tick_ms);

// The last resort, for waits that the program does not make itself (a
// sound server that hangs, a name server that does not answer): once a
// stop signal is noted, the process ends with status 128 + the signal if
// it is still running kGraceSeconds later. Every output is whole at every
// moment, so ending there leaves none broken. A wait that is known to make
// progress (ffmpeg finishing a movie) calls hold_off_deadline() as it goes.
inline constexpr unsigned kGraceSeconds = 2;
void hold_off_deadline();

}  // namespace console::io
