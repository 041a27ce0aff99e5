// The button script of the headless console.
//
// One line per change: "PASS REMOTE STATE". PASS is the scan from which the
// line holds, REMOTE is 1 or 2, STATE is connect, disconnect, "-" (nothing
// held) or button names joined by "+". "#" starts a comment.
#pragma once

#include "console/types.h"

#include <istream>
#include <string>
#include <vector>

namespace console {

struct ScriptLine {
    enum Kind { Buttons, Connect, Disconnect };
    s64 pass;
    int remote;  // 1 or 2
    Kind kind;
    u32 buttons;  // WPAD_BUTTON_ bits, for Buttons
};

// What a recording's comments say (console/recording.h); other scripts
// leave it as it is.
struct ScriptInfo {
    int video_hz = 0;                // first line "# tarv VERSION recording, video 50|60"; 0: none
    s64 stop_pass = -1;              // last "# end: stopped ..." line; -1: none
    bool stop_before_scan = false;   // ... before the scan of stop_pass, else at its vertical blank
};

// Reads a whole script. On the first bad line returns false and sets error to
// "NAME:LINE: what is wrong".
bool parse_input_script(std::istream& in, const std::string& name, std::vector<ScriptLine>& out,
                        std::string& error);
bool parse_input_script(std::istream& in, const std::string& name, std::vector<ScriptLine>& out,
                        ScriptInfo& info, std::string& error);

}  // namespace console
