// Recordings: a session written as the input script that replays it, and
// what a replay learns from such a script's comments.
//
// A recording starts with "# tarv VERSION recording, video RATE" and ends,
// when the run ends in any of its ways, with a comment saying where it
// stopped:
//   # end: stopped before the scan of pass N
//   # end: stopped at the vertical blank of pass N
// Both are comments to any other reader of the script.
#pragma once

#include "console/options.h"

#include <string_view>

namespace console {

// Adds "# TEXT" to the recording, if one is being written (e.g. where a
// screenshot was taken). A recording that cannot be written ends the run
// through output_failed.
void record_note(std::string_view text);

// A replay of a recording runs as the session did, unless the command line
// says otherwise: at its video rate unless --video is given, and, headless,
// up to where it stopped unless --passes is given. Reads opts.input_path;
// a script that cannot be read or parsed is left for the backend to refuse.
void adopt_recording_settings(Options& opts);

}  // namespace console
