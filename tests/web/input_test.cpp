// The page's keyboard and gamepads as Wii Remotes, against the layouts of the
// README's controls table.
#include "web/input.h"

#include "console/wpad.h"
#include "report_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace console::web {
namespace {

using Record = tarv_test::ReportLog;
using tarv_test::Log;

TEST(WebInput, EachKeyIsItsRemoteButton) {
    struct Case {
        const char* code;
        const char* report;
    };
    // The README's table: remote 1 on arrows, W S A D, Enter, Space,
    // Backspace, P, Esc (B and PLUS), H, Home; remote 2 on I K J L, the
    // keypad, O, U.
    const Case cases[] = {
        {"ArrowUp", "report 0 0800"},   {"ArrowDown", "report 0 0400"}, {"ArrowLeft", "report 0 0100"},
        {"ArrowRight", "report 0 0200"}, {"KeyW", "report 0 0800"},     {"KeyS", "report 0 0400"},
        {"KeyA", "report 0 0100"},      {"KeyD", "report 0 0200"},      {"Enter", "report 0 0008"},
        {"Space", "report 0 0008"},     {"Backspace", "report 0 0004"}, {"KeyP", "report 0 1000"},
        {"Escape", "report 0 1004"},    {"KeyH", "report 0 0080"},      {"Home", "report 0 0080"},
        {"KeyI", "report 1 0800"},      {"KeyK", "report 1 0400"},      {"KeyJ", "report 1 0100"},
        {"KeyL", "report 1 0200"},      {"Numpad8", "report 1 0800"},   {"Numpad5", "report 1 0400"},
        {"Numpad2", "report 1 0400"},   {"Numpad4", "report 1 0100"},   {"Numpad6", "report 1 0200"},
        {"KeyO", "report 1 0008"},      {"NumpadEnter", "report 1 0008"}, {"KeyU", "report 1 0004"},
        {"Numpad0", "report 1 0004"},   {"NumpadAdd", "report 1 1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Record rec;
        Input in(rec);
        EXPECT_TRUE(in.key(c.code, true));
        EXPECT_EQ(rec.take(), Log{c.report});
        EXPECT_TRUE(in.key(c.code, false));
        EXPECT_EQ(rec.take(), Log{std::string(c.report).substr(0, 9) + "0000"});
    }
}

TEST(WebInput, OtherKeysAreThePagesAndRepeatsAreNoChange) {
    Record rec;
    Input in(rec);
    in.start();
    EXPECT_EQ(rec.take(), Log{"connect 0"});
    EXPECT_FALSE(in.key("KeyX", true));
    EXPECT_FALSE(in.key("F5", true));
    EXPECT_FALSE(in.key("ShiftLeft", true));
    EXPECT_TRUE(in.key("ArrowUp", true));
    EXPECT_TRUE(in.key("ArrowUp", true));  // held down: the browser repeats
    EXPECT_TRUE(in.key("KeyW", true));     // the same button from a second key
    EXPECT_TRUE(in.key("ArrowUp", false));  // W still holds Up
    EXPECT_EQ(rec.take(), Log{"report 0 0800"});
    EXPECT_TRUE(in.key("KeyW", false));
    EXPECT_EQ(rec.take(), Log{"report 0 0000"});
}

TEST(WebInput, LosingFocusLetsGoOfEveryKey) {
    Record rec;
    Input in(rec);
    in.key("KeyS", true);
    in.key("Enter", true);
    in.key("KeyK", true);
    rec.take();
    in.focus_lost();
    EXPECT_EQ(rec.take(), (Log{"report 0 0000", "report 1 0000"}));
    // A key let go after that is no change.
    in.key("KeyS", false);
    EXPECT_EQ(rec.take(), Log{});
}

PadSample pad(u32 pressed, double x = 0, double y = 0) { return {pressed, x, y}; }

TEST(WebInput, GamepadsTakeTheLowestFreeRemoteAndLeaveWithIt) {
    Record rec;
    Input in(rec);
    in.gamepads({{0, pad(0)}});
    EXPECT_EQ(rec.take(), Log{"connect 0"});
    in.gamepads({{0, pad(0)}, {3, pad(1u << 0)}});  // the second pad holds A
    EXPECT_EQ(rec.take(), (Log{"connect 1", "report 1 0008"}));
    EXPECT_EQ(in.channel_of(3), 1);
    in.gamepads({{3, pad(0)}});  // the first one goes
    EXPECT_EQ(rec.take(), (Log{"disconnect 0", "report 1 0000"}));
    in.gamepads({{3, pad(0)}, {5, pad(0)}});  // a new one takes the freed remote 1
    EXPECT_EQ(rec.take(), Log{"connect 0"});
    EXPECT_EQ(in.channel_of(5), 0);
}

TEST(WebInput, StandardMappingButtons) {
    // Bit i is button i of the standard mapping.
    const std::pair<int, const char*> cases[] = {
        {0, "0008"}, {1, "0004"}, {2, "0002"}, {3, "0001"}, {8, "0010"}, {9, "1000"},
        {12, "0800"}, {13, "0400"}, {14, "0100"}, {15, "0200"}, {16, "0080"},
    };
    for (const auto& [button, bits] : cases) {
        SCOPED_TRACE(button);
        Record rec;
        Input in(rec);
        in.gamepads({{0, pad(1u << button)}});
        EXPECT_EQ(rec.take(), (Log{"connect 0", std::string("report 0 ") + bits}));
    }
    for (int unused : {4, 5, 6, 7, 10, 11}) {
        Record rec;
        Input in(rec);
        in.gamepads({{0, pad(1u << unused)}});
        EXPECT_EQ(rec.take(), Log{"connect 0"}) << unused;
    }
}

TEST(WebInput, TheStickLeansPastAThresholdAndComesBackPastALowerOne) {
    // The desktop's 16000 and 12000 of 32767: 0.488 to press, 0.366 to let go.
    Record rec;
    Input in(rec);
    in.gamepads({{0, pad(0, 0, 0.45)}});
    EXPECT_EQ(rec.take(), Log{"connect 0"});
    in.gamepads({{0, pad(0, 0, 0.5)}});
    EXPECT_EQ(rec.take(), Log{"report 0 0400"});
    in.gamepads({{0, pad(0, 0, 0.4)}});
    EXPECT_EQ(rec.take(), Log{});
    in.gamepads({{0, pad(0, 0, 0.3)}});
    EXPECT_EQ(rec.take(), Log{"report 0 0000"});
    in.gamepads({{0, pad(0, -0.9, -0.9)}});
    EXPECT_EQ(rec.take(), Log{"report 0 0900"});  // Up and Left
}

TEST(WebInput, KeysAndPadOfOneRemoteAddUp) {
    Record rec;
    Input in(rec);
    in.gamepads({{0, pad(1u << 12)}});  // pad Up on remote 1
    rec.take();
    in.key("Enter", true);
    EXPECT_EQ(rec.take(), Log{"report 0 0808"});
    in.gamepads({});  // the pad goes: the remote goes with it
    EXPECT_EQ(rec.take(), Log{"disconnect 0"});
    in.key("Enter", false);
    in.key("Enter", true);  // a key brings it back
    EXPECT_EQ(rec.take(), Log{"report 0 0008"});
}

}  // namespace
}  // namespace console::web
