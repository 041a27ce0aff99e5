// Keyboards and game pads as Wii Remotes, for every front that has them
// (the window, the page).
//
// Each remote is the sum of a keyboard layout and the pads given to it;
// whenever that sum changes, one report goes to the sink, in the order the
// events came, so a tap shorter than a frame is still seen: the latch of
// WPAD_ScanPads takes every report since the last scan.
//
// Wii Remote 1 is on the keyboard from the start. Wii Remote 2's keys connect
// it the first time one of them is pressed (any report connects a remote). A
// pad takes the lowest remote that has none when it arrives and disconnects
// that remote when it leaves. A page's on-screen remotes are a third source,
// one per remote, summed with the keys and pads.
#pragma once

#include "console/types.h"

#include <bitset>
#include <vector>

namespace console::front {

// Where the reports go: the latch of WPAD_ScanPads, or a test's record.
class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void report(int chan, u32 buttons) = 0;
    virtual void connect(int chan) = 0;
    virtual void disconnect(int chan) = 0;
};

// The latch. While a recording plays (--input), the keys and pads are heard
// (their sum stays true) but do not reach it: live is false.
class LatchSink final : public ReportSink {
public:
    bool live = true;
    void report(int chan, u32 buttons) override;
    void connect(int chan) override;
    void disconnect(int chan) override;
};

// The keys of the layouts, by physical position, named after where they
// stand on a US keyboard: whatever a key prints, its place is what counts.
enum class Key : u8 {
    Up, Down, Left, Right, W, S, A, D, Enter, Space, Backspace, Escape, P, H, Home,
    I, K, J, L, Keypad8, Keypad5, Keypad2, Keypad4, Keypad6, O, KeypadEnter, U, Keypad0, KeypadPlus,
    Count
};

struct KeyBinding {
    Key key;
    int chan;
    u32 buttons;
};

// Every key that stands for a remote button, both layouts: the layouts'
// own, or what the player's settings made of them.
const std::vector<KeyBinding>& key_bindings();
const std::vector<KeyBinding>& default_key_bindings();
// The keys from now on (front/settings.h); set before the keypad starts.
void set_key_bindings(std::vector<KeyBinding> bindings);

// The buttons a standard pad's buttons stand for.
enum class PadButton : u8 { A, B, X, Y, Back, Start, Guide, Up, Down, Left, Right, Count };
// The remote buttons a pad's button stands for by default.
u32 pad_button_bits(PadButton button);
// What a pad's button is called in the settings and the panel: "A",
// "Start", "Up" (the D-pad's)...
const char* pad_button_name(PadButton button);

// What each pad button presses on the remote its pad drives: the defaults,
// or what the player's settings made of them. Remotes past the second
// keep the defaults.
struct PadBinding {
    PadButton pad;
    int chan;
    u32 buttons;
};
const std::vector<PadBinding>& pad_bindings();
const std::vector<PadBinding>& default_pad_bindings();
void set_pad_bindings(std::vector<PadBinding> bindings);
// The remote buttons these pad buttons (bits 1 << PadButton) press on a
// remote, by the bindings.
u32 pad_bits(int chan, u32 pads);

inline constexpr int kRemotes = 4;

class Keypad {
public:
    explicit Keypad(ReportSink& sink) : sink_(sink) {}

    // Wii Remote 1 is there from the start, on the keyboard.
    void start();

    // A key went down or up; repeats are no change.
    void key(Key key, bool down);
    // Keys held while the window or page loses focus are never seen
    // released: let go.
    void focus_lost();

    // A pad arrived: it takes the lowest remote without one and connects
    // it. Returns that remote, or -1 when every remote has a pad (the pad is
    // then not heard) or the pad is known already.
    int pad_added(int id);
    // The remote goes with its pad, whatever it held; a key or another
    // report brings it back.
    void pad_removed(int id);
    // What a pad's buttons hold now (bits of WPAD_BUTTON_ALL).
    void pad_buttons(int id, u32 buttons);
    // One of a pad's own buttons went down or up: what it presses is the
    // bindings' word (pad_bindings), for the remote the pad drives.
    void pad_button(int id, PadButton button, bool down);
    // The bindings changed: every remote's sum is taken again, so that a
    // key held across the change neither sticks nor is lost.
    void rebound();
    // Where its left stick leans, from -1 to 1 on each axis (right, down
    // positive). Past half a lean it counts as the D-pad; it lets go only
    // once back under three eighths, so that a stick resting near the line
    // does not chatter.
    void pad_stick(int id, double x, double y);
    // Both at once, as one change: a sampled pad's state at one moment.
    void pad_sample(int id, u32 buttons, double x, double y);

    // What the on-screen remote of a channel holds now (the page's touch
    // screen, front/touch.h); its first report connects the remote, as a
    // key's does.
    void touch(int chan, u32 buttons);
    // The on-screen remote of a channel appears: its remote connects with
    // nothing held.
    void touch_connect(int chan);

    // The remote a pad drives, or -1.
    int channel_of(int id) const;
    // The buttons last reported for a remote: what its keys and pads hold.
    u32 reported(int chan) const { return reported_[chan]; }

private:
    struct Pad {
        int id;
        int chan;
        u32 buttons;  // from buttons
        u32 stick;    // from the left stick
        u32 pads;     // its own buttons held, bits 1 << PadButton
    };

    u32 sum(int chan) const;
    static u32 lean(u32 held, double x, double y);
    void update(int chan);
    Pad* find(int id);

    ReportSink& sink_;
    std::bitset<static_cast<std::size_t>(Key::Count)> held_;
    std::vector<Pad> pads_;
    u32 touched_[kRemotes] = {};
    u32 reported_[kRemotes] = {};
};

// The remote buttons a player presses, by the names the game's texts and
// the Wii Remote itself print on them: here with the key layouts, which the
// settings file names them by, rather than with the overlay and its QR
// code, which a headless run has no use for.
struct ButtonName {
    const char* name;
    u32 bits;
};
const std::vector<ButtonName>& button_names();

// What a key of the layouts is called on a US keyboard.
const char* key_name(Key key);

}  // namespace console::front
