// What the window module (tarv-sdl.so) exports to the program that loads
// it. The program itself carries no window or sound library: a headless run
// would otherwise pay at every start for linking SDL2 and everything SDL2
// brings (sound servers, Wayland, codecs). The program loads the module
// with dlopen only when a window is asked for, or for the text of --help.
//
// The entries have C names so that dlsym finds them by these names; the
// module is built from the same sources as the program and checks that it
// is of the same version before anything else is called.
#pragma once

#include "core/backend.h"
#include "core/options.h"

extern "C" {

// The version of the program the module was built with ("1.1.0").
using TarvWindowVersion = const char* (*)();
const char* tarv_window_version();

// make_sdl_backend (sdl/sdl.h): the backend, owned by the caller, or null
// with `failure` set.
using TarvWindowBackend = console::core::Backend* (*)(const console::core::Options*,
                                                       console::core::StartFailure*);
console::core::Backend* tarv_window_backend(const console::core::Options* opts,
                                            console::core::StartFailure* failure);

// controls_text (sdl/sdl.h).
using TarvWindowControls = const char* (*)();
const char* tarv_window_controls();
}
