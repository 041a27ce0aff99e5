/*
 * Answers each request for a desktop backend with null and an error naming --headless.
 */
#include "console/sdl/desktop.h"

namespace console {

std::unique_ptr<Backend> make_desktop_backend(const Options&, std::string& error) {
    error = "the desktop window is not available in this build; use --headless";
    return nullptr;
}

}  // namespace console
