// The console's overlay: the help says true things about the keypad, the
// notices come and go as the backends ask, and the layer is drawn only
// where the overlay has something.
#include "front/overlay.h"

#include "console/wpad.h"
#include "report_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace console::front {
namespace {

using core::NoticeKind;

std::vector<std::string> split(const std::string& cell) {
    std::vector<std::string> out;
    std::string item;
    std::stringstream in(cell);
    while (std::getline(in, item, ',')) {
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (!item.empty() && item != "-") out.push_back(item);
    }
    return out;
}

// The buttons pressing this key sends to remote `chan`, through the keypad.
u32 pressed_by(Key key, int chan) {
    tarv_test::ReportLog sink;
    Keypad keypad(sink);
    keypad.key(key, true);
    return keypad.reported(chan);
}

Key key_named(const std::string& name) {
    for (int k = 0; k < static_cast<int>(Key::Count); ++k) {
        if (name == key_name(static_cast<Key>(k))) return static_cast<Key>(k);
    }
    ADD_FAILURE() << "the help names a key the layouts do not have: '" << name << "'";
    return Key::Count;
}

// Each row names the keys that press its button on each remote, and every
// key of the layouts is named in the row of each button it presses.
TEST(Overlay, TheHelpNamesTheKeysThatPressEachButton) {
    for (const bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "page" : "window");
        const std::vector<std::string> lines = help_lines({touch, !touch});
        auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Button"); });
        ASSERT_NE(header, lines.end());
        const size_t one = header->find("Wii Remote 1"), two = header->find("Wii Remote 2");
        const size_t pad = header->find(touch ? "Gamepad" : "Controller");
        ASSERT_TRUE(one != std::string::npos && two != std::string::npos && pad != std::string::npos);
        std::map<std::string, std::string> rows;  // button name: its line
        for (auto it = header + 1; it != lines.end() && !it->empty(); ++it) rows[it->substr(0, it->find(' '))] = *it;
        for (const ButtonName& b : button_names()) {
            SCOPED_TRACE(b.name);
            ASSERT_TRUE(rows.count(b.name)) << "no row for the button";
            const std::string line = rows[b.name] + std::string(80, ' ');
            const std::string cells[2] = {line.substr(one, two - one), line.substr(two, pad - two)};
            for (int chan = 0; chan < 2; ++chan) {
                std::vector<std::string> named = split(cells[chan]);
                for (const std::string& name : named)
                    EXPECT_TRUE(pressed_by(key_named(name), chan) & b.bits) << name << " on remote " << chan + 1;
                for (const KeyBinding& k : key_bindings()) {
                    if (k.chan != chan || !(k.buttons & b.bits)) continue;
                    EXPECT_NE(std::find(named.begin(), named.end(), key_name(k.key)), named.end())
                        << key_name(k.key) << " is not named for remote " << chan + 1;
                }
            }
        }
        for (const std::string& l : lines) EXPECT_LE(l.size(), static_cast<size_t>(kHelpColumns)) << l;
        const bool names_window_keys = std::any_of(lines.begin(), lines.end(), [](auto& l) { return l.find("F12") != l.npos; });
        EXPECT_EQ(names_window_keys, !touch);
        EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.find("F1 or ?") == 0; }), lines.end());
    }
}

