// The program's own folder, and the modules it loads from beside it at run
// time (the window, the network): found, loaded and checked one way.
#pragma once

#include <string>

namespace console::io {

// The folder of the running program, from the kernel rather than argv[0],
// which may be a bare name found on PATH or a link.
std::string program_folder();

// Finds `file` beside the program (a build folder) or in `private_dir`,
// relative to the program's folder (installed or packaged); loads it with
// every symbol bound now, so that a module that does not fit is refused
// here rather than in the middle of a game; checks that its entry
// `version_entry` names `version`. The handle, never closed (what the
// module makes runs until the process ends), and where it was found; null
// with a message naming `what` ("the window module") otherwise.
void* open_module(const std::string& what, const std::string& file, const std::string& private_dir,
                  const char* version_entry, const char* version, std::string& found, std::string& error);

}  // namespace console::io
