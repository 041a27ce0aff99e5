// User text inside the program's one-line messages.
#pragma once

#include <string>
#include <string_view>

namespace console::script {

// The text as it may stand in a message: printable ASCII and well-formed
// UTF-8 as they are; a backslash doubled; every other byte (line breaks,
// ESC, NUL, DEL, C1 controls, stray UTF-8 bytes, and the bytes of the byte
// order mark and of the bidirectional controls U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069) written as an escape, \n \r \t \0 or \xNN.
// A file name or a script line can then neither break the message in two,
// cut it short, reorder or hide what it shows, nor send commands to the
// terminal.
std::string escaped(std::string_view text);

}  // namespace console::script