// A controller's buttons moved by the settings are named where they are
// now: the help's controller column follows the bindings.
TEST(Overlay, TheHelpNamesTheControllersButtonsAsBound) {
    std::vector<PadBinding> pads = default_pad_bindings();
    for (PadBinding& p : pads) {
        if (p.chan == 0 && p.pad == PadButton::X) p.buttons = WPAD_BUTTON_A;  // X is A now
        if (p.chan == 0 && p.pad == PadButton::A) p.buttons = 0;
        if (p.chan == 0 && p.pad == PadButton::Up) p.buttons = 0;  // the D-pad's Up presses nothing
    }
    set_pad_bindings(pads);
    const std::vector<std::string> lines = help_lines({false, true});
    set_pad_bindings(default_pad_bindings());
    std::map<std::string, std::string> pad_cell;
    auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Button"); });
    ASSERT_NE(header, lines.end());
    const size_t pad = header->find("Controller");
    for (auto it = header + 1; it != lines.end() && !it->empty(); ++it)
        pad_cell[it->substr(0, it->find(' '))] = it->size() > pad ? it->substr(pad) : "";
    EXPECT_EQ(pad_cell["A"], "X");
    EXPECT_EQ(pad_cell["1"], "-");
    EXPECT_EQ(pad_cell["Up"], "stick");
    EXPECT_EQ(pad_cell["Down"], "D-pad, stick") << "as by default";
    EXPECT_EQ(pad_cell["B"], "B");
}

// Where the front knows what its keyboard prints on a key (an AZERTY
// keyboard prints Z where a US one has W), the help and the hint say that;
// a label that is no single printable character leaves the US name.
TEST(Overlay, TheHelpNamesTheKeysAsThisKeyboardPrintsThem) {
    HelpOptions azerty;
    azerty.label = [](Key k) -> std::string {
        switch (k) {
        case Key::W: return "Z";
        case Key::A: return "Q";
        case Key::I: return "i";
        case Key::Enter: return "Entr\xc3\xa9" "e";
        case Key::J: return "";
        default: return {};
        }
    };
    const std::vector<std::string> lines = help_lines(azerty);
    auto row = [&](const std::string& button) {
        return *std::find_if(lines.begin(), lines.end(), [&](auto& l) { return l.starts_with(button + " "); });
    };
    EXPECT_NE(row("Up").find("Up arrow, Z "), std::string::npos) << row("Up");
    EXPECT_NE(row("Left").find("Left arrow, Q "), std::string::npos) << row("Left");
    EXPECT_NE(row("Up").find(" i, keypad 8"), std::string::npos) << row("Up");
    EXPECT_NE(row("A").find("Enter, Space"), std::string::npos) << row("A");
    EXPECT_NE(row("Left").find(" J, keypad 4"), std::string::npos) << row("Left");
    EXPECT_EQ(player2_hint(azerty).find("with i K J L O U"), player2_hint(azerty).find("with ")) << player2_hint(azerty);
    Overlay o({});
    o.show_help(true);
    const u64 v = o.version();
    o.set_options(azerty);
    EXPECT_NE(o.version(), v);
    EXPECT_TRUE(std::any_of(o.lines().begin(), o.lines().end(), [](auto& l) { return l.text.find("Up arrow, Z") != l.text.npos; }));
}

// The hint names keys that really connect remote 2.
TEST(Overlay, ThePlayer2HintNamesKeysThatConnectRemote2) {
    const std::string hint = player2_hint({});
    std::stringstream words(hint);
    std::string word;
    int keys = 0;
    while (words >> word) {
        // The keys are the single capital letters.
        if (word.size() != 1 || !std::isupper(static_cast<unsigned char>(word[0]))) continue;
        ++keys;
        tarv_test::ReportLog sink;
        Keypad keypad(sink);
        keypad.key(key_named(word), true);
        EXPECT_NE(keypad.reported(1), 0u) << word << " does not press a button of remote 2";
        EXPECT_EQ(keypad.reported(0), 0u) << word << " is remote 1's";
    }
    EXPECT_GE(keys, 4) << hint;
    EXPECT_NE(player2_hint({true, false}).find("2P"), std::string::npos);
}

std::vector<std::string> texts(const Overlay& o) {
    std::vector<std::string> out;
    for (const auto& l : o.lines()) {
        if (l.kind != Overlay::Kind::Help) out.push_back(l.text);
    }
    return out;
}

