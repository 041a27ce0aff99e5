// A window module left from another version of the program: it must be
// refused before any of its entries is called, so each one aborts.
#include "sdl/module.h"

#include <cstdlib>

extern "C" {

const char* tarv_window_version() { return "0.0.1"; }

console::core::Backend* tarv_window_backend(const console::core::Options*, console::core::StartFailure*) {
    std::abort();
}

const char* tarv_window_controls() { std::abort(); }
}
