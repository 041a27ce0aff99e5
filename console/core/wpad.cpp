// The Wii Remote latch, shared by every backend.
//
// A backend queues what happened since the last scan (reports of the full
// button word, connections, disconnections); WPAD_ScanPads applies the queue
// in order. Per button, the first change among the reports since the last
// scan is the one latched, so a press and release that both fall between two
// scans still shows as held (and newly pressed) at one scan, and as released
// at the next.
//
// A remote keeps repeating its last state, as a real one does in continuous
// reporting, so that last state stands as the first report of every scan.
#include "console/wpad.h"

#include "core/backend.h"
#include "core/display.h"
#include "core/recorder.h"
#include "core/savestate.h"
#include "core/state.h"
#include "core/video.h"
#include "core/wpad.h"

namespace console::core {

namespace {

bool valid(s32 chan) { return chan >= 0 && chan < WPAD_MAX_WIIMOTES; }

// What a backend reports: for the latch, or for the backend that captured it.
void report_item(int chan, RemoteInput item) {
    if (!valid(chan)) return;
    Wpad& w = state().wpad;
    (w.capturing ? w.captured[chan] : w.remotes[chan].queue).push_back(item);
}

}  // namespace

void latch(Remote& r, s64 pass, u32 idle_timeout_seconds) {
    const u32 before = r.held;
    bool stayed_connected = r.connected;
    u32 base = r.held;      // held at the last scan, while the connection lasts
    u32 held = r.held;
    u32 changed = 0;        // buttons whose first change has been taken
    auto apply_report = [&](u32 buttons) {
        u32 d = (buttons ^ base) & ~changed;
        held ^= d;
        changed |= d;
    };

    // The standing report: what the remote held when the last scan ended.
    if (r.connected) apply_report(r.state);

    for (const RemoteInput& item : r.queue) {
        switch (item.kind) {
        case RemoteInput::Connect:
            if (!r.connected) {
                r.connected = true;
                r.state = 0;
                r.last_activity = pass;
                base = held = changed = 0;
                stayed_connected = false;
            }
            break;
        case RemoteInput::Disconnect:
            r.connected = false;
            r.state = 0;
            base = held = changed = 0;
            stayed_connected = false;
            break;
        case RemoteInput::Report: {
            u32 buttons = item.buttons & WPAD_BUTTON_ALL;
            if (!r.connected) {
                r.connected = true;
                r.state = 0;
                base = held = changed = 0;
                stayed_connected = false;
            }
            if (buttons != r.state || !stayed_connected) r.last_activity = pass;
            r.state = buttons;
            apply_report(buttons);
            break;
        }
        }
    }
    r.queue.clear();

    // Idle time is counted in whole seconds of the video clock.
    if (r.connected && idle_timeout_seconds > 0 &&
        (pass - r.last_activity) / video_rate() >= static_cast<s64>(idle_timeout_seconds)) {
        r.connected = false;
        r.state = 0;
        held = 0;
    }

    r.held = r.connected ? held : 0;
    r.down = r.held & ~(stayed_connected ? before : 0u);
}

namespace {

const Remote* remote(s32 chan) { return valid(chan) ? &state().wpad.remotes[chan] : nullptr; }

}  // namespace

s64 wpad_missed_probe(int chan) { return valid(chan) ? state().wpad.missed_probe[chan] : -1; }

void wpad_report(int chan, u32 buttons) { report_item(chan, {RemoteInput::Report, buttons}); }
void wpad_connect(int chan) { report_item(chan, {RemoteInput::Connect, 0}); }
void wpad_disconnect(int chan) { report_item(chan, {RemoteInput::Disconnect, 0}); }

void wpad_capture() { state().wpad.capturing = true; }

void wpad_end_capture() {
    state().wpad.capturing = false;
    for (std::vector<RemoteInput>& q : state().wpad.captured) q.clear();
}

std::vector<RemoteInput> wpad_take_captured(int chan) {
    std::vector<RemoteInput> out;
    if (valid(chan)) out.swap(state().wpad.captured[chan]);
    return out;
}

void latch_queue(int chan, RemoteInput item) {
    if (valid(chan)) state().wpad.remotes[chan].queue.push_back(item);
}

}  // namespace console::core

s32 WPAD_Init() { return WPAD_ERR_NONE; }

s32 WPAD_SetIdleTimeout(u32 seconds) {
    console::core::state().wpad.idle_timeout_seconds = seconds;
    return WPAD_ERR_NONE;
}

s32 WPAD_ScanPads() {
    console::core::State& s = console::core::state();
    ++s.video.pass;
    console::core::scan_point();
    console::core::backend().poll_input();
    console::core::after_poll();
    for (auto& r : s.wpad.remotes) console::core::latch(r, s.video.pass, s.wpad.idle_timeout_seconds);
    console::core::record_scan();
    console::core::begin_pass_picture(s.video.pass);
    return WPAD_ERR_NONE;
}

u32 WPAD_ButtonsDown(s32 chan) {
    const console::core::Remote* r = console::core::remote(chan);
    return r ? r->down : 0;
}

u32 WPAD_ButtonsHeld(s32 chan) {
    const console::core::Remote* r = console::core::remote(chan);
    return r ? r->held : 0;
}

s32 WPAD_Probe(s32 chan, u32* type) {
    const console::core::Remote* r = console::core::remote(chan);
    if (!r) return WPAD_ERR_BAD_CHANNEL;
    if (!r->connected) {
        console::core::state().wpad.missed_probe[chan] = console::core::state().video.pass;
        return WPAD_ERR_NO_CONTROLLER;
    }
    if (type) *type = 0;  // no attachment
    return WPAD_ERR_NONE;
}
