#include "input.h"

#include "console/wpad.h"

#include <algorithm>

namespace console::desktop {

namespace {

// How far the left stick must lean to count as the D-pad, and how far back it
// must come to let go, so that a stick resting near the line does not chatter.
constexpr int kStickPress = 16000;
constexpr int kStickRelease = 12000;

u32 stick_bit(u32 held, u32 bit, int lean) {
    const bool on = (held & bit) ? lean > kStickRelease : lean > kStickPress;
    return on ? bit : 0;
}

}  // namespace

const std::vector<KeyBinding>& key_bindings() {
    // Remote 1 takes the keys desktop menus answer (arrows, Enter, Esc) and
    // the left hand's W A S D; remote 2 sits under the right hand (I J K L)
    // or on the keypad, so two players share one keyboard without crowding.
    // Esc is both B and PLUS: back on the menus, pause in a match.
    static const std::vector<KeyBinding> bindings = {
        {SDL_SCANCODE_UP, 0, WPAD_BUTTON_UP},
        {SDL_SCANCODE_DOWN, 0, WPAD_BUTTON_DOWN},
        {SDL_SCANCODE_LEFT, 0, WPAD_BUTTON_LEFT},
        {SDL_SCANCODE_RIGHT, 0, WPAD_BUTTON_RIGHT},
        {SDL_SCANCODE_W, 0, WPAD_BUTTON_UP},
        {SDL_SCANCODE_S, 0, WPAD_BUTTON_DOWN},
        {SDL_SCANCODE_A, 0, WPAD_BUTTON_LEFT},
        {SDL_SCANCODE_D, 0, WPAD_BUTTON_RIGHT},
        {SDL_SCANCODE_RETURN, 0, WPAD_BUTTON_A},
        {SDL_SCANCODE_SPACE, 0, WPAD_BUTTON_A},
        {SDL_SCANCODE_BACKSPACE, 0, WPAD_BUTTON_B},
        {SDL_SCANCODE_ESCAPE, 0, WPAD_BUTTON_B | WPAD_BUTTON_PLUS},
        {SDL_SCANCODE_P, 0, WPAD_BUTTON_PLUS},
        {SDL_SCANCODE_H, 0, WPAD_BUTTON_HOME},
        {SDL_SCANCODE_HOME, 0, WPAD_BUTTON_HOME},

        {SDL_SCANCODE_I, 1, WPAD_BUTTON_UP},
        {SDL_SCANCODE_K, 1, WPAD_BUTTON_DOWN},
        {SDL_SCANCODE_J, 1, WPAD_BUTTON_LEFT},
        {SDL_SCANCODE_L, 1, WPAD_BUTTON_RIGHT},
        {SDL_SCANCODE_KP_8, 1, WPAD_BUTTON_UP},
        {SDL_SCANCODE_KP_5, 1, WPAD_BUTTON_DOWN},
        {SDL_SCANCODE_KP_2, 1, WPAD_BUTTON_DOWN},
        {SDL_SCANCODE_KP_4, 1, WPAD_BUTTON_LEFT},
        {SDL_SCANCODE_KP_6, 1, WPAD_BUTTON_RIGHT},
        {SDL_SCANCODE_O, 1, WPAD_BUTTON_A},
        {SDL_SCANCODE_KP_ENTER, 1, WPAD_BUTTON_A},
        {SDL_SCANCODE_U, 1, WPAD_BUTTON_B},
        {SDL_SCANCODE_KP_0, 1, WPAD_BUTTON_B},
        {SDL_SCANCODE_KP_PLUS, 1, WPAD_BUTTON_PLUS},
    };
    return bindings;
}

u32 controller_buttons(SDL_GameControllerButton button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return WPAD_BUTTON_A;
    case SDL_CONTROLLER_BUTTON_B: return WPAD_BUTTON_B;
    case SDL_CONTROLLER_BUTTON_X: return WPAD_BUTTON_1;
    case SDL_CONTROLLER_BUTTON_Y: return WPAD_BUTTON_2;
    case SDL_CONTROLLER_BUTTON_BACK: return WPAD_BUTTON_MINUS;
    case SDL_CONTROLLER_BUTTON_GUIDE: return WPAD_BUTTON_HOME;
    case SDL_CONTROLLER_BUTTON_START: return WPAD_BUTTON_PLUS;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return WPAD_BUTTON_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return WPAD_BUTTON_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return WPAD_BUTTON_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return WPAD_BUTTON_RIGHT;
    default: return 0;
    }
}

