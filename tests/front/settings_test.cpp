// The player's settings file: what it reads, what it writes back, what a
// bad line costs, and the keys it makes.
#include "front/settings.h"

#include "console/wpad.h"
#include "front/keypad.h"
#include "front/overlay.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace console::front {
namespace {

u32 presses(const std::vector<KeyBinding>& keys, Key key, int chan) {
    u32 bits = 0;
    for (const KeyBinding& k : keys)
        if (k.key == key && k.chan == chan) bits |= k.buttons;
    return bits;
}

bool same(const Settings& a, const Settings& b) {
    if (a.volume != b.volume || a.fullscreen != b.fullscreen || a.scaling != b.scaling ||
        a.bindings.size() != b.bindings.size())
        return false;
    for (size_t i = 0; i < a.bindings.size(); ++i) {
        if (a.bindings[i].chan != b.bindings[i].chan || a.bindings[i].button != b.bindings[i].button ||
            a.bindings[i].keys != b.bindings[i].keys)
            return false;
    }
    return true;
}

// What a person writes, comments and spacing and all, reads as meant; and
// what the program writes reads back to the same settings.
TEST(Settings, WhatIsWrittenReadsBackTheSame) {
    std::vector<std::string> problems;
    const Settings s = parse_settings("# mine\n"
                                      "  volume=35   # quieter\n"
                                      "fullscreen = yes\r\n"
                                      "scaling = whole\n"
                                      "\n"
                                      "remote1.A = h, keypad 8\n"
                                      "remote2.PLUS = P\n",
                                      problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(s.volume, 35);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_EQ(s.scaling, Settings::Scaling::Whole);
    ASSERT_EQ(s.bindings.size(), 2u);
    EXPECT_EQ(s.bindings[0].chan, 0);
    EXPECT_EQ(s.bindings[0].button, static_cast<u32>(WPAD_BUTTON_A));
    EXPECT_EQ(s.bindings[0].keys, (std::vector<Key>{Key::H, Key::Keypad8}));
    EXPECT_EQ(s.bindings[1].chan, 1);
    EXPECT_EQ(s.bindings[1].button, static_cast<u32>(WPAD_BUTTON_PLUS));

    const Settings again = parse_settings(format_settings(s), problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_TRUE(same(s, again)) << format_settings(s) << "---\n" << format_settings(again);
    EXPECT_TRUE(same(parse_settings(format_settings(Settings{}), problems), Settings{}));
}

// Each bad line is named by its number, once, and ignored: the lines around
// it still count.
TEST(Settings, EachBadLineIsNamedOnceAndIgnored) {
    const struct {
        const char* line;
        const char* names;  // in the message
    } cases[] = {
        {"volume = 101", "volume '101'"},
        {"volume = -3", "volume '-3'"},
        {"volume = loud", "volume 'loud'"},
        {"fullscreen = maybe", "fullscreen 'maybe'"},
        {"scaling = 2", "scaling '2'"},
        {"remote3.A = Enter", "no setting is called 'remote3.A'"},
        {"remote1.Z = Enter", "'Z' is no button"},
        {"remote1.A = Enter, F13", "'F13' is no key"},
        {"remote1.A = Enter,", "'' is no key"},
        {"just words", "'just words' is not 'name = value'"},
        {"controller1.A = Enter", "'Enter' is no controller button"},
        {"controller2.PLUS = Start, Z", "'Z' is no controller button"},
        {"controller3.A = A", "no setting is called 'controller3.A'"},
        {"controller1.C = A", "'C' is no button"},
        {"colour = red", "no setting is called 'colour'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> problems;
        const Settings s =
            parse_settings(std::string("volume = 20\n# two\n") + c.line + "\nfullscreen = yes\n", problems);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_TRUE(problems[0].starts_with("line 3: ")) << problems[0];
        EXPECT_NE(problems[0].find(c.names), std::string::npos) << problems[0];
        EXPECT_EQ(s.volume, 20);
        EXPECT_TRUE(s.fullscreen);
        EXPECT_TRUE(s.bindings.empty());
        EXPECT_TRUE(s.pad_bindings.empty());
    }
}

// The controllers' lines: read, written back the same, and moving a pad
// button as a key is moved; the stick is not theirs.
TEST(Settings, ControllerButtonsAreBoundAsKeysAre) {
    std::vector<std::string> problems;
    const Settings s = parse_settings("controller1.A = x, Start\ncontroller2.HOME = Back\n", problems);
    ASSERT_TRUE(problems.empty()) << problems.front();
    ASSERT_EQ(s.pad_bindings.size(), 2u);
    EXPECT_EQ(s.pad_bindings[0].pads, (std::vector<PadButton>{PadButton::X, PadButton::Start}));
    const std::string text = format_settings(s);
    EXPECT_NE(text.find("controller1.A = X, Start\n"), std::string::npos) << text;
    const Settings again = parse_settings(text, problems);
    ASSERT_EQ(again.pad_bindings.size(), 2u);
    EXPECT_EQ(again.pad_bindings[1].chan, 1);
    EXPECT_EQ(again.pad_bindings[1].button, static_cast<u32>(WPAD_BUTTON_HOME));
    EXPECT_EQ(again.pad_bindings[1].pads, std::vector<PadButton>{PadButton::Back});

    set_pad_bindings(bound_pads(s));
    EXPECT_EQ(pad_bits(0, 1u << static_cast<int>(PadButton::X)), static_cast<u32>(WPAD_BUTTON_A));
    EXPECT_EQ(pad_bits(0, 1u << static_cast<int>(PadButton::Start)), static_cast<u32>(WPAD_BUTTON_A)) << "was PLUS";
    EXPECT_EQ(pad_bits(0, 1u << static_cast<int>(PadButton::A)), 0u) << "A's old button";
    EXPECT_EQ(pad_bits(1, 1u << static_cast<int>(PadButton::Back)), static_cast<u32>(WPAD_BUTTON_HOME));
    EXPECT_EQ(pad_bits(1, 1u << static_cast<int>(PadButton::Guide)), 0u);
    EXPECT_EQ(pad_bits(1, 1u << static_cast<int>(PadButton::A)), static_cast<u32>(WPAD_BUTTON_A)) << "remote 2's A";
    set_pad_bindings(default_pad_bindings());
    EXPECT_EQ(pad_bits(0, 1u << static_cast<int>(PadButton::Start)), static_cast<u32>(WPAD_BUTTON_PLUS));
}

// A button named takes exactly the keys given; a key moved to it presses
// nothing else on that remote; the other remote keeps its keys.
TEST(Settings, BoundKeysMoveKeysToTheButtonsNamed) {
    std::vector<std::string> problems;
    const Settings s = parse_settings("remote1.A = H\nremote1.B = Enter\n", problems);
    ASSERT_TRUE(problems.empty());
    const std::vector<KeyBinding> keys = bound_keys(s);
    EXPECT_EQ(presses(keys, Key::H, 0), static_cast<u32>(WPAD_BUTTON_A)) << "H was HOME";
    EXPECT_EQ(presses(keys, Key::Enter, 0), static_cast<u32>(WPAD_BUTTON_B));
    EXPECT_EQ(presses(keys, Key::Space, 0), 0u) << "A's other key";
    EXPECT_EQ(presses(keys, Key::Backspace, 0), 0u) << "B's other key";
    EXPECT_EQ(presses(keys, Key::Escape, 0), static_cast<u32>(WPAD_BUTTON_PLUS)) << "Esc keeps PLUS, not B";
    EXPECT_EQ(presses(keys, Key::Home, 0), static_cast<u32>(WPAD_BUTTON_HOME));
    EXPECT_EQ(presses(keys, Key::O, 1), static_cast<u32>(WPAD_BUTTON_A));
    // No settings: the layouts themselves.
    const std::vector<KeyBinding> plain = bound_keys(Settings{});
    ASSERT_EQ(plain.size(), default_key_bindings().size());
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(presses(plain, plain[i].key, plain[i].chan),
                                                        presses(default_key_bindings(), plain[i].key, plain[i].chan));
}

// Saved whole: the file holds the settings' text and nothing is left beside
// it; where it cannot be written, the file that was there stays as it was.
TEST(Settings, TheFileIsWrittenWholeOrNotAtAll) {
    tarv_test::TempDir dir;
    const std::string path = dir.file("config/tarv/settings");
    Settings s;
    s.volume = 40;
    std::string reason;
    ASSERT_TRUE(save_settings(path, s, reason)) << reason;
    EXPECT_EQ(tarv_test::read_text(path), format_settings(s));
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("config/tarv")))
        EXPECT_EQ(entry.path().filename(), "settings") << "left beside it";
    EXPECT_EQ(load_settings(path).volume, 40);

    // A folder in the file's place: refused, and said why.
    const std::string taken = dir.file("taken/settings");
    std::filesystem::create_directories(taken);
    EXPECT_FALSE(save_settings(taken, s, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(std::filesystem::is_directory(taken));
    EXPECT_FALSE(save_settings("", s, reason));
    EXPECT_NE(reason.find("no config folder"), std::string::npos);
}

}  // namespace
}  // namespace console::front
