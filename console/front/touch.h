// A touch screen's on-screen Wii Remotes into the keypad (front/keypad.h).
//
// Every finger on an on-screen remote presses what lies under it: one
// button, or one or two directions of the D-pad by where it rests from the
// pad's centre. A remote holds what all its fingers press; each change goes
// to the keypad at once, so a tap shorter than a frame is still one press
// and one release for the latch, in order. A thumb may slide across the
// D-pad from one direction to the next, and hold a direction while another
// finger presses A.
#pragma once

#include "console/types.h"
#include "front/keypad.h"

#include <vector>

namespace console::front {

// The directions a finger at (dx, dy) from the D-pad's centre presses, in
// units of the pad's radius (right and down positive): none within the
// middle quarter of the radius, else the nearest of eight directions, the
// diagonals pressing two buttons.
u32 dpad_buttons(double dx, double dy);

class TouchPad {
public:
    explicit TouchPad(Keypad& keypad) : keypad_(keypad) {}

    // Finger `id` now presses these buttons of remote `chan` (0 for none):
    // it went down, or moved onto another button.
    void finger(int id, int chan, u32 buttons);
    // Finger `id` left the screen (or the browser took it back).
    void lift(int id);
    // Every finger let go (the page lost focus).
    void lift_all();

    // What remote `chan`'s fingers press now.
    u32 held(int chan) const;

private:
    struct Finger {
        int id;
        int chan;
        u32 buttons;
    };
    void report(int chan);

    Keypad& keypad_;
    std::vector<Finger> fingers_;
};

}  // namespace console::front