Input::Input(ReportSink& sink) : sink_(sink) {}

Input::~Input() { close_all(); }

void Input::start() { sink_.connect(0); }

u32 Input::keyboard_buttons(int chan) const {
    u32 bits = 0;
    for (const KeyBinding& b : key_bindings()) {
        if (b.chan == chan && held_.test(b.key)) bits |= b.buttons;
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

void Input::key(SDL_Scancode key, bool down) {
    if (key <= SDL_SCANCODE_UNKNOWN || key >= SDL_NUM_SCANCODES) return;
    if (held_.test(key) == down) return;
    held_.set(key, down);
    for (int chan = 0; chan < kRemotes; ++chan) update(chan);
}

void Input::focus_lost() {
    held_.reset();
    for (int chan = 0; chan < kRemotes; ++chan) update(chan);
}

Input::Pad* Input::find(SDL_JoystickID id) {
    for (Pad& p : pads_) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

int Input::channel_of(SDL_JoystickID id) const {
    for (const Pad& p : pads_) {
        if (p.id == id) return p.chan;
    }
    return -1;
}

void Input::controller_added(int device_index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (id < 0 || find(id)) return;  // already opened: SDL announces some twice
    int chan = 0;
    while (chan < kRemotes &&
           std::any_of(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.chan == chan; }))
        ++chan;
    if (chan == kRemotes) return;  // every remote has a controller already
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (!controller) return;
    pads_.push_back({controller, id, chan, 0, 0});
    sink_.connect(chan);
}

void Input::controller_removed(SDL_JoystickID id) {
    auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == id; });
    if (it == pads_.end()) return;
    const int chan = it->chan;
    SDL_GameControllerClose(it->controller);
    pads_.erase(it);
    // The remote goes with its controller, whatever it held; a key or another
    // report brings it back.
    sink_.disconnect(chan);
    reported_[chan] = 0;
}

void Input::controller_button(SDL_JoystickID id, int button, bool down) {
    Pad* pad = find(id);
    if (!pad) return;
    const u32 bits = controller_buttons(static_cast<SDL_GameControllerButton>(button));
    if (!bits) return;
    pad->buttons = down ? (pad->buttons | bits) : (pad->buttons & ~bits);
    update(pad->chan);
}

void Input::controller_axis(SDL_JoystickID id, int axis, int value) {
    Pad* pad = find(id);
    if (!pad) return;
    u32 stick = pad->stick;
    if (axis == SDL_CONTROLLER_AXIS_LEFTX) {
        stick &= ~(WPAD_BUTTON_LEFT | WPAD_BUTTON_RIGHT);
        stick |= stick_bit(pad->stick, WPAD_BUTTON_LEFT, -value) |
                 stick_bit(pad->stick, WPAD_BUTTON_RIGHT, value);
    } else if (axis == SDL_CONTROLLER_AXIS_LEFTY) {
        stick &= ~(WPAD_BUTTON_UP | WPAD_BUTTON_DOWN);
        stick |= stick_bit(pad->stick, WPAD_BUTTON_UP, -value) |
                 stick_bit(pad->stick, WPAD_BUTTON_DOWN, value);
    } else {
        return;
    }
    pad->stick = stick;
    update(pad->chan);
}

bool Input::handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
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

void Input::close_all() {
    for (Pad& p : pads_) SDL_GameControllerClose(p.controller);
    pads_.clear();
}

}  // namespace console::desktop
