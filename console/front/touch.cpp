/*
 * Turns touches into the button bits that each remote holds. The finger list is the state behind
 * it: a touch, move or lift changes the list first, then the remote's bits are worked out afresh
 * from it and sent to the keypad.
 */
#include "front/touch.h"

#include "console/wpad.h"

#include <algorithm>
#include <cmath>

namespace console::front {

namespace {

constexpr double kDeadZone = 0.25;

}  // namespace

u32 dpad_buttons(double dx, double dy) {
    // NaN would pass the distance test, since comparing it is false, and then reach the integer
    // cast.
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::hypot(dx, dy) < kDeadZone) return 0;
    // Eight sectors of 45 degrees, the first centred on Right; y grows down.
    constexpr double kPi = 3.14159265358979323846;
    const double turns = std::atan2(-dy, dx) / (2 * kPi);
    // Straight down gives turns -0.25, so floor(-1.5) = -2, and & 7 wraps that to 6, Down.
    const int sector = static_cast<int>(std::floor(turns * 8 + 0.5)) & 7;
    static constexpr u32 kSectors[8] = {
        WPAD_BUTTON_RIGHT,
        WPAD_BUTTON_RIGHT | WPAD_BUTTON_UP,
        WPAD_BUTTON_UP,
        WPAD_BUTTON_UP | WPAD_BUTTON_LEFT,
        WPAD_BUTTON_LEFT,
        WPAD_BUTTON_LEFT | WPAD_BUTTON_DOWN,
        WPAD_BUTTON_DOWN,
        WPAD_BUTTON_DOWN | WPAD_BUTTON_RIGHT,
    };
    return kSectors[sector];
}

u32 TouchPad::held(int chan) const {
    u32 bits = 0;
    for (const Finger& f : fingers_) {
        // Two fingers may press the same button; it stays held until both let go.
        if (f.chan == chan) bits |= f.buttons;
    }
    return bits;
}

void TouchPad::report(int chan) { keypad_.touch(chan, held(chan)); }

void TouchPad::finger(int id, int chan, u32 buttons) {
    if (chan < 0 || chan >= kRemotes) return;
    auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const Finger& f) { return f.id == id; });
    if (it == fingers_.end()) {
        fingers_.push_back({id, chan, buttons & WPAD_BUTTON_ALL});
    } else {
        // A finger stays on the remote it went down on.
        if (it->chan != chan) return;
        // With 0 buttons the finger stays listed, still tied to its remote until lifted.
        it->buttons = buttons & WPAD_BUTTON_ALL;
    }
    report(chan);
}

void TouchPad::lift(int id) {
    auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const Finger& f) { return f.id == id; });
    if (it == fingers_.end()) return;
    // Read before erase, which invalidates the iterator.
    const int chan = it->chan;
    fingers_.erase(it);
    report(chan);
}

void TouchPad::lift_all() {
    std::vector<int> chans;
    for (const Finger& f : fingers_) chans.push_back(f.chan);
    fingers_.clear();
    for (int chan : chans) report(chan);
}

}  // namespace console::front
