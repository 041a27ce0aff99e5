// Writing the button script: the lines every writer of a script puts out
// (the recorder, online play's session files), so that all of them say the
// same thing the same way.
//
// A recording starts with "# tarv VERSION recording, video RATE" and ends,
// when the run ends in any of its ways, with a comment saying where it
// stopped:
//   # end: stopped before the scan of pass N
//   # end: stopped at the vertical blank of pass N
// Both are comments to any other reader of the script; script/reader.h reads
// them into ScriptInfo.
#pragma once

#include "console/types.h"
#include "script/reader.h"

#include <string>
#include <string_view>

namespace console::script {

// "PASS REMOTE STATE\n", STATE being connect, disconnect, "-" or the buttons.
std::string line_text(s64 pass, int remote, ScriptLine::Kind kind, u32 buttons);

// The first line of a recording.
std::string recording_header(std::string_view version, int video_hz);

// The last line of a recording: where the run stopped.
std::string recording_end(s64 pass, bool before_scan);

}  // namespace console::script
