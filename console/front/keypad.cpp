/*
 * Turns events from keys, pads and on-screen remotes into whole button words, one per remote. Each
 * Keypad handler changes one stored source (held_, touched_ or a Pad's fields), then update takes
 * the remote's sum again and sends it to the sink only if it differs from reported_. The sources
 * stay apart, so letting go of one never releases a button that another still holds. The binding
 * tables are shared by every Keypad and read at each sum, so a change to them while keys or pads
 * are held shows in the reports only after rebound or the next event.
 */
#include "front/keypad.h"

#include "console/wpad.h"
#include "core/wpad.h"

#include <algorithm>

namespace console::front {

namespace {

// How far the stick must lean to count as the D-pad, and how far back it
// must come to let go: 16000 and 12000 of a stick's 32767.
constexpr double kStickPress = 16000.0 / 32767.0;
constexpr double kStickRelease = 12000.0 / 32767.0;

// The threshold depends on whether this direction was already on: about 0.488 to press, 0.366 to
// let go. A lean of 0.4 therefore keeps a held direction held but does not press a released one.
u32 stick_bit(u32 held, u32 bit, double lean) {
    const bool on = (held & bit) ? lean > kStickRelease : lean > kStickPress;
    return on ? bit : 0;
}

}  // namespace

// A report dropped here is not kept for later: Keypad has already noted it in reported_, so the
// same word is not sent again when live turns true.
void LatchSink::report(int chan, u32 buttons) {
    if (live) core::wpad_report(chan, buttons);
}
void LatchSink::connect(int chan) {
    if (live) core::wpad_connect(chan);
}
void LatchSink::disconnect(int chan) {
    if (live) core::wpad_disconnect(chan);
}

const std::vector<KeyBinding>& default_key_bindings() {
    // Remote 1 takes the keys desktop menus answer (arrows, Enter, Esc) and
    // the left hand's W A S D; remote 2 sits under the right hand (I J K L)
    // or on the keypad, so two players share one keyboard without crowding.
    // Esc is both B and PLUS: back on the menus, pause in a match.
    static const std::vector<KeyBinding> bindings = {
        {Key::Up, 0, WPAD_BUTTON_UP},
        {Key::Down, 0, WPAD_BUTTON_DOWN},
        {Key::Left, 0, WPAD_BUTTON_LEFT},
        {Key::Right, 0, WPAD_BUTTON_RIGHT},
        {Key::W, 0, WPAD_BUTTON_UP},
        {Key::S, 0, WPAD_BUTTON_DOWN},
        {Key::A, 0, WPAD_BUTTON_LEFT},
        {Key::D, 0, WPAD_BUTTON_RIGHT},
        {Key::Enter, 0, WPAD_BUTTON_A},
        {Key::Space, 0, WPAD_BUTTON_A},
        {Key::Backspace, 0, WPAD_BUTTON_B},
        {Key::Escape, 0, WPAD_BUTTON_B | WPAD_BUTTON_PLUS},
        {Key::P, 0, WPAD_BUTTON_PLUS},
        {Key::H, 0, WPAD_BUTTON_HOME},
        {Key::Home, 0, WPAD_BUTTON_HOME},

        {Key::I, 1, WPAD_BUTTON_UP},
        {Key::K, 1, WPAD_BUTTON_DOWN},
        {Key::J, 1, WPAD_BUTTON_LEFT},
        {Key::L, 1, WPAD_BUTTON_RIGHT},
        {Key::Keypad8, 1, WPAD_BUTTON_UP},
        {Key::Keypad5, 1, WPAD_BUTTON_DOWN},
        {Key::Keypad2, 1, WPAD_BUTTON_DOWN},
        {Key::Keypad4, 1, WPAD_BUTTON_LEFT},
        {Key::Keypad6, 1, WPAD_BUTTON_RIGHT},
        {Key::O, 1, WPAD_BUTTON_A},
        {Key::KeypadEnter, 1, WPAD_BUTTON_A},
        {Key::U, 1, WPAD_BUTTON_B},
        {Key::Keypad0, 1, WPAD_BUTTON_B},
        {Key::KeypadPlus, 1, WPAD_BUTTON_PLUS},
    };
    return bindings;
}

namespace {
// Starts as a copy of the defaults at first use. key_bindings hands out this same vector, so
// replacing the table during a loop over it would invalidate the loop.
std::vector<KeyBinding>& active_bindings() {
    static std::vector<KeyBinding> bindings = default_key_bindings();
    return bindings;
}
}  // namespace

const std::vector<KeyBinding>& key_bindings() { return active_bindings(); }

// Replaces the whole table: a key left out presses nothing. Each entry's key must be below
// Key::Count, or held_.test in Keypad::sum throws.
void set_key_bindings(std::vector<KeyBinding> bindings) { active_bindings() = std::move(bindings); }

// X and Y stand for 1 and 2. Count gives 0, which presses nothing.
u32 pad_button_bits(PadButton button) {
    switch (button) {
    case PadButton::A: return WPAD_BUTTON_A;
    case PadButton::B: return WPAD_BUTTON_B;
    case PadButton::X: return WPAD_BUTTON_1;
    case PadButton::Y: return WPAD_BUTTON_2;
    case PadButton::Back: return WPAD_BUTTON_MINUS;
    case PadButton::Start: return WPAD_BUTTON_PLUS;
    case PadButton::Guide: return WPAD_BUTTON_HOME;
    case PadButton::Up: return WPAD_BUTTON_UP;
    case PadButton::Down: return WPAD_BUTTON_DOWN;
    case PadButton::Left: return WPAD_BUTTON_LEFT;
    case PadButton::Right: return WPAD_BUTTON_RIGHT;
    case PadButton::Count: break;
    }
    return 0;
}

const char* pad_button_name(PadButton button) {
    switch (button) {
    case PadButton::A: return "A";
    case PadButton::B: return "B";
    case PadButton::X: return "X";
    case PadButton::Y: return "Y";
    case PadButton::Back: return "Back";
    case PadButton::Start: return "Start";
    case PadButton::Guide: return "Guide";
    case PadButton::Up: return "Up";
    case PadButton::Down: return "Down";
    case PadButton::Left: return "Left";
    case PadButton::Right: return "Right";
    case PadButton::Count: break;
    }
    return "?";
}

const std::vector<PadBinding>& default_pad_bindings() {
    // Built once from pad_button_bits: 11 buttons for each of remotes 0 and 1, 22 entries. The
    // loop relies on PadButton running from 0 to Count without gaps.
    static const std::vector<PadBinding> bindings = [] {
        std::vector<PadBinding> out;
        for (int chan = 0; chan < 2; ++chan)
            for (int b = 0; b < static_cast<int>(PadButton::Count); ++b)
                out.push_back({static_cast<PadButton>(b), chan, pad_button_bits(static_cast<PadButton>(b))});
        return out;
    }();
    return bindings;
}

namespace {
std::vector<PadBinding>& active_pad_bindings() {
    static std::vector<PadBinding> bindings = default_pad_bindings();
    return bindings;
}
}  // namespace

const std::vector<PadBinding>& pad_bindings() { return active_pad_bindings(); }

void set_pad_bindings(std::vector<PadBinding> bindings) { active_pad_bindings() = std::move(bindings); }

u32 pad_bits(int chan, u32 pads) {
    u32 bits = 0;
    // The table is not consulted from the third remote on, so an entry for channel 2 or 3 has no
    // effect.
    if (chan >= 2) {
        for (int b = 0; b < static_cast<int>(PadButton::Count); ++b)
            if (pads & (1u << b)) bits |= pad_button_bits(static_cast<PadButton>(b));
        return bits;
    }
    for (const PadBinding& p : pad_bindings())
        if (p.chan == chan && (pads & (1u << static_cast<int>(p.pad)))) bits |= p.buttons;
    return bits;
}

void Keypad::start() { sink_.connect(0); }

// With Up and W both held, releasing W leaves the word at UP, so update sends nothing.
u32 Keypad::sum(int chan) const {
    u32 bits = 0;
    for (const KeyBinding& b : key_bindings()) {
        if (b.chan == chan && held_.test(static_cast<std::size_t>(b.key))) bits |= b.buttons;
    }
    for (const Pad& p : pads_) {
        if (p.chan == chan) bits |= p.buttons | p.stick | pad_bits(chan, p.pads);
    }
    return (bits | touched_[chan]) & WPAD_BUTTON_ALL;
}

// reported_ starts at 0, so a remote with nothing held sends no report and is not connected by
// one; start, pad_added and touch_connect connect it explicitly.
void Keypad::update(int chan) {
    const u32 now = sum(chan);
    if (now == reported_[chan]) return;
    reported_[chan] = now;
    sink_.report(chan, now);
}

void Keypad::key(Key key, bool down) {
    const auto at = static_cast<std::size_t>(key);
    // The range check comes first because test throws past the end; it turns away Key::Count.
    if (at >= held_.size() || held_.test(at) == down) return;
    held_.set(at, down);
    // The bindings may give one key to several remotes, so all are summed again; those unchanged
    // stay silent.
    for (int chan = 0; chan < kRemotes; ++chan) update(chan);
}

// Only keys are let go: pads and on-screen buttons keep what they hold.
void Keypad::focus_lost() {
    held_.reset();
    for (int chan = 0; chan < kRemotes; ++chan) update(chan);
}

void Keypad::touch(int chan, u32 buttons) {
    if (chan < 0 || chan >= kRemotes) return;
    touched_[chan] = buttons;
    update(chan);
}

void Keypad::touch_connect(int chan) {
    if (chan < 0 || chan >= kRemotes) return;
    sink_.connect(chan);
}

// The pointer is good only until pad_added or pad_removed changes pads_.
Keypad::Pad* Keypad::find(int id) {
    for (Pad& p : pads_) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

int Keypad::channel_of(int id) const {
    for (const Pad& p : pads_) {
        if (p.id == id) return p.chan;
    }
    return -1;
}

// With pads on remotes 0 and 2, the next one gets 1. The new pad holds nothing, so the sum is
// unchanged and no update is needed.
int Keypad::pad_added(int id) {
    if (find(id)) return -1;
    int chan = 0;
    while (chan < kRemotes &&
           std::any_of(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.chan == chan; }))
        ++chan;
    if (chan == kRemotes) return -1;
    pads_.push_back({id, chan, 0, 0, 0});
    sink_.connect(chan);
    return chan;
}

void Keypad::pad_removed(int id) {
    auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == id; });
    if (it == pads_.end()) return;
    // Copied before erase, which invalidates the iterator.
    const int chan = it->chan;
    pads_.erase(it);
    sink_.disconnect(chan);
    // Matches the latch, which clears the buttons on a disconnect. A key still held then differs
    // from 0, so the next update reports it and reconnects the remote; with the old value kept, an
    // equal sum would be skipped.
    reported_[chan] = 0;
}

