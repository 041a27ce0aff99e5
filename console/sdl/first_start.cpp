/*
 * Decides whether the help should open by itself, with a marker file beside the settings as the
 * only memory between runs; without a settings path every call counts as a first start.
 */
#include "sdl/first_start.h"

#include "front/settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace console::sdl {

std::string help_shown_path() {
    // Beside the settings, in the config folder the system keeps for them.
    const std::string settings = front::settings_path();
    if (settings.empty()) return {};
    return (std::filesystem::path(settings).parent_path() / "help-shown").string();
}

bool first_start() {
    const std::string path = help_shown_path();
    if (path.empty()) return true;
    std::error_code ec;
    // Given an error code, these calls report failure instead of throwing: a failed lookup counts
    // as absent, and a missing folder makes fopen return null.
    if (std::filesystem::exists(path, ec)) return false;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs("The help of the console's buttons was shown on the first start (F1 shows it).\n", f);
        std::fclose(f);
    }
    return true;
}

}  // namespace console::sdl
