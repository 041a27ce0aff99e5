/*
 * Saves a frame as a PNG: finds the folder, picks a free name from the local time, then writes,
 * with an empty path meaning failure.
 */
#include "sdl/screenshot.h"

#include "png/png_writer.h"

#include <filesystem>
#include <system_error>

namespace console::sdl {

namespace fs = std::filesystem;

std::string screenshot_path(const std::string& dir, std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "tarv-%Y-%m-%d-%H%M%S", &local);
    std::error_code ec;
    for (int n = 1;; ++n) {
        const std::string name = std::string(stamp) + (n == 1 ? "" : "-" + std::to_string(n)) + ".png";
        const std::string path = (fs::path(dir) / name).string();
        // symlink_status does not follow links, so a dangling link also counts as taken. A status
        // that cannot be read counts as free, which ends the loop.
        if (!fs::exists(fs::symlink_status(path, ec))) return path;
    }
}

std::string save_screenshot(const u16* frame, std::string& reason) {
    const std::string folder = pictures_folder();
    if (folder.empty()) {
        reason = pictures_looked_for();
        return {};
    }
    const std::string path = screenshot_path(folder, std::time(nullptr));
    if (!png::write_frame_png(path, frame, reason)) return {};
    return path;
}

}  // namespace console::sdl
