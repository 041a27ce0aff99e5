// The end of a run in a process.
#pragma once

namespace console::program {

// Registers, once per process, what runs when the program ends through exit:
// the console's finish_run with the game's status. Also makes SIGINT,
// SIGTERM and SIGHUP end the run cleanly at the next vertical blank, or at
// once when the run waits for an output (io/stop.h); if the run still goes
// on io::kGraceSeconds later, waiting on something outside the program's
// hands, it ends there with status 128 + the signal. Call before the
// backend is made, so that a signal during its start-up (a long script
// being checked, a FIFO waiting for its reader) is answered too.
void install_exit_handling();

}  // namespace console::program
