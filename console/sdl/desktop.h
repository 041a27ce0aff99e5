// The desktop backend: a real window, the sound device, keyboards and controllers.
#pragma once

#include "console/backend.h"
#include "console/options.h"

#include <memory>
#include <string>

namespace console {

// Connects to the display (the window itself opens with GRRLIB_InitVideo),
// and opens the sound device unless opts.mute.
// Returns null and sets error to one line when there is no display to use.
std::unique_ptr<Backend> make_desktop_backend(const Options& opts, std::string& error);

// The keys and controller buttons of the two Wii Remotes, for --help and the
// README: several lines, each ending in a newline.
const char* desktop_controls_text();

}  // namespace console
