// What the window remembers between runs: only that the help was shown
// once, so that it opens by itself on the first start and never again.
#pragma once

#include <string>

namespace console::sdl {

// The file whose presence says the help was shown: tarv/help-shown in
// $XDG_CONFIG_HOME, or in ~/.config; empty when neither is known.
std::string help_shown_path();

// True the first time it is asked on this machine's account, when the
// file is then made. A file that cannot be made shows the help again next
// time, and nothing else.
bool first_start();

}  // namespace console::sdl
