// Windows: the window is linked into the program (program/window.h), as
// Windows loads no module by dlopen; a headless run never starts SDL.
#include "program/window.h"

#include "sdl/module.h"

namespace console::program {

std::unique_ptr<core::Backend> make_window_backend(const core::Options& opts, core::StartFailure& failure) {
    return std::unique_ptr<core::Backend>(tarv_window_backend(&opts, &failure));
}

std::string window_controls_text(std::string& error) {
    error.clear();
    return tarv_window_controls();
}

}  // namespace console::program
