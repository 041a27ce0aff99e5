// The window backend of a build made without SDL (TARV_SDL=OFF).
#include "core/exit_status.h"
#include "sdl/sdl.h"

namespace console::sdl {

std::unique_ptr<core::Backend> make_sdl_backend(const core::Options&, core::StartFailure& failure) {
    failure = {core::kStatusCannotRun,
               "cannot open a window: this tarv was built without one; run tarv --headless"};
    return nullptr;
}

const char* controls_text() { return ""; }

}  // namespace console::sdl
