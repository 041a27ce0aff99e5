// The pictures folder by the XDG user directories (Windows:
// pictures_folder_windows.cpp).
#include "sdl/screenshot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace console::sdl {

namespace fs = std::filesystem;

namespace {

bool is_folder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// XDG_PICTURES_DIR="$HOME/Pictures" from user-dirs.dirs: a quoted path,
// absolute or starting with $HOME/, as xdg-user-dirs writes it.
std::string configured_pictures(const std::string& home) {
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') {
        if (home.empty()) return {};
        config = home + "/.config";
    }
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line, found;
    const std::string key = "XDG_PICTURES_DIR=\"";
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        const size_t open = start + key.size(), close = line.find('"', open);
        if (close == std::string::npos) continue;
        std::string value = line.substr(open, close - open);
        if (value.starts_with("$HOME")) {
            if (home.empty()) continue;
            value = home + value.substr(5);
        }
        if (!value.starts_with("/")) continue;
        found = value;  // the last one counts, as when the shell reads the file
    }
    // A pictures folder set to the home folder itself means "none".
    std::error_code ec;
    if (!found.empty() && !home.empty() && fs::equivalent(found, home, ec)) return {};
    return found;
}

}  // namespace

std::string pictures_folder() {
    const std::string home = env("HOME");
    for (const std::string& candidate : {env("XDG_PICTURES_DIR"), configured_pictures(home)}) {
        if (is_folder(candidate)) return candidate;
    }
    // A launch from the desktop has no current folder a player would look
    // in: ~/Pictures, made if it is missing, or nowhere.
    if (home.empty() || home[0] != '/') return {};
    const std::string pictures = home + "/Pictures";
    std::error_code ec;
    fs::create_directories(pictures, ec);
    return is_folder(pictures) ? pictures : std::string();
}

const char* pictures_looked_for() {
    return "no pictures folder (neither XDG_PICTURES_DIR nor ~/Pictures is a folder, and ~/Pictures cannot be made)";
}

}  // namespace console::sdl
