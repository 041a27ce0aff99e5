// Keyboards and gamepads of a web page as Wii Remotes.
//
// The same layouts as the desktop's, named by the physical key
// (KeyboardEvent.code), and the Gamepad API's standard mapping for
// controllers. Each remote is the sum of its keys and its gamepads; whenever
// that sum changes, one report goes to the sink.
//
// Wii Remote 1 is on the keyboard from the start. Wii Remote 2's keys connect
// it the first time one of them is pressed. A gamepad takes the lowest remote
// that has none when it arrives and disconnects that remote when it leaves.
#pragma once

#include "console/types.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace console::web {

class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void report(int chan, u32 buttons) = 0;
    virtual void connect(int chan) = 0;
    virtual void disconnect(int chan) = 0;
};

struct KeyBinding {
    const char* code;  // KeyboardEvent.code
    int chan;
    u32 buttons;
};

const std::vector<KeyBinding>& key_bindings();

// The remote buttons that button `index` of a standard-mapping gamepad
// stands for (0 for none).
u32 gamepad_buttons(int index);

inline constexpr int kRemotes = 4;

// What a gamepad holds at one sample: bit i for its button i, and its left
// stick from -1 to 1.
struct PadSample {
    u32 pressed = 0;
    double stick_x = 0;
    double stick_y = 0;
};

class Input {
public:
    explicit Input(ReportSink& sink) : sink_(sink) {}

    // Wii Remote 1 is there from the start, on the keyboard.
    void start();

    // A key went down or up. True when it is one of the game's keys, which
    // the page must then keep for itself (no scrolling).
    bool key(std::string_view code, bool down);

    // Keys held while the page loses focus are never seen released: let go.
    void focus_lost();

    // The gamepads present at one sample, by their Gamepad API index: the
    // new ones arrive, the missing ones leave, the others report.
    void gamepads(const std::vector<std::pair<int, PadSample>>& present);

    // The remote a gamepad drives, or -1.
    int channel_of(int pad_index) const;

private:
    struct Pad {
        int index;
        int chan;
        u32 buttons;
        u32 stick;
    };

    u32 keyboard_buttons(int chan) const;
    u32 pad_buttons(int chan) const;
    void update(int chan);

    ReportSink& sink_;
    std::set<std::string, std::less<>> held_;
    std::vector<Pad> pads_;
    u32 reported_[kRemotes] = {};
};

}  // namespace console::web
