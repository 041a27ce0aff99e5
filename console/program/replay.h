// What a replay takes from a recording's comments (script/writer.h says
// what a recording holds).
#pragma once

#include "core/options.h"

namespace console::program {

// A replay of a recording runs as the session did, unless the command line
// says otherwise: at its video rate unless --video is given, and, headless,
// up to where it stopped unless --passes is given. Reads opts.input_path;
// a script that cannot be read or parsed is left for the backend to refuse.
void adopt_recording_settings(core::Options& opts);

}  // namespace console::program