void Keypad::pad_buttons(int id, u32 buttons) {
    Pad* pad = find(id);
    if (!pad) return;
    pad->buttons = buttons;
    update(pad->chan);
}

void Keypad::pad_button(int id, PadButton button, bool down) {
    Pad* pad = find(id);
    if (!pad || button >= PadButton::Count) return;
    const u32 bit = 1u << static_cast<int>(button);
    pad->pads = down ? (pad->pads | bit) : (pad->pads & ~bit);
    update(pad->chan);
}

void Keypad::rebound() {
    for (int chan = 0; chan < kRemotes; ++chan) update(chan);
}

// Both thresholds are positive, so opposite directions are never on together, while a diagonal can
// set two bits.
u32 Keypad::lean(u32 held, double x, double y) {
    return stick_bit(held, WPAD_BUTTON_LEFT, -x) | stick_bit(held, WPAD_BUTTON_RIGHT, x) |
           stick_bit(held, WPAD_BUTTON_UP, -y) | stick_bit(held, WPAD_BUTTON_DOWN, y);
}

void Keypad::pad_stick(int id, double x, double y) {
    Pad* pad = find(id);
    if (!pad) return;
    // Passes the stick's own last bits, not the sum, so a held D-pad button does not lower the
    // stick's threshold.
    pad->stick = lean(pad->stick, x, y);
    update(pad->chan);
}

