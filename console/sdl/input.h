// Keyboards and game controllers as Wii Remotes.
//
// Each remote is the sum of a keyboard layout and the game controllers given
// to it; whenever that sum changes, one report goes to the latch, in the
// order the events came, so a tap shorter than a frame is still seen.
//
// Wii Remote 1 is on the keyboard from the start. Wii Remote 2's keys connect
// it the first time one of them is pressed (any report connects a remote). A
// game controller takes the lowest remote that has none when it is plugged in
// and disconnects that remote when it is pulled out.
#pragma once

#include "console/types.h"

#include <SDL.h>

#include <bitset>
#include <vector>

namespace console::desktop {

// Where the reports go: the latch of WPAD_ScanPads, or a test's record.
class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void report(int chan, u32 buttons) = 0;
    virtual void connect(int chan) = 0;
    virtual void disconnect(int chan) = 0;
};

// One key of a keyboard layout.
struct KeyBinding {
    SDL_Scancode key;
    int chan;
    u32 buttons;
};

// Every key that stands for a remote button, both layouts.
const std::vector<KeyBinding>& key_bindings();

// The remote buttons that a game controller button stands for (0 for none).
u32 controller_buttons(SDL_GameControllerButton button);

inline constexpr int kRemotes = 4;

class Input {
public:
    explicit Input(ReportSink& sink);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Wii Remote 1 is there from the start, on the keyboard.
    void start();

    // Keyboard events by physical key; repeats are not changes.
    void key(SDL_Scancode key, bool down);
    // Keys held while the window loses focus are never seen released: let go.
    void focus_lost();

    // Controller events: device index when added, instance id afterwards.
    void controller_added(int device_index);
    void controller_removed(SDL_JoystickID id);
    void controller_button(SDL_JoystickID id, int button, bool down);
    void controller_axis(SDL_JoystickID id, int axis, int value);

    // Dispatches the keyboard and controller events; false for any other.
    bool handle(const SDL_Event& event);

    // Closes every controller (the run ends).
    void close_all();

    // The buttons last reported for a remote: what its keys and controllers hold.
    u32 reported(int chan) const { return reported_[chan]; }

    // The remote a controller drives, or -1.
    int channel_of(SDL_JoystickID id) const;

private:
    struct Pad {
        SDL_GameController* controller;
        SDL_JoystickID id;
        int chan;
        u32 buttons;     // from buttons
        u32 stick;       // from the left stick
    };

    u32 keyboard_buttons(int chan) const;
    u32 pad_buttons(int chan) const;
    void update(int chan);
    Pad* find(SDL_JoystickID id);

    ReportSink& sink_;
    std::bitset<SDL_NUM_SCANCODES> held_;
    std::vector<Pad> pads_;
    u32 reported_[kRemotes] = {};
};

}  // namespace console::desktop
