// The window backend, on SDL2: a window with sound, keyboards and
// controllers. The program reaches it through the window module
// (sdl/module.h, program/window.h); a build without SDL (TARV_SDL=OFF) has
// none and refuses every window.
#pragma once

#include "core/backend.h"
#include "core/options.h"

#include <memory>

namespace console::sdl {

// Without a display to use: status 1. A bad --input script: status 2.
std::unique_ptr<core::Backend> make_sdl_backend(const core::Options& opts, core::StartFailure& failure);

// The keys and controller buttons of the window's remotes, for --help:
// lines ending in a newline, or empty when the program has no window.
const char* controls_text();

}  // namespace console::sdl
