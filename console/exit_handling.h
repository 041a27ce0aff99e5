// How a run ends: the game's exit(status), or the console's own end_run.
#pragma once

namespace console {

// Registers the handler that runs when the program ends through exit: it
// logs the game's exit, shuts the backend down and closes the events log.
// Also makes SIGINT and SIGTERM end the run cleanly at the next vertical
// blank. Call once, after the backend is set and before the game runs.
void install_exit_handling();

}  // namespace console