// One update after both changes: when LEFT passes from button to stick within a sample, the sum
// stays LEFT and no brief release is reported.
void Keypad::pad_sample(int id, u32 buttons, double x, double y) {
    Pad* pad = find(id);
    if (!pad) return;
    pad->buttons = buttons;
    pad->stick = lean(pad->stick, x, y);
    update(pad->chan);
}

const std::vector<ButtonName>& button_names() {
    static const std::vector<ButtonName> names = {
        {"Up", WPAD_BUTTON_UP},       {"Down", WPAD_BUTTON_DOWN}, {"Left", WPAD_BUTTON_LEFT},
        {"Right", WPAD_BUTTON_RIGHT}, {"A", WPAD_BUTTON_A},       {"B", WPAD_BUTTON_B},
        {"PLUS", WPAD_BUTTON_PLUS},   {"MINUS", WPAD_BUTTON_MINUS}, {"HOME", WPAD_BUTTON_HOME},
        {"1", WPAD_BUTTON_1},         {"2", WPAD_BUTTON_2},
    };
    return names;
}


// Names the physical place on a US keyboard, not what the player's own keyboard prints there.
const char* key_name(Key key) {
    switch (key) {
    case Key::Up: return "Up arrow";
    case Key::Down: return "Down arrow";
    case Key::Left: return "Left arrow";
    case Key::Right: return "Right arrow";
    case Key::W: return "W";
    case Key::S: return "S";
    case Key::A: return "A";
    case Key::D: return "D";
    case Key::Enter: return "Enter";
    case Key::Space: return "Space";
    case Key::Backspace: return "Backspace";
    case Key::Escape: return "Esc";
    case Key::P: return "P";
    case Key::H: return "H";
    case Key::Home: return "Home";
    case Key::I: return "I";
    case Key::K: return "K";
    case Key::J: return "J";
    case Key::L: return "L";
    case Key::Keypad8: return "keypad 8";
    case Key::Keypad5: return "keypad 5";
    case Key::Keypad2: return "keypad 2";
    case Key::Keypad4: return "keypad 4";
    case Key::Keypad6: return "keypad 6";
    case Key::O: return "O";
    case Key::KeypadEnter: return "keypad Enter";
    case Key::U: return "U";
    case Key::Keypad0: return "keypad 0";
    case Key::KeypadPlus: return "keypad +";
    case Key::Count: break;
    }
    return "?";
}

}  // namespace console::front
