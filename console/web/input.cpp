/*
 * Turns browser key codes and gamepad samples into calls on the shared keypad. Key events pass
 * through a lookup table, while gamepads are compared with the list kept from earlier samples, so
 * that arrivals and departures are worked out here before the buttons and stick of each accepted
 * pad are reported.
 */
#include "web/input.h"

#include "console/wpad.h"

#include <algorithm>

namespace console::web {

using front::Key;
using front::PadButton;

bool layout_key(std::string_view code, Key& key) {
    static constexpr struct {
        const char* code;
        Key key;
    } kCodes[] = {
        {"ArrowUp", Key::Up},        {"ArrowDown", Key::Down},     {"ArrowLeft", Key::Left},
        {"ArrowRight", Key::Right},  {"KeyW", Key::W},             {"KeyS", Key::S},
        {"KeyA", Key::A},            {"KeyD", Key::D},             {"Enter", Key::Enter},
        {"Space", Key::Space},       {"Backspace", Key::Backspace}, {"Escape", Key::Escape},
        {"KeyP", Key::P},            {"KeyH", Key::H},             {"Home", Key::Home},
        {"KeyI", Key::I},            {"KeyK", Key::K},             {"KeyJ", Key::J},
        {"KeyL", Key::L},            {"Numpad8", Key::Keypad8},    {"Numpad5", Key::Keypad5},
        {"Numpad2", Key::Keypad2},   {"Numpad4", Key::Keypad4},    {"Numpad6", Key::Keypad6},
        {"KeyO", Key::O},            {"NumpadEnter", Key::KeypadEnter}, {"KeyU", Key::U},
        {"Numpad0", Key::Keypad0},   {"NumpadAdd", Key::KeypadPlus},
    };
    for (const auto& c : kCodes) {
        // The whole code must match, case included; on a miss the caller's key is left unset.
        if (code == c.code) {
            key = c.key;
            return true;
        }
    }
    return false;
}

u32 gamepad_buttons(int index) {
    // The standard mapping: 0 bottom (A), 1 right (B), 2 left (X), 3 top (Y),
    // 8 back, 9 start, 12-15 the D-pad, 16 the guide button.
    switch (index) {
    case 0: return front::pad_button_bits(PadButton::A);
    case 1: return front::pad_button_bits(PadButton::B);
    case 2: return front::pad_button_bits(PadButton::X);
    case 3: return front::pad_button_bits(PadButton::Y);
    case 8: return front::pad_button_bits(PadButton::Back);
    case 9: return front::pad_button_bits(PadButton::Start);
    case 12: return front::pad_button_bits(PadButton::Up);
    case 13: return front::pad_button_bits(PadButton::Down);
    case 14: return front::pad_button_bits(PadButton::Left);
    case 15: return front::pad_button_bits(PadButton::Right);
    case 16: return front::pad_button_bits(PadButton::Guide);
    // Buttons without a mapping, such as 4 to 7, add no bits, so the caller can OR in every
    // result.
    default: return 0;
    }
}

bool Input::key(std::string_view code, bool down) {
    Key key;
    // The key holds no value after a failed lookup, so it must not reach the keypad.
    if (!layout_key(code, key)) return false;
    keypad_.key(key, down);
    return true;
}

void Input::gamepads(const std::vector<std::pair<int, PadSample>>& present) {
    // Departures first, so that a pad arriving at the same sample may take
    // the remote that one freed.
    for (size_t i = 0; i < pads_.size();) {
        // A copy, since the index is still needed after its entry is erased.
        const int index = pads_[i];
        if (std::any_of(present.begin(), present.end(), [&](const auto& s) { return s.first == index; })) {
            ++i;
            continue;
        }
        // The next entry slides into this position, so i stays where it is.
        pads_.erase(pads_.begin() + static_cast<std::ptrdiff_t>(i));
        keypad_.pad_removed(index);
    }
    for (const auto& [index, sample] : present) {
        if (std::find(pads_.begin(), pads_.end(), index) == pads_.end()) {
            // A refused pad is not remembered, so it asks again at each sample and gets in once a
            // remote is free.
            if (keypad_.pad_added(index) < 0) continue;  // every remote has a gamepad already
            pads_.push_back(index);
        }
        u32 buttons = 0;
        // Each set bit is translated on its own: pressed 0x1001 has bits 0 and 12, giving A and Up
        // together.
        for (int b = 0; b < 32; ++b) {
            if (sample.pressed & (1u << b)) buttons |= gamepad_buttons(b);
        }
        // Both at once, as one change: a sample is one moment.
        keypad_.pad_sample(index, buttons, sample.stick_x, sample.stick_y);
    }
}

}  // namespace console::web
