// A web page's keyboard and gamepads into the remotes' keypad
// (front/keypad.h), which sums them into Wii Remote buttons.
//
// Keys are named by their physical place (KeyboardEvent.code), so the
// layouts are the window's whatever the keyboard prints; gamepads follow the
// Gamepad API's standard mapping and are sampled, not heard: the page hands
// over the pads present at each sample.
#pragma once

#include "console/types.h"
#include "front/keypad.h"
#include "front/touch.h"

#include <string_view>
#include <utility>
#include <vector>

namespace console::web {

using front::ReportSink;

// The layouts' key with this KeyboardEvent.code, if it is one of theirs.
bool layout_key(std::string_view code, front::Key& key);

// The remote buttons that button `index` of a standard-mapping gamepad
// stands for (0 for none).
u32 gamepad_buttons(int index);

// One gamepad at one sample: its pressed buttons (bit i for button i of the
// standard mapping) and its left stick from -1 to 1.
struct PadSample {
    u32 pressed = 0;
    double stick_x = 0;
    double stick_y = 0;
};

class Input {
public:
    explicit Input(ReportSink& sink) : keypad_(sink) {}

    // Wii Remote 1 is there from the start, on the keyboard.
    void start() { keypad_.start(); }

    // A key went down or up. True when it is one of the game's keys, which
    // the page must then keep for itself (no scrolling).
    bool key(std::string_view code, bool down);

    // Keys and fingers held while the page loses focus are never seen
    // released: let go.
    void focus_lost() {
        keypad_.focus_lost();
        touch_.lift_all();
    }

    // The on-screen remotes (front/touch.h): a finger presses buttons of
    // remote chan, or leaves; a remote's on-screen pad appears.
    void finger(int id, int chan, u32 buttons) { touch_.finger(id, chan, buttons); }
    void lift(int id) { touch_.lift(id); }
    void touch_shown(int chan) { keypad_.touch_connect(chan); }
    u32 touch_held(int chan) const { return touch_.held(chan); }

    // The gamepads present at one sample, by their Gamepad API index: the
    // new ones arrive, the missing ones leave, the others report.
    void gamepads(const std::vector<std::pair<int, PadSample>>& present);

    // The remote a gamepad drives, or -1.
    int channel_of(int pad_index) const { return keypad_.channel_of(pad_index); }

private:
    front::Keypad keypad_;
    front::TouchPad touch_{keypad_};
    std::vector<int> pads_;  // the indices present at the last sample
};

}  // namespace console::web
