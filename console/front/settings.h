// The player's settings: a small text file a person can read and edit,
// $XDG_CONFIG_HOME/tarv/settings (else ~/.config/tarv/settings; Windows:
// tarv\settings in the roaming application data folder).
//
//   # a comment
//   volume = 80              0 to 100
//   fullscreen = yes         yes or no: the window starts so, and remembers
//   scaling = whole          fill (the default: the largest 4:3 picture) or
//                            whole (each frame pixel a square of whole pixels)
//   remote1.A = Enter, Space the keys that press a button of remote 1 or 2;
//   remote2.B = U            a button named here loses its other keys
//   controller1.PLUS = Start the buttons of the controller on remote 1 or 2
//                            that press a button (A, B, X, Y, Back, Start,
//                            Guide, Up, Down, Left, Right: the D-pad's);
//                            the stick stays the D-pad
//   rendezvous = rv.example.org   where online play meets by a code
//   turn = rv.example.org:3478    its STUN and TURN server
//
// A bad line is named with its number and why, and ignored: the rest still
// counts. The file is written whole or not at all.
#pragma once

#include "front/keypad.h"

#include <string>
#include <string_view>
#include <vector>

namespace console::front {

struct Settings {
    int volume = 100;
    bool fullscreen = false;
    enum class Scaling { Whole, Fill };
    Scaling scaling = Scaling::Fill;
    // The keys the file gives buttons, in its order: each names one remote's
    // button and every key that presses it.
    struct Binding {
        int chan;
        u32 button;
        std::vector<Key> keys;
    };
    std::vector<Binding> bindings;
    // The same for the controllers' buttons.
    struct PadBinding {
        int chan;
        u32 button;
        std::vector<PadButton> pads;
    };
    std::vector<PadBinding> pad_bindings;
    // Meeting by a code (--rendezvous, --turn): empty for none.
    std::string rendezvous, turn;
};

// The name of one remote button (button_names()), or "?".
const char* button_name(u32 bits);

// Reads the file's text; each bad line adds one message to `problems`
// ("line 3: ..."), and is otherwise ignored.
Settings parse_settings(std::string_view text, std::vector<std::string>& problems);

// The text of the file, which parse_settings reads back to the same settings.
std::string format_settings(const Settings& settings);

// The keys of the layouts with the settings' bindings in place of the keys
// they name buttons for.
std::vector<KeyBinding> bound_keys(const Settings& settings);
// The same for the controllers' buttons.
std::vector<PadBinding> bound_pads(const Settings& settings);

// Both in force from now on (set_key_bindings, set_pad_bindings).
void apply_bindings(const Settings& settings);

// Where the file is: tarv/settings in io::config_home(); empty when there is none.
std::string settings_path();

// Reads the file; a missing file is the defaults. Problems go to standard
// error, one line each, naming the file.
Settings load_settings(const std::string& path);

// Writes the file whole: a temporary file beside it, synced and renamed
// over it. False with reason set when it could not be.
bool save_settings(const std::string& path, const Settings& settings, std::string& reason);

}  // namespace console::front
