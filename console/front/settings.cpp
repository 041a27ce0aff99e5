/*
 * Turns the player's settings from text into a Settings value and back, and from there into the
 * key and controller layouts in force. load_settings hands a file's text to parse_settings and
 * prints its complaints; save_settings writes what format_settings makes. Settings holds only the
 * bindings that were named, not whole layouts: bound_keys and bound_pads lay them over the
 * defaults anew at each call, and apply_bindings passes both results on. An empty path stands for
 * no config folder: loading then gives the defaults, and saving fails with a reason.
 */
#include "front/settings.h"

#include "console/wpad.h"
#include "front/overlay.h"
#include "io/file.h"
#include "io/folders.h"
#include "script/escape.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace console::front {

namespace {

// Gives a view into the same characters, nothing copied, so it must not outlive the text it was
// cut from. A '\r' goes from the end only: that is where a file with Windows line ends leaves one
// once it is split at '\n'.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Compares without regard to case, so "enter" finds a key named "Enter"; `key` is written only on
// a match. The casts to unsigned char matter, as tolower is undefined for a negative char, which a
// byte above 127 can be.
bool key_by_name(std::string_view name, Key& key) {
    for (int k = 0; k < static_cast<int>(Key::Count); ++k) {
        const std::string_view known = key_name(static_cast<Key>(k));
        if (known.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(known[i]));
        if (same) {
            key = static_cast<Key>(k);
            return true;
        }
    }
    return false;
}

// Unlike the key names, these must match in case as well: "plus" does not find "PLUS".
bool button_by_name(std::string_view name, u32& bits) {
    for (const ButtonName& b : button_names()) {
        if (name == b.name) {
            bits = b.bits;
            return true;
        }
    }
    return false;
}

// The same search as key_by_name, case ignored, over the controller's buttons.
bool pad_by_name(std::string_view name, PadButton& pad) {
    for (int b = 0; b < static_cast<int>(PadButton::Count); ++b) {
        const std::string_view known = pad_button_name(static_cast<PadButton>(b));
        if (known.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(known[i]));
        if (same) {
            pad = static_cast<PadButton>(b);
            return true;
        }
    }
    return false;
}

}  // namespace

// Wants the exact bits of one entry: a mask of two buttons joined matches neither of the two.
const char* button_name(u32 bits) {
    for (const ButtonName& b : button_names())
        if (b.bits == bits) return b.name;
    return "?";
}

