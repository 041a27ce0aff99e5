// The session as the latch took it, written as an input script (the format
// of --input), so that a run that went wrong can be played again headless.
#pragma once

#include "console/types.h"

#include <string>
#include <vector>

namespace console::online {

struct Change {
    s64 pass;
    int remote;  // 1 or 2
    u16 word;    // the wire's form: connect bit and buttons
};

// Writes "PASS REMOTE STATE" lines for these changes (in pass order). A
// remote 1 that is connected at pass 0 needs no line: the headless console
// connects it there itself. Returns false with a reason when it cannot write.
bool write_session_script(const std::string& path, const std::vector<Change>& changes, const std::string& heading,
                          std::string& reason);

}  // namespace console::online
