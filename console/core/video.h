// The video clock as the backends see it.
#pragma once

#include "console/types.h"

namespace console::core {

// The pass in progress: the number of WPAD_ScanPads calls so far, minus one.
// -1 before the first scan.
s64 pass_index();

// Video rate in passes per second: 60, or 50 with the 50 Hz setting, as
// power_on set it.
int video_rate();

}  // namespace console::core
