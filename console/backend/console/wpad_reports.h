// How a backend hands Wii Remote input to the latch of WPAD_ScanPads.
//
// Backends only queue; WPAD_ScanPads applies the queue in order at the next
// scan, so a press and release between two scans is still seen once.
// Call these from the game's thread, inside Backend::poll_input.
#pragma once

#include "console/types.h"

#include <vector>

namespace console {

// The remote on chan now holds exactly these buttons (masked to WPAD_BUTTON_ALL).
// A report for a remote that is not connected connects it first.
void wpad_report(int chan, u32 buttons);

void wpad_connect(int chan);
void wpad_disconnect(int chan);

// One item of a remote's queue, as a backend put it there.
struct QueuedInput {
    enum Kind { Report, Connect, Disconnect } kind;
    u32 buttons;  // for Report
};

// Takes out, in order, what is queued for the remote on chan since the last
// scan, leaving its queue empty. Lets a backend that wraps another one decide
// which remote its inner backend's input belongs to (online play).
std::vector<QueuedInput> wpad_take_queue(int chan);

}  // namespace console
