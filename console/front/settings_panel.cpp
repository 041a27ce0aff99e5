/*
 * Turns presses into changes of the panel's own copy of the settings, and that copy into lines of
 * text. key and pad look first at whether a binding is awaited: if so, the press may go to
 * bind_key or bind_pad, otherwise it becomes a Move for move and choose. They return Change bits
 * for the front to act on, and None when it has nothing to apply. row_, page_ and awaiting_ carry
 * the state from press to press, and lines shows it.
 */
#include "front/settings_panel.h"

#include "front/overlay.h"

#include <algorithm>

namespace console::front {

namespace {

// These numbers must stay in step with the item calls in lines and with kRows: eleven buttons from
// row 4 on fill rows 4 to 14, the reset follows at 15, and closing at 16 is the last of 17.
constexpr int kVolumeRow = 0;
constexpr int kFullscreenRow = 1;
constexpr int kScalingRow = 2;
constexpr int kPageRow = 3;
constexpr int kFirstButtonRow = 4;
constexpr int kResetRow = 15;
constexpr int kCloseRow = 16;
constexpr int kVolumeStep = 10;

// The order is relied on by number: pages below 2 show keys, page_ - 2 is a controller page's
// channel, and an odd page is remote 2.
const char* const kPageNames[SettingsPanel::kPages] = {
    "Wii Remote 1, keys",
    "Wii Remote 2, keys",
    "Wii Remote 1, controller",
    "Wii Remote 2, controller",
};

// A text already wider than the column is left whole, as the reset row's long name is.
std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

SettingsPanel::SettingsPanel(const Settings& settings, bool plays_on) : settings_(settings), plays_on_(plays_on) {}

// Gives 0 for a row that is no button. The bind methods need no test for it: a wait starts only on
// a button's row, and move keeps the row still until the wait is over.
u32 SettingsPanel::button_of_row() const {
    const int at = row_ - kFirstButtonRow;
    if (at < 0 || at >= static_cast<int>(button_names().size())) return 0;
    return button_names()[static_cast<size_t>(at)].bits;
}

unsigned SettingsPanel::move(Move m) {
    if (awaiting_) {
        // Only giving up leaves the wait: every other press is the new key.
        if (m == Move::Back) awaiting_ = false;
        return None;
    }
    switch (m) {
    // Adding kRows - 1 rather than taking 1 keeps % off a negative number: from row 0, (0 + 16) %
    // 17 is 16, the last row.
    case Move::Up: row_ = (row_ + kRows - 1) % kRows; return None;
    case Move::Down: row_ = (row_ + 1) % kRows; return None;
    case Move::Back: return Closed;
    case Move::Choose: return choose();
    case Move::Left:
    case Move::Right: break;
    }
    const int step = m == Move::Right ? 1 : -1;
    switch (row_) {
    case kVolumeRow: {
        const int was = settings_.volume;
        // A volume from the file need not be a multiple of ten: 95 goes up to 100, not 105, and
        // Left then gives 90. At either end nothing changes, and None is reported.
        settings_.volume = std::clamp(settings_.volume + step * kVolumeStep, 0, 100);
        return settings_.volume == was ? None : Volume;
    }
    case kFullscreenRow: settings_.fullscreen = !settings_.fullscreen; return Fullscreen;
    case kScalingRow:
        settings_.scaling =
            settings_.scaling == Settings::Scaling::Fill ? Settings::Scaling::Whole : Settings::Scaling::Fill;
        return Scaling;
    // Left from page 0 gives (0 + 4 - 1) % 4 = 3. Only the view changes, so there is nothing to
    // report.
    case kPageRow: page_ = (page_ + kPages + step) % kPages; return None;
    default: return None;
    }
}

unsigned SettingsPanel::choose() {
    switch (row_) {
    case kVolumeRow: return move(Move::Right);
    case kFullscreenRow:
    case kScalingRow:
    case kPageRow: return move(Move::Right);
    case kResetRow:
        // With no bindings named the defaults are already in force, so there is no change to
        // report.
        if (settings_.bindings.empty() && settings_.pad_bindings.empty()) return None;
        settings_.bindings.clear();
        settings_.pad_bindings.clear();
        return Bindings;
    case kCloseRow: return Closed;
    // Only the button rows, 4 to 14, come here. The settings stay as they are until the awaited
    // press arrives.
    default: awaiting_ = true; return None;
    }
}

unsigned SettingsPanel::key(Key k) {
    if (awaiting_) {
        // Tested before the page, so Esc also ends the wait for a controller's button. It also
        // means that Esc itself cannot be bound from the panel.
        if (k == Key::Escape) return move(Move::Back);
        // A controller's row waits for a controller's button.
        if (page_ >= 2) return None;
        return bind_key(k);
    }
    switch (k) {
    case Key::Up: return move(Move::Up);
    case Key::Down: return move(Move::Down);
    case Key::Left: return move(Move::Left);
    case Key::Right: return move(Move::Right);
    case Key::Enter:
    case Key::Space:
    case Key::KeypadEnter: return move(Move::Choose);
    case Key::Escape: return move(Move::Back);
    default: return None;
    }
}

unsigned SettingsPanel::pad(PadButton b) {
    if (awaiting_) {
        // B is bound here like any other button, so a controller cannot give up this wait; Esc on
        // the keyboard can.
        if (page_ >= 2) return bind_pad(b);
        // A key's row: a controller can only give up.
        return b == PadButton::B ? move(Move::Back) : None;
    }
    switch (b) {
    case PadButton::Up: return move(Move::Up);
    case PadButton::Down: return move(Move::Down);
    case PadButton::Left: return move(Move::Left);
    case PadButton::Right: return move(Move::Right);
    case PadButton::A: return move(Move::Choose);
    case PadButton::B: return move(Move::Back);
    default: return None;
    }
}

unsigned SettingsPanel::bind_key(Key k) {
    awaiting_ = false;
    const int chan = page_;
    const u32 button = button_of_row();
    // The key leaves the buttons it pressed on the other remote (one key,
    // one remote): each such button keeps its other keys...
    const int other = 1 - chan;
    // Taken before anything changes, and with the defaults in it: a key that presses the other
    // remote's button by default has no entry in settings_ to erase it from, so that button is
    // given an entry listing its remaining keys.
    const std::vector<KeyBinding> now = bound_keys(settings_);
    for (const ButtonName& name : button_names()) {
        const bool pressed = std::any_of(now.begin(), now.end(), [&](const KeyBinding& b) {
            return b.chan == other && b.key == k && (b.buttons & name.bits);
        });
        if (!pressed) continue;
        std::vector<Key> rest;
        for (const KeyBinding& b : now)
            if (b.chan == other && b.key != k && (b.buttons & name.bits)) rest.push_back(b.key);
        std::erase_if(settings_.bindings,
                      [&](const Settings::Binding& b) { return b.chan == other && b.button == name.bits; });
        settings_.bindings.push_back({other, name.bits, std::move(rest)});
    }
    // ... and those on this remote, where the button takes it alone.
    for (Settings::Binding& b : settings_.bindings)
        if (b.chan == chan) std::erase(b.keys, k);
    // An entry that just lost its last key stays, empty, so that its button does not fall back to
    // its defaults. This remote's defaults need no pass of their own: bound_keys clears the old
    // buttons of any key that is named.
    std::erase_if(settings_.bindings, [&](const Settings::Binding& b) { return b.chan == chan && b.button == button; });
    settings_.bindings.push_back({chan, button, {k}});
    return Bindings;
}

// Called only on a controller page. Unlike bind_key it does not touch the other remote, so one pad
// button can be bound on both.
unsigned SettingsPanel::bind_pad(PadButton p) {
    awaiting_ = false;
    const int chan = page_ - 2;
    const u32 button = button_of_row();
    for (Settings::PadBinding& b : settings_.pad_bindings)
        if (b.chan == chan) std::erase(b.pads, p);
    std::erase_if(settings_.pad_bindings,
                  [&](const Settings::PadBinding& b) { return b.chan == chan && b.button == button; });
    settings_.pad_bindings.push_back({chan, button, {p}});
    return Bindings;
}

std::vector<std::string> SettingsPanel::lines() const {
    std::vector<std::string> out = {
        "Settings",
        plays_on_ ? "Online the match goes on while this is open." : "The game waits while this is open.",
        "",
    };
    // The cut to kHelpColumns means that a button with many keys may not show them all. Trailing
    // spaces go after the cut, which can itself end on one.
    auto item = [&](int row, const std::string& name, const std::string& value) {
        std::string line = (row == row_ ? "> " : "  ") + padded(name, 16) + value;
        if (line.size() > static_cast<size_t>(kHelpColumns)) line.resize(kHelpColumns);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.push_back(std::move(line));
    };
    item(kVolumeRow, "Volume", "< " + std::to_string(settings_.volume) + " >");
    item(kFullscreenRow, "Full screen", settings_.fullscreen ? "yes" : "no");
    item(kScalingRow, "Scaling",
         settings_.scaling == Settings::Scaling::Fill ? "fill: the largest picture"
                                                      : "whole: each pixel a square of whole pixels");
    item(kPageRow, "Bindings of", std::string("< ") + kPageNames[page_] + " >");
    // The rows show whole layouts, defaults included, as apply_bindings would put them in force,
    // not just the bindings named in the settings.
    const std::vector<KeyBinding> keys = bound_keys(settings_);
    const std::vector<PadBinding> pads = bound_pads(settings_);
    for (size_t i = 0; i < button_names().size(); ++i) {
        const ButtonName& b = button_names()[i];
        std::string what;
        if (page_ < 2) {
            for (const KeyBinding& k : keys)
                if (k.chan == page_ && (k.buttons & b.bits)) what += (what.empty() ? "" : ", ") + std::string(key_name(k.key));
        } else {
            for (const PadBinding& p : pads)
                if (p.chan == page_ - 2 && (p.buttons & b.bits))
                    what += (what.empty() ? "" : ", ") + std::string(pad_button_name(p.pad));
        }
        item(kFirstButtonRow + static_cast<int>(i), std::string("  ") + b.name, what.empty() ? "-" : what);
    }
    item(kResetRow, "Reset every key and controller button to its default", "");
    item(kCloseRow, "Close", "");
    out.emplace_back();
    // Both branches add two lines, so the panel keeps its height when a wait begins or ends.
    if (awaiting_) {
        const u32 button = button_of_row();
        out.push_back(std::string(page_ < 2 ? "Press the new key" : "Press the new controller button") + " for " +
                      (page_ % 2 ? "Wii Remote 2" : "Wii Remote 1") + "'s " + button_name(button));
        out.emplace_back(page_ < 2 ? "  (Esc or a controller's B keeps it as it is)" : "  (Esc keeps it as it is)");
    } else {
        out.emplace_back("Up, Down: a row.  Left, Right: change it.  Enter: pick it.");
        out.emplace_back("Esc or F2: close.  A controller's D-pad, A and B do the same.");
    }
    return out;
}

}  // namespace console::front