TEST(Overlay, NoticesComeAndGoAndOnlyChangesMoveTheVersion) {
    Overlay o({});
    u64 v = o.version();
    auto moved = [&] {
        const bool m = o.version() != v;
        v = o.version();
        return m;
    };
    o.notice(NoticeKind::Message, "screenshot saved: /tmp/a.png", 1000);
    EXPECT_TRUE(moved());
    o.notice(NoticeKind::Status, "waiting for a player on port 47474", 1000);
    EXPECT_TRUE(moved());
    o.hint(true);
    EXPECT_TRUE(moved());
    o.hint(true);
    o.notice(NoticeKind::Status, "waiting for a player on port 47474", 1200);
    EXPECT_FALSE(o.tick(1000 + Overlay::kMessageMs - 1));
    EXPECT_FALSE(moved()) << "nothing changed";
    EXPECT_EQ(texts(o), (std::vector<std::string>{"waiting for a player on port 47474", player2_hint({}),
                                                  "screenshot saved: /tmp/a.png"}));
    EXPECT_TRUE(o.tick(1000 + Overlay::kMessageMs));
    EXPECT_TRUE(moved());
    EXPECT_EQ(texts(o), (std::vector<std::string>{"waiting for a player on port 47474", player2_hint({})}));
    // A new message starts its own few seconds.
    o.notice(NoticeKind::Message, "one", 9000);
    o.notice(NoticeKind::Message, "two", 10000);
    EXPECT_FALSE(o.tick(9000 + Overlay::kMessageMs));
    EXPECT_TRUE(o.tick(10000 + Overlay::kMessageMs));
    o.notice(NoticeKind::Status, "", 20000);
    o.hint(false);
    EXPECT_EQ(texts(o), std::vector<std::string>{});
    o.toggle_help();
    EXPECT_TRUE(moved());
    EXPECT_EQ(o.lines().size(), help_lines({}).size());
    o.toggle_help();
    EXPECT_TRUE(o.lines().empty());
}

// The live line comes each second: unseen it costs no new layer; F3 shows
// the newest, under the status, and says so when there is no session.
TEST(Overlay, TheLiveLineShowsOnlyWhenAskedFor) {
    Overlay o({});
    const u64 v = o.version();
    o.notice(core::NoticeKind::Live, "online: round trip 40 ms", 0);
    EXPECT_EQ(o.version(), v) << "an unseen live line moved the version";
    EXPECT_TRUE(o.lines().empty());
    o.notice(core::NoticeKind::Status, "waiting", 0);
    o.toggle_live();
    ASSERT_EQ(o.lines().size(), 2u);
    EXPECT_EQ(o.lines()[0].text, "waiting");
    EXPECT_EQ(o.lines()[1].text, "online: round trip 40 ms");
    o.notice(core::NoticeKind::Live, "online: round trip 42 ms", 1000);
    EXPECT_EQ(o.lines()[1].text, "online: round trip 42 ms");
    o.toggle_live();
    EXPECT_EQ(o.lines().size(), 1u);
    Overlay offline({});
    offline.toggle_live();
    ASSERT_EQ(offline.lines().size(), 1u);
    EXPECT_NE(offline.lines()[0].text.find("no online session"), std::string::npos);
}

// A touch screen's help is its on-screen remote's: no key in it, every
// line within the panel; the keys' help replaces it when asked for.
TEST(Overlay, TheRemoteHelpNamesNoKeys) {
    Overlay o({.touch = true});
    o.show_remote_help(true);
    ASSERT_TRUE(o.remote_help_shown());
    std::string all;
    for (const Overlay::Line& l : o.lines()) {
        EXPECT_LE(static_cast<int>(l.text.size()), kHelpColumns) << l.text;
        all += l.text + "\n";
    }
    EXPECT_NE(all.find("Wii Remote 1"), std::string::npos);
    for (const KeyBinding& k : key_bindings()) {
        const std::string name = key_name(k.key);
        if (name.size() > 1) {
            EXPECT_EQ(all.find(name), std::string::npos) << name << " in\n" << all;
        }
    }
    o.toggle_help();
    EXPECT_FALSE(o.help_shown());
    o.show_remote_help(true);
    o.show_help(true);
    EXPECT_FALSE(o.remote_help_shown());
    EXPECT_EQ(o.lines().size(), help_lines({.touch = true}).size());
}

