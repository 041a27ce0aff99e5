// A line typed at the terminal with its echo off (a password), read from
// the terminal itself so that a script piped into the program is not taken
// for it. The POSIX terminal in hidden_line.cpp, Windows' console in
// hidden_line_windows.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace console::program {

enum class HiddenLine {
    Read,        // a line ended by Enter (it may be empty)
    Unended,     // the input ended, or was too long, before Enter
    NoTerminal,  // nothing to ask on: no terminal, or not one
};

// Shows the prompt, reads up to `most` bytes with no echo, and gives the
// terminal back as it was.
HiddenLine read_hidden_line(const char* prompt, std::string& line, size_t most);

}  // namespace console::program
