// The Wii Remotes as the backends see them: what a backend queues for the
// latch of WPAD_ScanPads, and the latch's rule itself.
//
// Backends only queue; WPAD_ScanPads applies the queue in order at the next
// scan, so a press and release between two scans is still seen once. Call
// the report functions from the game's thread, inside Backend::poll_input.
#pragma once

#include "console/types.h"

#include <vector>

namespace console::core {

// What a backend queued for one remote since the last scan.
struct RemoteInput {
    enum Kind { Report, Connect, Disconnect } kind;
    u32 buttons;  // for Report
};

// One Wii Remote as the latch sees it.
struct Remote {
    bool connected = false;
    u32 state = 0;          // last reported buttons: what the remote holds now
    u32 held = 0;           // latched at the last scan
    u32 down = 0;           // latched at the last scan
    s64 last_activity = 0;  // pass of the last change of state, or of the connection
    std::vector<RemoteInput> queue;
};

// The remote on chan now holds exactly these buttons (masked to
// WPAD_BUTTON_ALL). A report for a remote that is not connected connects it
// first.
void wpad_report(int chan, u32 buttons);
void wpad_connect(int chan);
void wpad_disconnect(int chan);

// A backend that wraps another (online play) decides itself what reaches
// the latch. While input is captured, everything reported through the three
// functions above, at any moment (a window pumped while a pass waits
// included), goes to a queue of the capture's instead of the latch's; the
// wrapper takes it from there and gives the latch its own verdict through
// latch_queue. So no local key can reach one side's latch without the other.
// power_on ends a capture.
void wpad_capture();
// Ends a capture (an online session that never began): what was captured
// goes, and reports reach the latch again.
void wpad_end_capture();
// Takes out, in order, what was captured for the remote on chan since the
// last take, leaving that queue empty.
std::vector<RemoteInput> wpad_take_captured(int chan);
// Queues straight for the latch, past any capture: the wrapper's own input.
void latch_queue(int chan, RemoteInput item);

// The last pass in which the game probed chan (WPAD_Probe) and found no
// remote, or -1: a front hints how to connect one while the game looks.
s64 wpad_missed_probe(int chan);

// The latch's rule: applies r's queue in order and latches its held and
// down words for the scan of `pass`. Per button, the first change among the
// reports since the last scan is the one latched. A remote left unchanged
// for idle_timeout_seconds (0: never) of the video clock is switched off.
// WPAD_ScanPads runs it on every remote; the recorder and online play run
// it on remotes of their own, so that all agree on what a scan takes.
void latch(Remote& r, s64 pass, u32 idle_timeout_seconds);

}  // namespace console::core
