// Keyboards and game controllers as Wii Remotes: what reaches the latch, in
// which order.
#include "sdl/input.h"

#include "console/wpad.h"
#include "front/settings.h"
#include "report_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console::sdl {
namespace {

using Record = tarv_test::ReportLog;
using tarv_test::Log;

// Everything but the type, scancode and repeat flag stays zero, so what these tests see follows
// from the scancode, with no keycode or window id behind it.
SDL_Event key_event(SDL_Scancode key, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = key;
    e.key.repeat = repeat;
    return e;
}

// Events go straight into the handler, so these tests need neither SDL_Init nor an event queue.
// The sink stands before the input because members are built in the order they are declared, and
// the input is built from it.
class Keyboard : public ::testing::Test {
protected:
    Record sink;
    Input input{sink};
    void press(SDL_Scancode k) { input.handle(key_event(k, true)); }
    void release(SDL_Scancode k) { input.handle(key_event(k, false)); }
};

TEST_F(Keyboard, RemoteOneIsConnectedFromTheStartAndRemoteTwoAtItsFirstKey) {
    input.start();
    EXPECT_EQ(sink.log, Log({"connect 0"}));
    press(SDL_SCANCODE_I);
    // Remote 2 gets no connect line of its own: its first report stands alone in the log.
    EXPECT_EQ(sink.log, Log({"connect 0", "report 1 0800"}));
}

// The handler reports at each event and does not wait for a scan. Were only the last state passed
// on, the press of Return would be lost. Without start() the log holds no "connect 0".
TEST_F(Keyboard, ATapBetweenTwoScansReachesTheLatchAsPressAndRelease) {
    press(SDL_SCANCODE_RETURN);
    release(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(sink.log, Log({"report 0 0008", "report 0 0000", "report 0 0400"}));
}

TEST_F(Keyboard, MenusAnswerArrowsEnterAndEsc) {
    struct Case {
        SDL_Scancode key;
        u32 buttons;
    };
    // Esc carries two buttons in one mask, so it is expected as a single report with both bits
    // set, and a single 0000 on release.
    const Case cases[] = {
        {SDL_SCANCODE_UP, WPAD_BUTTON_UP},       {SDL_SCANCODE_DOWN, WPAD_BUTTON_DOWN},
        {SDL_SCANCODE_LEFT, WPAD_BUTTON_LEFT},   {SDL_SCANCODE_RIGHT, WPAD_BUTTON_RIGHT},
        {SDL_SCANCODE_RETURN, WPAD_BUTTON_A},    {SDL_SCANCODE_BACKSPACE, WPAD_BUTTON_B},
        {SDL_SCANCODE_ESCAPE, WPAD_BUTTON_B | WPAD_BUTTON_PLUS},
        {SDL_SCANCODE_P, WPAD_BUTTON_PLUS},      {SDL_SCANCODE_HOME, WPAD_BUTTON_HOME},
    };
    for (const Case& c : cases) {
        sink.log.clear();
        press(c.key);
        release(c.key);
        char want[32];
        std::snprintf(want, sizeof want, "report 0 %04X", c.buttons);
        EXPECT_EQ(sink.log, Log({want, "report 0 0000"})) << SDL_GetScancodeName(c.key);
    }
}

TEST_F(Keyboard, TwoPlayersSteerTheirOwnBarsAtTheSameTime) {
    press(SDL_SCANCODE_W);     // player 1 up
    press(SDL_SCANCODE_K);     // player 2 down
    release(SDL_SCANCODE_W);
    press(SDL_SCANCODE_S);     // player 1 down while player 2 still holds down
    EXPECT_EQ(sink.log, Log({"report 0 0800", "report 1 0400", "report 0 0000", "report 0 0400"}));
}

// W and Up both stand for 0800. The second press and the first release leave the mask at 0800, and
// an unchanged mask is not reported.
TEST_F(Keyboard, TwoKeysForOneButtonReleaseItOnlyWhenBothAreUp) {
    press(SDL_SCANCODE_W);
    press(SDL_SCANCODE_UP);
    release(SDL_SCANCODE_W);
    EXPECT_EQ(sink.log, Log({"report 0 0800"}));
    release(SDL_SCANCODE_UP);
    EXPECT_EQ(sink.log, Log({"report 0 0800", "report 0 0000"}));
}

TEST_F(Keyboard, RepeatsAndUnboundKeysAreNoChange) {
    press(SDL_SCANCODE_DOWN);
    input.handle(key_event(SDL_SCANCODE_DOWN, true, true));
    press(SDL_SCANCODE_F5);
    release(SDL_SCANCODE_F5);
    EXPECT_EQ(sink.log, Log({"report 0 0400"}));
}

TEST_F(Keyboard, LosingFocusReleasesEveryHeldKey) {
    press(SDL_SCANCODE_S);
    press(SDL_SCANCODE_I);
    input.focus_lost();
    // The releases come in channel order, one report for each remote that held something.
    EXPECT_EQ(sink.log, Log({"report 0 0400", "report 1 0800", "report 0 0000", "report 1 0000"}));
    // The key-up that follows the return of focus changes nothing.
    release(SDL_SCANCODE_S);
    EXPECT_EQ(sink.log.size(), 4u);
}

// Game controllers, made by SDL itself as virtual devices.
class Controllers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }

