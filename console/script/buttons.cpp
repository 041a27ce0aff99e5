/*
 * Turns a mask of held buttons into the STATE text of a script line and back, both through one
 * table, so that a name written here reads back as the same bit. Writing follows the table's
 * order, while reading takes the names in whatever order they stand and ORs their masks together.
 */
#include "script/buttons.h"

#include "console/wpad.h"
#include "script/escape.h"

namespace console::script {

const ButtonName kButtonNames[11] = {
    {"UP", WPAD_BUTTON_UP},       {"DOWN", WPAD_BUTTON_DOWN}, {"LEFT", WPAD_BUTTON_LEFT},
    {"RIGHT", WPAD_BUTTON_RIGHT}, {"A", WPAD_BUTTON_A},       {"B", WPAD_BUTTON_B},
    {"ONE", WPAD_BUTTON_1},       {"TWO", WPAD_BUTTON_2},     {"PLUS", WPAD_BUTTON_PLUS},
    {"MINUS", WPAD_BUTTON_MINUS}, {"HOME", WPAD_BUTTON_HOME},
};

std::string buttons_text(u32 buttons) {
    std::string text;
    for (const ButtonName& b : kButtonNames) {
        if (!(buttons & b.mask)) continue;
        if (!text.empty()) text += '+';
        text += b.name;
    }
    return text.empty() ? "-" : text;
}

bool parse_buttons(std::string_view state, u32& buttons, std::string& why) {
    buttons = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t plus = state.find('+', start);
        // For "UP+A" the first round finds the plus at 2 and takes "UP"; the next starts at 3,
        // finds none and takes the rest.
        std::string_view name =
            state.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        // An empty state, a plus at either end and a doubled plus all end up here.
        if (name.empty()) {
            why = "empty button name in '" + escaped(state) + "'";
            return false;
        }
        u32 mask = 0;
        for (const ButtonName& b : kButtonNames) {
            if (b.name == name) {
                mask = b.mask;
                break;
            }
        }
        if (mask == 0) {
            why = "unknown button '" + escaped(name) +
                  "' (buttons are A B ONE TWO MINUS PLUS HOME UP DOWN LEFT RIGHT)";
            return false;
        }
        buttons |= mask;
        if (plus == std::string_view::npos) return true;
        start = plus + 1;
    }
}

}  // namespace console::script
