// The folders the system keeps for a user's files, where the program's own
// go in a folder named tarv: the settings (config), what one machine keeps
// between runs (state, a seat's ticket). The base directory rules here
// (folders.cpp), the Known Folders on Windows (folders_windows.cpp).
#pragma once

#include <string>

namespace console::io {

// $XDG_CONFIG_HOME, else ~/.config (Windows: the roaming application
// data). Empty when there is none: a relative XDG_CONFIG_HOME is ignored,
// as the rules say, and a relative or missing HOME gives nothing.
std::string config_home();

// $XDG_STATE_HOME, else ~/.local/state (Windows: the local application
// data, which stays on the machine). Empty when there is none.
std::string state_home();

// Why config_home() found none, for the message.
const char* config_looked_for();

}  // namespace console::io