    // The input lets go of its controllers while the devices still exist. Detaching runs from the
    // highest index down, since removing a device shifts those after it. The last pump empties the
    // queue: SDL stays up for the whole suite, and leftover events would reach the next test's
    // input.
    void TearDown() override {
        input.close_all();
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        }
        pump();
    }

    // Plugs in a controller; returns its instance id.
    SDL_JoystickID plug() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // With the full count of axes and buttons, SDL's controller enums can serve directly as
        // the virtual device's axis and button numbers.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "test pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        // The instance id stays with the device while indices shift as others come and go, so it
        // is read at once, before the pump lets the input open the controller.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        pump();
        return id;
    }

    void unplug(SDL_JoystickID id) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        }
        pump();
    }

    // SDL_JoystickFromInstanceID finds opened joysticks only, so this relies on the input having
    // opened the pad during plug(). Pumping after each change keeps the log in the order of the
    // calls.
    void button(SDL_JoystickID id, SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(id), b, down ? 1 : 0);
        pump();
    }

    void axis(SDL_JoystickID id, SDL_GameControllerAxis a, Sint16 value) {
        SDL_JoystickSetVirtualAxis(SDL_JoystickFromInstanceID(id), a, value);
        pump();
    }

    // The updates turn the virtual devices' new state into events, which must happen before the
    // queue is drained into the input.
    void pump() {
        SDL_JoystickUpdate();
        SDL_GameControllerUpdate();
        SDL_Event e;
        while (SDL_PollEvent(&e)) input.handle(e);
    }

    Record sink;
    Input input{sink};
};

TEST_F(Controllers, EachPluggedControllerConnectsTheNextRemote) {
    const SDL_JoystickID first = plug();
    const SDL_JoystickID second = plug();
    EXPECT_EQ(sink.log, Log({"connect 0", "connect 1"}));
    EXPECT_EQ(input.channel_of(first), 0);
    EXPECT_EQ(input.channel_of(second), 1);
}

TEST_F(Controllers, ButtonsAndStickReachTheirRemote) {
    plug();
    const SDL_JoystickID pad2 = plug();
    sink.log.clear();
    button(pad2, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    button(pad2, SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    button(pad2, SDL_CONTROLLER_BUTTON_START, true);
    // SDL's Y axis grows downwards, so full deflection is Down: 0400 joins the held 1000 to make
    // 1400, and centring the stick leaves 1000.
    axis(pad2, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    axis(pad2, SDL_CONTROLLER_AXIS_LEFTY, 0);
    EXPECT_EQ(sink.log, Log({"report 1 0800", "report 1 0000", "report 1 1000", "report 1 1400",
                             "report 1 1000"}));
}

TEST_F(Controllers, UnpluggedMidMatchItsRemoteDisconnectsAndItsPlaceIsFreed) {
    const SDL_JoystickID pad1 = plug();
    const SDL_JoystickID pad2 = plug();
    button(pad1, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);  // holding the bar down
    unplug(pad1);
    // SDL may let go of the held button on its way out; the remote goes last.
    ASSERT_GE(sink.log.size(), 4u);
    EXPECT_EQ(Log(sink.log.begin(), sink.log.begin() + 3), Log({"connect 0", "connect 1", "report 0 0400"}));
    EXPECT_EQ(sink.log.back(), "disconnect 0");
    // The remaining controller keeps its channel and does not move down into the freed one.
    EXPECT_EQ(input.channel_of(pad2), 1);
    // The next controller plugged in takes remote 1 again.
    const SDL_JoystickID pad3 = plug();
    EXPECT_EQ(input.channel_of(pad3), 0);
    EXPECT_EQ(sink.log.back(), "connect 0");
}

// A controller button bound anew plays: remote 1's X pressing A, its A
// nothing; remote 2's controller keeps the defaults.
TEST_F(Controllers, ARemappedButtonPressesItsNewButton) {
    std::vector<std::string> problems;
    const front::Settings s = front::parse_settings("controller1.A = X\n", problems);
    ASSERT_TRUE(problems.empty());
    // No Input is passed here: the bindings are shared state that outlives this test, which is why
    // the defaults are put back below.
    front::apply_bindings(s);
    const SDL_JoystickID pad1 = plug();
    const SDL_JoystickID pad2 = plug();
    sink.log.clear();
    button(pad1, SDL_CONTROLLER_BUTTON_X, true);
    button(pad1, SDL_CONTROLLER_BUTTON_A, true);
    button(pad2, SDL_CONTROLLER_BUTTON_X, true);
    button(pad1, SDL_CONTROLLER_BUTTON_X, false);
    front::apply_bindings(front::Settings{});
    // Four events give three reports: X on pad 1 sends 0008, its A sends nothing, X on pad 2 sends
    // the default 0002, and letting go of X on pad 1 sends 0000.
    EXPECT_EQ(sink.log, Log({"report 0 0008", "report 1 0002", "report 0 0000"}));
}

}  // namespace
}  // namespace console::sdl
