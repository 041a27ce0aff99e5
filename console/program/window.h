// The window backend as the program reaches it: from the window module
// (sdl/module.h), loaded the first time a window or its controls are asked
// for, so that a headless run loads no window or sound library. A build
// without a window (TARV_SDL=OFF) refuses every window here.
#pragma once

#include "core/backend.h"
#include "core/options.h"

#include <memory>
#include <string>

namespace console::program {

// sdl::make_sdl_backend through the module. A module that is missing, will
// not load or is of another version: status 1 and a message naming it.
std::unique_ptr<core::Backend> make_window_backend(const core::Options& opts, core::StartFailure& failure);

// sdl::controls_text through the module: empty, with `error` saying why,
// when there is no module to ask; empty with no error when this build has
// no window.
std::string window_controls_text(std::string& error);

}  // namespace console::program
