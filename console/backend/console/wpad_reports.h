// How a backend hands Wii Remote input to the latch of WPAD_ScanPads.
//
// Backends only queue; WPAD_ScanPads applies the queue in order at the next
// scan, so a press and release between two scans is still seen once.
// Call these from the game's thread, inside Backend::poll_input.
#pragma once

#include "console/types.h"

namespace console {

// The remote on chan now holds exactly these buttons (masked to WPAD_BUTTON_ALL).
// A report for a remote that is not connected connects it first.
void wpad_report(int chan, u32 buttons);

void wpad_connect(int chan);
void wpad_disconnect(int chan);

}  // namespace console