// Each good line changes one field of a Settings that starts at its defaults, so a name left out
// keeps its default, and of two good lines for one name the later counts. A bad line leaves the
// field as the lines before it made it.
Settings parse_settings(std::string_view text, std::vector<std::string>& problems) {
    Settings s;
    int number = 0;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // A last line without '\n' has end at text.size(); the min keeps remove_prefix from going
        // past the end, which would be undefined.
        text.remove_prefix(std::min(end + 1, text.size()));
        // Counted before blank and comment lines are skipped, so the number in a message is the
        // one an editor shows.
        ++number;
        // A '#' starts a comment wherever it stands, so no value can hold one: "volume = 80 #
        // loud" is read as "volume = 80".
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trimmed(line);
        if (line.empty()) continue;
        auto bad = [&](const std::string& why) {
            problems.push_back("line " + std::to_string(number) + ": " + why + "; the line is ignored");
        };
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            bad("'" + script::escaped(std::string(line)) + "' is not 'name = value'");
            continue;
        }
        const std::string_view name = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
        // For messages only; what is stored comes from `value` itself.
        const std::string shown_value = script::escaped(std::string(value));
        if (name == "volume") {
            int v = -1;
            // At most three digits get through, so atoi meets 999 at the most and cannot overflow.
            // A sign is no digit: "-5" fails here, "101" fails the range test below, and "080"
            // counts as 80.
            bool digits = !value.empty() && value.size() <= 3;
            for (char c : value) digits = digits && c >= '0' && c <= '9';
            if (digits) v = std::atoi(std::string(value).c_str());
            if (!digits || v > 100) {
                bad("volume '" + shown_value + "' is not a whole number from 0 to 100");
                continue;
            }
            s.volume = v;
        } else if (name == "fullscreen") {
            if (value == "yes" || value == "no") s.fullscreen = value == "yes";
            else bad("fullscreen '" + shown_value + "' is neither yes nor no");
        } else if (name == "scaling") {
            if (value == "whole") s.scaling = Settings::Scaling::Whole;
            else if (value == "fill") s.scaling = Settings::Scaling::Fill;
            else bad("scaling '" + shown_value + "' is neither whole nor fill");
        } else if (name == "rendezvous" || name == "turn") {
            // A server's name and port: one word, of what such names are made of.
            const bool word = !value.empty() && value.size() <= 255 &&
                              std::all_of(value.begin(), value.end(), [](char c) {
                                  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(".-_:[]@", c);
                              });
            if (!word) {
                bad(std::string(name) + " '" + shown_value + "' is not HOST or HOST:PORT");
                continue;
            }
            (name == "turn" ? s.turn : s.rendezvous) = std::string(value);
        } else if (name.starts_with("remote1.") || name.starts_with("remote2.") ||
                   name.starts_with("controller1.") || name.starts_with("controller2.")) {
            const bool pad = name.starts_with("controller");
            const size_t dot = name.find('.');
            // The prefixes tested above put a '1' or '2' right before the first dot, so dot is at
            // least 7 and the index stays inside the name. "remote2.B" gives channel 1.
            const int chan = name[dot - 1] == '1' ? 0 : 1;
            u32 button = 0;
            if (!button_by_name(name.substr(dot + 1), button)) {
                bad("'" + script::escaped(std::string(name.substr(dot + 1))) +
                    "' is no button (Up, Down, Left, Right, A, B, PLUS, MINUS, HOME, 1, 2)");
                continue;
            }
            // No keys at all leaves the button without any.
            bool ok = true;
            std::vector<Key> keys;
            std::vector<PadButton> pads;
            // For "Enter, Space" the first round takes "Enter" up to the comma at 5, the second
            // starts at 6 and takes " Space", trimmed. With no further comma, substr cuts the
            // overlong count at the end of the value, and the loop breaks.
            for (size_t start = 0; ok && !value.empty();) {
                const size_t comma = value.find(',', start);
                const std::string_view one = trimmed(value.substr(start, comma - start));
                Key k;
                PadButton p;
                if (pad ? !pad_by_name(one, p) : !key_by_name(one, k)) {
                    bad("'" + script::escaped(std::string(one)) +
                        (pad ? "' is no controller button (A, B, X, Y, Back, Start, Guide, Up, Down, Left, Right)"
                             : "' is no key the settings know (as the help names them)"));
                    ok = false;
                } else if (pad) {
                    pads.push_back(p);
                } else {
                    keys.push_back(k);
                }
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
            // One unknown name drops the whole line, with the good names before it, so an earlier
            // line for the same button stays in force.
            if (!ok) continue;
            // A button named twice: the later line counts.
            if (pad) {
                // Erasing before adding keeps at most one entry for a remote's button, which is
                // what lets the later line win.
                std::erase_if(s.pad_bindings,
                              [&](const Settings::PadBinding& o) { return o.chan == chan && o.button == button; });
                s.pad_bindings.push_back({chan, button, std::move(pads)});
            } else {
                std::erase_if(s.bindings, [&](const Settings::Binding& o) { return o.chan == chan && o.button == button; });
                s.bindings.push_back({chan, button, std::move(keys)});
            }
        } else {
            bad("no setting is called '" + script::escaped(std::string(name)) + "'");
        }
    }
    return s;
}

// Writes the forms parse_settings takes: remotes counted from 1, and a button without keys as
// "remote1.A =", which keeps it without keys. An empty server name gets no line, since the parser
// refuses an empty value. Only the values are written, so comments a person put in the file do not
// survive a save.
std::string format_settings(const Settings& s) {
    std::string out = "# tarv's settings (see tarv(6)); remove a line for its default\n";
    out += "volume = " + std::to_string(s.volume) + "\n";
    out += std::string("fullscreen = ") + (s.fullscreen ? "yes" : "no") + "\n";
    out += std::string("scaling = ") + (s.scaling == Settings::Scaling::Whole ? "whole" : "fill") + "\n";
    if (!s.rendezvous.empty()) out += "rendezvous = " + s.rendezvous + "\n";
    if (!s.turn.empty()) out += "turn = " + s.turn + "\n";
    for (const Settings::Binding& b : s.bindings) {
        out += "remote" + std::to_string(b.chan + 1) + "." + button_name(b.button) + " =";
        for (size_t i = 0; i < b.keys.size(); ++i) out += std::string(i ? ", " : " ") + key_name(b.keys[i]);
        out += "\n";
    }
    for (const Settings::PadBinding& b : s.pad_bindings) {
        out += "controller" + std::to_string(b.chan + 1) + "." + button_name(b.button) + " =";
        for (size_t i = 0; i < b.pads.size(); ++i) out += std::string(i ? ", " : " ") + pad_button_name(b.pads[i]);
        out += "\n";
    }
    return out;
}

