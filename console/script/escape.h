// User text inside the program's one-line messages.
#pragma once

#include <string>
#include <string_view>

namespace console::script {

// The text as it may stand in a message: printable ASCII and well-formed
// UTF-8 as they are; a backslash doubled; every other byte (line breaks,
// ESC, NUL, DEL, C1 controls, stray UTF-8 bytes) written as an escape,
// \n \r \t \0 or \xNN. A file name or a script line can then neither break
// the message in two, cut it short, nor send commands to the terminal.
std::string escaped(std::string_view text);

}  // namespace console::script
