/*
 * Turns SDL keyboard and game controller events into calls on one front::Keypad, which keeps the
 * remotes' state. handle() sorts an event by type; keys then pass through layout_key and
 * controller buttons through controller_pad_button, and whatever those tables do not list is
 * dropped. controllers_ holds the SDL handles opened here under the same instance ids the keypad
 * is given, so a controller that comes or goes must change both. Events from a controller not in
 * that list are ignored.
 */
#include "sdl/input.h"

#include "console/wpad.h"

#include <algorithm>

namespace console::sdl {

using front::Key;
using front::PadButton;

// Scancodes name positions, not letters: on a French AZERTY keyboard the key printed Z arrives as
// SDL_SCANCODE_W and gives Key::W. When the result is false, key is left unwritten.
bool layout_key(SDL_Scancode scancode, Key& key) {
    switch (scancode) {
    case SDL_SCANCODE_UP: key = Key::Up; return true;
    case SDL_SCANCODE_DOWN: key = Key::Down; return true;
    case SDL_SCANCODE_LEFT: key = Key::Left; return true;
    case SDL_SCANCODE_RIGHT: key = Key::Right; return true;
    case SDL_SCANCODE_W: key = Key::W; return true;
    case SDL_SCANCODE_S: key = Key::S; return true;
    case SDL_SCANCODE_A: key = Key::A; return true;
    case SDL_SCANCODE_D: key = Key::D; return true;
    case SDL_SCANCODE_RETURN: key = Key::Enter; return true;
    case SDL_SCANCODE_SPACE: key = Key::Space; return true;
    case SDL_SCANCODE_BACKSPACE: key = Key::Backspace; return true;
    case SDL_SCANCODE_ESCAPE: key = Key::Escape; return true;
    case SDL_SCANCODE_P: key = Key::P; return true;
    case SDL_SCANCODE_H: key = Key::H; return true;
    case SDL_SCANCODE_HOME: key = Key::Home; return true;
    case SDL_SCANCODE_I: key = Key::I; return true;
    case SDL_SCANCODE_K: key = Key::K; return true;
    case SDL_SCANCODE_J: key = Key::J; return true;
    case SDL_SCANCODE_L: key = Key::L; return true;
    case SDL_SCANCODE_KP_8: key = Key::Keypad8; return true;
    case SDL_SCANCODE_KP_5: key = Key::Keypad5; return true;
    case SDL_SCANCODE_KP_2: key = Key::Keypad2; return true;
    case SDL_SCANCODE_KP_4: key = Key::Keypad4; return true;
    case SDL_SCANCODE_KP_6: key = Key::Keypad6; return true;
    case SDL_SCANCODE_O: key = Key::O; return true;
    case SDL_SCANCODE_KP_ENTER: key = Key::KeypadEnter; return true;
    case SDL_SCANCODE_U: key = Key::U; return true;
    case SDL_SCANCODE_KP_0: key = Key::Keypad0; return true;
    case SDL_SCANCODE_KP_PLUS: key = Key::KeypadPlus; return true;
    default: return false;
    }
}

// Runs layout_key backwards by trying every scancode. Each Key has exactly one scancode in that
// table, so the first match settles the answer; a second scancode for a Key would never be reached
// here.
std::string keyboard_label(Key key) {
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
        Key at;
        // The order of the two tests matters: `at` holds a value only once layout_key has returned
        // true.
        if (!layout_key(static_cast<SDL_Scancode>(code), at) || at != key) continue;
        const SDL_Keycode printed = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(code));
        // SDL gives letter keys as lower-case ASCII codes, so 'z' (122) becomes 122 - 97 + 65 =
        // 90, 'Z'. Arrows, digits and accented letters fall outside the range.
        if (printed >= 'a' && printed <= 'z') return std::string(1, static_cast<char>(printed - 'a' + 'A'));
        return {};
    }
    return {};
}

