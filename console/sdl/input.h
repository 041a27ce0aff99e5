// SDL's keyboard and controller events into the remotes' keypad
// (front/keypad.h), which sums them into Wii Remote buttons.
#pragma once

#include "console/types.h"
#include "front/keypad.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace console::sdl {

using front::ReportSink;

// The layouts' key at this physical key, if it is one of theirs.
bool layout_key(SDL_Scancode scancode, front::Key& key);

// What this machine's keyboard layout prints on the layouts' key: its
// letter, upper-case, or empty where it is no plain letter (the help then
// names the key as a US keyboard does). Needs SDL's video.
std::string keyboard_label(front::Key key);

// The pad button a game controller button is, if it is one the remotes use.
bool controller_pad_button(SDL_GameControllerButton button, front::PadButton& pad);
// The remote buttons that a game controller button stands for by default
// (0 for none).
u32 controller_buttons(SDL_GameControllerButton button);

class Input {
public:
    explicit Input(ReportSink& sink) : keypad_(sink) {}
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Wii Remote 1 is there from the start, on the keyboard.
    void start() { keypad_.start(); }

    // Keyboard events by physical key; repeats are not changes.
    void key(SDL_Scancode key, bool down);
    // Keys held while the window loses focus are never seen released: let go.
    void focus_lost() { keypad_.focus_lost(); }

    // Controller events: device index when added, instance id afterwards.
    void controller_added(int device_index);
    void controller_removed(SDL_JoystickID id);
    void controller_button(SDL_JoystickID id, int button, bool down);
    void controller_axis(SDL_JoystickID id, int axis, int value);

    // Dispatches the keyboard and controller events; false for any other.
    bool handle(const SDL_Event& event);

    // The bindings changed (front/keypad.h): the remotes' sums are taken anew.
    void rebound() { keypad_.rebound(); }

    // Closes every controller (the run ends).
    void close_all();

    // The buttons last reported for a remote: what its keys and controllers hold.
    u32 reported(int chan) const { return keypad_.reported(chan); }

    // The remote a controller drives, or -1.
    int channel_of(SDL_JoystickID id) const { return keypad_.channel_of(id); }

private:
    struct Controller {
        SDL_GameController* controller;
        SDL_JoystickID id;
        int x, y;  // the left stick
    };
    Controller* find(SDL_JoystickID id);

    front::Keypad keypad_;
    std::vector<Controller> controllers_;
};

}  // namespace console::sdl
