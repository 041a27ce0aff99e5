// The settings panel in the console's overlay: the player's settings
// (front/settings.h) changed with the keys or a controller, each change in
// force at once.
//
// The panel is worked by keys of its own, whatever the bindings say, so
// that no binding can lock a player out of it: the arrows or a D-pad move
// and change, Enter, Space or a controller's A chooses, Esc or a
// controller's B closes (or, while a new key is awaited, gives up). A
// binding is changed by choosing its row and pressing the new key or
// controller button: it takes that key alone, and the key leaves what it
// pressed before on that remote.
//
// The panel knows nothing of windows or files: a front hands it what was
// pressed, applies what it reports changed, and keeps the file.
#pragma once

#include "front/keypad.h"
#include "front/settings.h"

#include <string>
#include <vector>

namespace console::front {

class SettingsPanel {
public:
    // What a press changed: the front applies it (and writes the file when
    // anything did).
    enum Change : unsigned {
        None = 0,
        Volume = 1,
        Fullscreen = 2,
        Scaling = 4,
        Bindings = 8,
        Closed = 16,
    };

    // `plays_on`: online, where the panel cannot hold the match.
    SettingsPanel(const Settings& settings, bool plays_on);

    // The panel's own moves.
    enum class Move { Up, Down, Left, Right, Choose, Back };
    unsigned move(Move m);
    // A key of the layouts went down: the new key of the binding chosen,
    // or the panel's own move (arrows, Enter, Space, Esc).
    unsigned key(Key k);
    // A controller's button went down: the new button of the binding
    // chosen, or the panel's own move (D-pad, A, B).
    unsigned pad(PadButton b);

    const Settings& settings() const { return settings_; }
    // The settings changed elsewhere (F11): the panel shows them.
    void set_settings(const Settings& settings) { settings_ = settings; }
    // Waiting for the new key or button of a binding.
    bool awaiting() const { return awaiting_; }

    // The panel's lines, at most kHelpColumns wide (front/overlay.h).
    std::vector<std::string> lines() const;

    // The rows, in order: volume, full screen, scaling, whose bindings are
    // shown, the eleven buttons, the reset, closing.
    static constexpr int kRows = 17;
    int row() const { return row_; }

    // Whose bindings the button rows show: remote 1's keys, remote 2's
    // keys, remote 1's controller, remote 2's controller.
    static constexpr int kPages = 4;
    int page() const { return page_; }

private:
    unsigned choose();
    unsigned bind_key(Key k);
    unsigned bind_pad(PadButton b);
    u32 button_of_row() const;

    Settings settings_;
    bool plays_on_;
    int row_ = 0;
    int page_ = 0;
    bool awaiting_ = false;
};

}  // namespace console::front
