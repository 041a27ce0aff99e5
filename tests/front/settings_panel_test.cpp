// The settings panel: what its keys and a controller's buttons change, the
// bindings a player makes with it, and what it says.
#include "front/settings_panel.h"

#include "console/wpad.h"
#include "front/overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console::front {
namespace {

using Panel = SettingsPanel;

u32 key_presses(const Settings& s, Key key, int chan) {
    u32 bits = 0;
    for (const KeyBinding& k : bound_keys(s))
        if (k.key == key && k.chan == chan) bits |= k.buttons;
    return bits;
}

u32 pad_presses(const Settings& s, PadButton pad, int chan) {
    u32 bits = 0;
    for (const PadBinding& p : bound_pads(s))
        if (p.pad == pad && p.chan == chan) bits |= p.buttons;
    return bits;
}

// Presses keys in turn; the changes of all of them.
unsigned keys(Panel& panel, std::initializer_list<Key> ks) {
    unsigned changes = 0;
    for (Key k : ks) changes |= panel.key(k);
    return changes;
}

// The rows as the panel shows them, from its first: volume, full screen,
// scaling, whose bindings, Up, Down, Left, Right, A, B, PLUS, MINUS, HOME,
// 1, 2, the reset, closing.
constexpr int kRowOfA = 8;
constexpr int kRowOfPlus = 10;

void down_to(Panel& panel, int row) {
    while (panel.row() != row) panel.key(Key::Down);
}

// Volume, full screen and scaling change with Left and Right, at once,
// each reported as what it is; the volume keeps within 0 to 100.
TEST(SettingsPanel, LeftAndRightChangeVolumeFullScreenAndScaling) {
    Settings start;
    start.volume = 100;
    Panel panel(start, false);
    EXPECT_EQ(panel.key(Key::Right), Panel::None) << "volume past 100";
    EXPECT_EQ(panel.key(Key::Left), Panel::Volume);
    EXPECT_EQ(panel.settings().volume, 90);
    for (int i = 0; i < 12; ++i) panel.key(Key::Left);
    EXPECT_EQ(panel.settings().volume, 0);
    EXPECT_EQ(keys(panel, {Key::Down, Key::Right}), Panel::Fullscreen);
    EXPECT_TRUE(panel.settings().fullscreen);
    EXPECT_EQ(keys(panel, {Key::Down, Key::Enter}), Panel::Scaling);
    EXPECT_EQ(panel.settings().scaling, Settings::Scaling::Whole);
    EXPECT_EQ(panel.key(Key::Left), Panel::Scaling);
    EXPECT_EQ(panel.settings().scaling, Settings::Scaling::Fill);
    // Up from the first row comes round to the last, which closes.
    Panel round(start, false);
    EXPECT_EQ(keys(round, {Key::Up, Key::Enter}), Panel::Closed);
}

// A binding takes the next key pressed, whatever it is (an arrow too),
// alone; the key presses nothing else, on either remote; the other
// buttons keep their other keys.
TEST(SettingsPanel, TheNextKeyPressedIsTheButtonsKey) {
    const struct {
        Key new_key;
        u32 before;  // what it pressed on remote 1 by default
    } cases[] = {
        {Key::H, WPAD_BUTTON_HOME},
        {Key::Up, WPAD_BUTTON_UP},
        {Key::O, 0},  // remote 2's A: taken on remote 1 too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(key_name(c.new_key));
        Panel panel(Settings{}, false);
        down_to(panel, kRowOfA);
        EXPECT_EQ(panel.key(Key::Enter), Panel::None);
        EXPECT_TRUE(panel.awaiting());
        EXPECT_EQ(panel.key(c.new_key), Panel::Bindings);
        EXPECT_FALSE(panel.awaiting());
        const Settings& s = panel.settings();
        EXPECT_EQ(key_presses(s, c.new_key, 0), static_cast<u32>(WPAD_BUTTON_A));
        EXPECT_EQ(key_presses(s, Key::Enter, 0), 0u) << "A's old key";
        EXPECT_EQ(key_presses(s, Key::Space, 0), 0u) << "A's old key";
        // One key, one remote: remote 2's A keeps its other key.
        EXPECT_EQ(key_presses(s, Key::KeypadEnter, 1), static_cast<u32>(WPAD_BUTTON_A));
        EXPECT_EQ(key_presses(s, Key::O, 1), c.new_key == Key::O ? 0u : static_cast<u32>(WPAD_BUTTON_A));
        EXPECT_EQ(key_presses(s, Key::Backspace, 0), static_cast<u32>(WPAD_BUTTON_B));
        // Its old button lost it, and kept any other key.
        if (c.before == WPAD_BUTTON_HOME) {
            EXPECT_EQ(key_presses(s, Key::Home, 0), c.before);
        }
        if (c.before == WPAD_BUTTON_UP) {
            EXPECT_EQ(key_presses(s, Key::W, 0), c.before);
        }
        // The panel's own keys stay its own: Down still moves.
        EXPECT_EQ(panel.key(Key::Down), Panel::None);
        EXPECT_EQ(panel.row(), kRowOfA + 1);
        // What the file would hold reads back to the same keys.
        std::vector<std::string> problems;
        const Settings again = parse_settings(format_settings(s), problems);
        EXPECT_TRUE(problems.empty());
        EXPECT_EQ(bound_keys(again).size(), bound_keys(s).size());
        EXPECT_EQ(key_presses(again, c.new_key, 0), static_cast<u32>(WPAD_BUTTON_A));
    }
}

// A key moved twice ends on the last button only, and Esc while waiting
// keeps the binding as it was.
TEST(SettingsPanel, AKeyMovedAgainLeavesItsLastButtonAndEscGivesUp) {
    Panel panel(Settings{}, false);
    down_to(panel, kRowOfA);
    keys(panel, {Key::Enter, Key::P});  // A on P (P was PLUS)
    down_to(panel, kRowOfPlus);
    keys(panel, {Key::Enter, Key::P});  // and back to PLUS
    EXPECT_EQ(key_presses(panel.settings(), Key::P, 0), static_cast<u32>(WPAD_BUTTON_PLUS));
    EXPECT_EQ(key_presses(panel.settings(), Key::Enter, 0), 0u);
    const Settings before = panel.settings();
    EXPECT_EQ(keys(panel, {Key::Enter, Key::Escape}), Panel::None);
    EXPECT_FALSE(panel.awaiting());
    EXPECT_EQ(format_settings(panel.settings()), format_settings(before));
    // Esc not waiting closes the panel.
    EXPECT_EQ(panel.key(Key::Escape), Panel::Closed);
}

// The controller's pages take a controller's button, and the panel itself
// answers a controller's D-pad, A and B.
TEST(SettingsPanel, AControllersButtonIsBoundOnItsRemotesPage) {
    Panel panel(Settings{}, false);
    EXPECT_EQ(panel.pad(PadButton::Down), Panel::None);
    EXPECT_EQ(panel.row(), 1);
    down_to(panel, 3);
    panel.pad(PadButton::Left);  // round to remote 2's controller
    EXPECT_EQ(panel.page(), 3);
    down_to(panel, kRowOfA);
    panel.pad(PadButton::A);
    ASSERT_TRUE(panel.awaiting());
    EXPECT_EQ(panel.key(Key::Enter), Panel::None) << "a key for a controller's button";
    EXPECT_TRUE(panel.awaiting());
    EXPECT_EQ(panel.pad(PadButton::Start), Panel::Bindings);
    const Settings& s = panel.settings();
    EXPECT_EQ(pad_presses(s, PadButton::Start, 1), static_cast<u32>(WPAD_BUTTON_A));
    EXPECT_EQ(pad_presses(s, PadButton::A, 1), 0u) << "A's old button";
    EXPECT_EQ(pad_presses(s, PadButton::Start, 0), static_cast<u32>(WPAD_BUTTON_PLUS)) << "remote 1 keeps Start";
    EXPECT_EQ(format_settings(s).find("controller2.A = Start\n") != std::string::npos, true) << format_settings(s);
    EXPECT_EQ(panel.pad(PadButton::B), Panel::Closed);
}

// The reset takes every binding back to the layouts' own, and says so only
// when there was something to take back.
TEST(SettingsPanel, ResetBringsBackTheDefaults) {
    std::vector<std::string> problems;
    Settings start = parse_settings("volume = 30\nremote1.A = H\ncontroller1.B = X\n", problems);
    ASSERT_TRUE(problems.empty());
    Panel panel(start, false);
    down_to(panel, 15);
    EXPECT_EQ(panel.key(Key::Enter), Panel::Bindings);
    EXPECT_TRUE(panel.settings().bindings.empty());
    EXPECT_TRUE(panel.settings().pad_bindings.empty());
    EXPECT_EQ(panel.settings().volume, 30) << "the reset is the bindings'";
    EXPECT_EQ(panel.key(Key::Enter), Panel::None);
}

// It says whether the game waits, shows the bindings in force, marks the
// row chosen, and fits the overlay's panel.
TEST(SettingsPanel, ItsLinesSayWhatHoldsAndFitThePanel) {
    std::vector<std::string> problems;
    const Settings start = parse_settings("remote1.A = H\n", problems);
    for (bool online : {false, true}) {
        Panel panel(start, online);
        down_to(panel, kRowOfA);
        const std::vector<std::string> lines = panel.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], online ? "Online the match goes on while this is open." : "The game waits while this is open.");
        bool marked = false;
        for (const std::string& l : lines) {
            EXPECT_LE(l.size(), static_cast<size_t>(kHelpColumns)) << l;
            if (l.starts_with("> ")) {
                EXPECT_FALSE(marked) << "two rows marked";
                marked = true;
                EXPECT_NE(l.find(" A "), std::string::npos) << l;
                EXPECT_TRUE(l.ends_with(" H")) << l;
            }
        }
        EXPECT_TRUE(marked);
    }
}

}  // namespace
}  // namespace console::front