std::vector<KeyBinding> bound_keys(const Settings& s) {
    // A button named loses its other keys, and a key named leaves what it
    // pressed before on that remote: a key moved is moved, not doubled.
    std::vector<KeyBinding> keys = default_key_bindings();
    // Say the settings give A to Space on remote 1, where the defaults have Enter for A and Space
    // for B. Enter loses A, Space loses B, both entries are left with no buttons and are dropped
    // below, and then Space for A is added.
    for (const Settings::Binding& b : s.bindings) {
        for (KeyBinding& k : keys) {
            if (k.chan != b.chan) continue;
            k.buttons &= ~b.button;
            if (std::find(b.keys.begin(), b.keys.end(), k.key) != b.keys.end()) k.buttons = 0;
        }
    }
    std::erase_if(keys, [](const KeyBinding& k) { return k.buttons == 0; });
    // Added only once every binding has thinned the defaults: done in the loop above, a later
    // binding could strip a key just added. So a key the settings name for two buttons of one
    // remote presses both.
    for (const Settings::Binding& b : s.bindings)
        for (Key key : b.keys) keys.push_back({key, b.chan, b.button});
    return keys;
}

std::vector<PadBinding> bound_pads(const Settings& s) {
    // As for the keys: a button named loses its other pad buttons, and a
    // pad button named leaves what it pressed before on that remote.
    std::vector<PadBinding> pads = default_pad_bindings();
    for (const Settings::PadBinding& b : s.pad_bindings) {
        for (PadBinding& p : pads) {
            // Entries of the other remote are left alone: a pad button named for remote 1 keeps
            // what it presses on remote 2.
            if (p.chan != b.chan) continue;
            p.buttons &= ~b.button;
            if (std::find(b.pads.begin(), b.pads.end(), p.pad) != b.pads.end()) p.buttons = 0;
        }
    }
    std::erase_if(pads, [](const PadBinding& p) { return p.buttons == 0; });
    for (const Settings::PadBinding& b : s.pad_bindings)
        for (PadButton pad : b.pads) pads.push_back({pad, b.chan, b.button});
    return pads;
}

// Both lists are complete layouts built from the defaults, so this can be called after each
// change, and a binding taken out of the settings brings its default back.
void apply_bindings(const Settings& s) {
    set_key_bindings(bound_keys(s));
    set_pad_bindings(bound_pads(s));
}

std::string settings_path() {
    const std::string config = io::config_home();
    if (config.empty()) return {};
    return (std::filesystem::path(config) / "tarv" / "settings").string();
}

Settings load_settings(const std::string& path) {
    if (path.empty()) return {};
    // Binary mode leaves the bytes as they are; a '\r' at a line's end is dropped later by
    // trimmed.
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    // An empty file makes this insertion set text's failbit, but str() is then simply empty and
    // the result is the defaults.
    text << in.rdbuf();
    std::vector<std::string> problems;
    Settings s = parse_settings(text.str(), problems);
    for (const std::string& p : problems)
        std::fprintf(stderr, "tarv: %s: %s\n", script::escaped(path).c_str(), p.c_str());
    return s;
}

bool save_settings(const std::string& path, const Settings& settings, std::string& reason) {
    if (path.empty()) {
        reason = std::string("no config folder (") + io::config_looked_for() + ")";
        return false;
    }
    std::error_code ec;
    // The error code is not looked at: the file steps below decide whether the save worked and
    // give the reason.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    io::File file;
    const std::string text = format_settings(settings);
    // The order counts, and || stops at the first step that fails: commit is reached only once the
    // whole text has been written, so a failed write does not replace the settings already there.
    if (!file.create_beside(path, "tarv-part") || !file.write(text.data(), text.size()) || !file.commit()) {
        reason = file.reason();
        return false;
    }
    return true;
}

}  // namespace console::front
