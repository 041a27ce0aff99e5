/*
 * Remembers through a marker file whether the help has been shown; only the file's presence
 * counts, not its text.
 */
#include "sdl/first_start.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace console::sdl {

std::string help_shown_path() {
    namespace fs = std::filesystem;
    fs::path config;
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory
    // rules say.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        config = fs::path(home) / ".config";
    } else {
        return {};
    }
    return (config / "tarv" / "help-shown").string();
}

bool first_start() {
    const std::string path = help_shown_path();
    // With no place for the marker, each start counts as the first.
    if (path.empty()) return true;
    std::error_code ec;
    // A failed check gives false here, so it is treated as a missing file.
    if (std::filesystem::exists(path, ec)) return false;
    // The error is not looked at: without the directory, fopen fails and the marker is simply not
    // made.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs("The help of the console's buttons was shown on the first start (F1 shows it).\n", f);
        std::fclose(f);
    }
    return true;
}

}  // namespace console::sdl