bool controller_pad_button(SDL_GameControllerButton button, PadButton& pad) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: pad = PadButton::A; return true;
    case SDL_CONTROLLER_BUTTON_B: pad = PadButton::B; return true;
    case SDL_CONTROLLER_BUTTON_X: pad = PadButton::X; return true;
    case SDL_CONTROLLER_BUTTON_Y: pad = PadButton::Y; return true;
    case SDL_CONTROLLER_BUTTON_BACK: pad = PadButton::Back; return true;
    case SDL_CONTROLLER_BUTTON_GUIDE: pad = PadButton::Guide; return true;
    case SDL_CONTROLLER_BUTTON_START: pad = PadButton::Start; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: pad = PadButton::Up; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: pad = PadButton::Down; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: pad = PadButton::Left; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: pad = PadButton::Right; return true;
    default: return false;
    }
}

u32 controller_buttons(SDL_GameControllerButton button) {
    PadButton pad;
    return controller_pad_button(button, pad) ? front::pad_button_bits(pad) : 0;
}

Input::~Input() { close_all(); }

void Input::key(SDL_Scancode scancode, bool down) {
    Key key;
    if (layout_key(scancode, key)) keypad_.key(key, down);
}

Input::Controller* Input::find(SDL_JoystickID id) {
    for (Controller& c : controllers_) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

void Input::controller_added(int device_index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (id < 0 || find(id)) return;  // already opened: SDL announces some twice
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (!controller) return;
    // The keypad is asked before the controller is listed. One it refuses is closed at once and
    // stays out of controllers_, so its later events find nothing.
    if (keypad_.pad_added(id) < 0) {  // every remote has a controller already
        SDL_GameControllerClose(controller);
        return;
    }
    controllers_.push_back({controller, id, 0, 0});
}

void Input::controller_removed(SDL_JoystickID id) {
    auto it = std::find_if(controllers_.begin(), controllers_.end(), [&](const Controller& c) { return c.id == id; });
    if (it == controllers_.end()) return;
    // The handle is closed while the iterator still points at its entry; after the erase only the
    // id may be used.
    SDL_GameControllerClose(it->controller);
    controllers_.erase(it);
    keypad_.pad_removed(id);
}

void Input::controller_button(SDL_JoystickID id, int button, bool down) {
    Controller* c = find(id);
    if (!c) return;
    PadButton pad;
    if (!controller_pad_button(static_cast<SDL_GameControllerButton>(button), pad)) return;
    keypad_.pad_button(id, pad, down);
}

// SDL reports one axis per event, so the other's last value is kept in the Controller and both are
// sent together. Triggers and the right stick change nothing.
void Input::controller_axis(SDL_JoystickID id, int axis, int value) {
    Controller* c = find(id);
    if (!c) return;
    if (axis == SDL_CONTROLLER_AXIS_LEFTX)
        c->x = value;
    else if (axis == SDL_CONTROLLER_AXIS_LEFTY)
        c->y = value;
    else
        return;
    // Scales SDL's -32768..32767 to about -1..1: 16384 gives roughly 0.5, and the negative end
    // lands a hair beyond -1.
    keypad_.pad_stick(id, c->x / 32767.0, c->y / 32767.0);
}

bool Input::handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // A repeat is still reported as handled, though it never reaches the keypad.
        if (!e.key.repeat) key(e.key.keysym.scancode, e.type == SDL_KEYDOWN);
        return true;
    case SDL_CONTROLLERDEVICEADDED: controller_added(e.cdevice.which); return true;
    case SDL_CONTROLLERDEVICEREMOVED: controller_removed(e.cdevice.which); return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        controller_button(e.cbutton.which, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
        return true;
    case SDL_CONTROLLERAXISMOTION:
        controller_axis(e.caxis.which, e.caxis.axis, e.caxis.value);
        return true;
    default: return false;
    }
}

// Releases only the SDL handles and does not tell the keypad. Emptying the list lets the
// destructor run this again after an explicit call without closing a handle twice.
void Input::close_all() {
    for (Controller& c : controllers_) SDL_GameControllerClose(c.controller);
    controllers_.clear();
}

}  // namespace console::sdl
