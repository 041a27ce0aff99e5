// The names of the remote's buttons in a script, and the STATE field they
// make: one table, read by the script reader and written by every writer.
#pragma once

#include "console/types.h"

#include <string>
#include <string_view>

namespace console::script {

struct ButtonName {
    const char* name;
    u32 mask;
};

// In the order a STATE lists them: the D-pad, then A and B, then the rest.
extern const ButtonName kButtonNames[11];

// "UP+A" for these buttons, or "-" for none. Bits outside the table are left out.
std::string buttons_text(u32 buttons);

// Reads button names joined by "+" into buttons. On a bad name returns
// false and sets why to one line (the user's text escaped).
bool parse_buttons(std::string_view state, u32& buttons, std::string& why);

}  // namespace console::script
