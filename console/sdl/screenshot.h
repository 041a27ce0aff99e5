// F12: the frame on show saved as a PNG file, with the same pixels as the
// headless program's picture of that pass.
#pragma once

#include "console/types.h"

#include <ctime>
#include <string>

namespace console::sdl {

// Where pictures go: $XDG_PICTURES_DIR, else the pictures folder named in
// the user's user-dirs.dirs ($XDG_CONFIG_HOME, or ~/.config), else
// ~/Pictures; the first two only if they are folders, ~/Pictures made if it
// is missing. Never the current folder: empty when there is none.
std::string pictures_folder();
// Why pictures_folder() found none, for the message.
const char* pictures_looked_for();

// A name in dir that is not taken yet: tarv-YYYY-MM-DD-HHMMSS.png for the
// local time `when`, or with -2, -3, ... before ".png" when it is.
std::string screenshot_path(const std::string& dir, std::time_t when);

// Saves the frame into the pictures folder under a new name. Returns the
// path, or an empty string with reason set.
std::string save_screenshot(const u16* frame, std::string& reason);

}  // namespace console::sdl