// A long notice is broken at spaces into rows of the width, and put back
// together it is the notice itself: nothing lost at either end.
TEST(Overlay, LongNoticesWrapAndKeepEveryWord) {
    const struct {
        std::string text;
        int columns;
        std::vector<std::string> want;
    } cases[] = {
        {"short", 20, {"short"}},
        {"", 20, {""}},
        {"exactly twenty chars", 20, {"exactly twenty chars"}},
        {"the other player left; playing on", 20, {"the other player", "left; playing on"}},
        {"a verylongpathwithoutanyspace", 10, {"a", "verylongpa", "thwithouta", "nyspace"}},
        {"two  spaces  between", 6, {"two", "spaces", "betwee", "n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string> rows = wrap_line(c.text, c.columns);
        EXPECT_EQ(rows, c.want);
        for (const std::string& r : rows) EXPECT_LE(static_cast<int>(r.size()), c.columns);
    }
    // A notice of three band widths is drawn over three rows of the band,
    // its first word in the first.
    Overlay o({});
    std::string longest;
    while (longest.size() < 3 * kBandColumns - 20) longest += "word" + std::to_string(longest.size() % 10) + " ";
    o.notice(core::NoticeKind::Message, longest, 0);
    std::vector<u32> layer;
    render_overlay(o, layer);
    auto inked = [&](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kLayerWidth; ++x) n += layer[y * kLayerWidth + x] == 0xFFFFFFFF;
        return n;
    };
    EXPECT_GT(inked(14, 30), 0);
    EXPECT_GT(inked(30, 46), 0);
    EXPECT_GT(inked(46, 62), 0);
    EXPECT_EQ(inked(64, kLayerHeight), 0);
}

// The layer is transparent where the overlay has nothing: an empty overlay
// draws nothing at all, a notice only its band at the top, and the help a
// panel in the middle that leaves the band and the bottom rows clear.
TEST(Overlay, TheLayerIsDrawnOnlyWhereTheOverlayHasSomething) {
    Overlay o({});
    std::vector<u32> layer;
    render_overlay(o, layer);
    ASSERT_EQ(layer.size(), static_cast<size_t>(kLayerWidth * kLayerHeight));
    EXPECT_TRUE(std::all_of(layer.begin(), layer.end(), [](u32 p) { return p == 0; }));

    auto drawn_rows = [&](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kLayerWidth; ++x) n += layer[y * kLayerWidth + x] != 0;
        return n;
    };
    o.notice(NoticeKind::Message, "AB", 0);
    render_overlay(o, layer);
    // Two cells of 9 x 16 and their shaded margin, centred at the top.
    const int x0 = (kLayerWidth - 18) / 2;
    int ink = 0;
    for (int y = 0; y < kLayerHeight; ++y) {
        for (int x = 0; x < kLayerWidth; ++x) {
            const u32 p = layer[y * kLayerWidth + x];
            const bool in_box = x >= x0 - 6 && x < x0 + 18 + 6 && y >= 12 && y < 12 + 20;
            EXPECT_EQ(p != 0, in_box) << x << "," << y;
            ink += p == 0xFFFFFFFF;
            if (y > 40) break;
        }
    }
    EXPECT_GT(ink, 20) << "the letters are drawn in white";
    EXPECT_EQ(drawn_rows(40, kLayerHeight), 0);

    o.notice(NoticeKind::Message, "", 0);
    o.tick(Overlay::kMessageMs);
    o.show_help(true);
    render_overlay(o, layer);
    EXPECT_EQ(drawn_rows(0, 40), 0) << "the band is clear when it has nothing";
    EXPECT_GT(drawn_rows(200, 280), 0);
    EXPECT_EQ(drawn_rows(kLayerHeight - 20, kLayerHeight), 0);
}

}  // namespace
}  // namespace console::front
