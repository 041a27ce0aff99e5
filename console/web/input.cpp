#include "input.h"

#include "console/wpad.h"

#include <algorithm>
#include <cstring>

namespace console::web {

namespace {

// How far the stick must lean to count as the D-pad, and how far back it must
// come to let go: the desktop's thresholds, 16000 and 12000 of 32767.
constexpr double kStickPress = 16000.0 / 32767.0;
constexpr double kStickRelease = 12000.0 / 32767.0;

u32 stick_bit(u32 held, u32 bit, double lean) {
    const bool on = (held & bit) ? lean > kStickRelease : lean > kStickPress;
    return on ? bit : 0;
}

}  // namespace

const std::vector<KeyBinding>& key_bindings() {
    // The desktop's layouts: remote 1 on the arrows, W A S D, Enter and Esc;
    // remote 2 under the right hand (I J K L) or on the keypad.
    static const std::vector<KeyBinding> bindings = {
        {"ArrowUp", 0, WPAD_BUTTON_UP},
        {"ArrowDown", 0, WPAD_BUTTON_DOWN},
        {"ArrowLeft", 0, WPAD_BUTTON_LEFT},
        {"ArrowRight", 0, WPAD_BUTTON_RIGHT},
        {"KeyW", 0, WPAD_BUTTON_UP},
        {"KeyS", 0, WPAD_BUTTON_DOWN},
        {"KeyA", 0, WPAD_BUTTON_LEFT},
        {"KeyD", 0, WPAD_BUTTON_RIGHT},
        {"Enter", 0, WPAD_BUTTON_A},
        {"Space", 0, WPAD_BUTTON_A},
        {"Backspace", 0, WPAD_BUTTON_B},
        {"Escape", 0, WPAD_BUTTON_B | WPAD_BUTTON_PLUS},
        {"KeyP", 0, WPAD_BUTTON_PLUS},
        {"KeyH", 0, WPAD_BUTTON_HOME},
        {"Home", 0, WPAD_BUTTON_HOME},

        {"KeyI", 1, WPAD_BUTTON_UP},
        {"KeyK", 1, WPAD_BUTTON_DOWN},
        {"KeyJ", 1, WPAD_BUTTON_LEFT},
        {"KeyL", 1, WPAD_BUTTON_RIGHT},
        {"Numpad8", 1, WPAD_BUTTON_UP},
        {"Numpad5", 1, WPAD_BUTTON_DOWN},
        {"Numpad2", 1, WPAD_BUTTON_DOWN},
        {"Numpad4", 1, WPAD_BUTTON_LEFT},
        {"Numpad6", 1, WPAD_BUTTON_RIGHT},
        {"KeyO", 1, WPAD_BUTTON_A},
        {"NumpadEnter", 1, WPAD_BUTTON_A},
        {"KeyU", 1, WPAD_BUTTON_B},
        {"Numpad0", 1, WPAD_BUTTON_B},
        {"NumpadAdd", 1, WPAD_BUTTON_PLUS},
    };
    return bindings;
}

u32 gamepad_buttons(int index) {
    // The standard mapping: 0 bottom (A), 1 right (B), 2 left (X), 3 top (Y),
    // 8 back, 9 start, 12-15 the D-pad, 16 the guide button.
    switch (index) {
    case 0: return WPAD_BUTTON_A;
    case 1: return WPAD_BUTTON_B;
    case 2: return WPAD_BUTTON_1;
    case 3: return WPAD_BUTTON_2;
    case 8: return WPAD_BUTTON_MINUS;
    case 9: return WPAD_BUTTON_PLUS;
    case 12: return WPAD_BUTTON_UP;
    case 13: return WPAD_BUTTON_DOWN;
    case 14: return WPAD_BUTTON_LEFT;
    case 15: return WPAD_BUTTON_RIGHT;
    case 16: return WPAD_BUTTON_HOME;
    default: return 0;
    }
}

void Input::start() { sink_.connect(0); }

u32 Input::keyboard_buttons(int chan) const {
    u32 bits = 0;
    for (const KeyBinding& b : key_bindings()) {
        if (b.chan == chan && held_.count(std::string_view(b.code))) bits |= b.buttons;
    }
    return bits;
}

u32 Input::pad_buttons(int chan) const {
    u32 bits = 0;
    for (const Pad& p : pads_) {
        if (p.chan == chan) bits |= p.buttons | p.stick;
    }
    return bits;
}

void Input::update(int chan) {
    const u32 now = (keyboard_buttons(chan) | pad_buttons(chan)) & WPAD_BUTTON_ALL;
    if (now == reported_[chan]) return;
    reported_[chan] = now;
    sink_.report(chan, now);
}

bool Input::key(std::string_view code, bool down) {
    const auto& all = key_bindings();
    const bool ours = std::any_of(all.begin(), all.end(), [&](const KeyBinding& b) { return code == b.code; });
    if (!ours) return false;
    const auto it = held_.find(code);
    if ((it != held_.end()) == down) return true;  // a repeat, or a release never pressed here
    if (down)
        held_.emplace(code);
    else
        held_.erase(it);
    for (int chan = 0; chan < kRemotes; ++chan) update(chan);
    return true;
}

void Input::focus_lost() {
    held_.clear();
    for (int chan = 0; chan < kRemotes; ++chan) update(chan);
}

int Input::channel_of(int pad_index) const {
    for (const Pad& p : pads_) {
        if (p.index == pad_index) return p.chan;
    }
    return -1;
}

void Input::gamepads(const std::vector<std::pair<int, PadSample>>& present) {
    // Departures first, so that a pad arriving at the same sample may take
    // the remote that one freed.
    for (size_t i = 0; i < pads_.size();) {
        const int index = pads_[i].index;
        const bool still = std::any_of(present.begin(), present.end(),
                                       [&](const auto& s) { return s.first == index; });
        if (still) {
            ++i;
            continue;
        }
        const int chan = pads_[i].chan;
        pads_.erase(pads_.begin() + static_cast<std::ptrdiff_t>(i));
        // The remote goes with its gamepad, whatever it held; a key or another
        // report brings it back.
        sink_.disconnect(chan);
        reported_[chan] = 0;
    }
    for (const auto& entry : present) {
        const int index = entry.first;
        const PadSample& sample = entry.second;
        auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.index == index; });
        if (it == pads_.end()) {
            int chan = 0;
            while (chan < kRemotes &&
                   std::any_of(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.chan == chan; }))
                ++chan;
            if (chan == kRemotes) continue;  // every remote has a gamepad already
            pads_.push_back({index, chan, 0, 0});
            sink_.connect(chan);
            it = pads_.end() - 1;
        }
        Pad& pad = *it;
        u32 buttons = 0;
        for (int b = 0; b < 32; ++b) {
            if (sample.pressed & (1u << b)) buttons |= gamepad_buttons(b);
        }
        u32 stick = 0;
        stick |= stick_bit(pad.stick, WPAD_BUTTON_LEFT, -sample.stick_x);
        stick |= stick_bit(pad.stick, WPAD_BUTTON_RIGHT, sample.stick_x);
        stick |= stick_bit(pad.stick, WPAD_BUTTON_UP, -sample.stick_y);
        stick |= stick_bit(pad.stick, WPAD_BUTTON_DOWN, sample.stick_y);
        pad.buttons = buttons;
        pad.stick = stick;
        update(pad.chan);
    }
}

}  // namespace console::web
