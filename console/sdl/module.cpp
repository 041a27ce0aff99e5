// The window module's entries (sdl/module.h).
#include "sdl/module.h"

#include "sdl/sdl.h"

#ifndef TARV_VERSION
#error "the window module is built with the program's version"
#endif

extern "C" {

__attribute__((visibility("default"))) const char* tarv_window_version() { return TARV_VERSION; }

__attribute__((visibility("default"))) console::core::Backend* tarv_window_backend(
    const console::core::Options* opts, console::core::StartFailure* failure) {
    // Both pointers must be non-null, since they become references here. release() lets the
    // backend outlive its unique_ptr; after a failed start it yields null, with the reason already
    // in *failure.
    return console::sdl::make_sdl_backend(*opts, *failure).release();
}

__attribute__((visibility("default"))) const char* tarv_window_controls() { return console::sdl::controls_text(); }
}
