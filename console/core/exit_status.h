// The exit statuses of tarv, one rule for every backend.
#pragma once

namespace console::core {

// The game called exit(0), the passes ran out or the window was closed.
inline constexpr int kStatusDone = 0;
// The program cannot run: no display, or an output that cannot be opened or
// written (at start or mid-run).
inline constexpr int kStatusCannotRun = 1;
// A bad command line or input script; nothing was run or written.
inline constexpr int kStatusBadInput = 2;
// SIGINT, SIGTERM or SIGHUP ended the run cleanly: this plus the signal's number.
inline constexpr int kStatusSignalBase = 128;

}  // namespace console::core
