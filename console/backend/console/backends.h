// The backends a program may be linked with. Each backend's library defines
// its own factory; a program offers the ones it links, so a build without a
// window links a stand-in that explains, and a web build its own start-up.
#pragma once

#include "console/backend.h"
#include "console/options.h"

#include <memory>
#include <string>

namespace console {

// Why a backend could not be made: the exit status (console/exit_status.h)
// and one line saying what is wrong, naming the option or file.
struct StartFailure {
    int status = 0;
    std::string message;
};

// No window and no sound device; a virtual clock. Reads the input script
// (a bad one: status 2) and opens the outputs that opts names (one that
// cannot be written: status 1).
std::unique_ptr<Backend> make_headless_backend(const Options& opts, StartFailure& failure);

// A window with sound, keyboards and controllers. Without a display to use:
// status 1.
std::unique_ptr<Backend> make_window_backend(const Options& opts, StartFailure& failure);

// The keys and controller buttons of the window's remotes, for --help:
// lines ending in a newline, or empty when the program has no window.
const char* window_controls_text();

}  // namespace console
