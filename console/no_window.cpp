// The window backend of a build made without one (TARV_DESKTOP=OFF).
#include "console/backends.h"
#include "console/exit_status.h"

namespace console {

std::unique_ptr<Backend> make_window_backend(const Options&, StartFailure& failure) {
    failure = {kStatusCannotRun,
               "cannot open a window: this tarv was built without one; run tarv --headless"};
    return nullptr;
}

const char* window_controls_text() { return ""; }

}  // namespace console
