/*
 * Turns the text of an input script into ScriptLine records, one per line that holds more than a
 * comment. Each line passes through read_recording_comment while its comment is intact, then loses
 * the comment, is split into fields and checked, with parse_buttons decoding button names. The
 * first bad line ends the parse with a message giving the script's name and line number.
 */
#include "console/input_script.h"

#include "console/wpad.h"

#include <charconv>
#include <cstdio>
#include <sstream>
#include <string_view>

namespace console {

namespace {

struct ButtonName {
    std::string_view name;
    u32 mask;
};

constexpr ButtonName kButtons[] = {
    {"A", WPAD_BUTTON_A},         {"B", WPAD_BUTTON_B},         {"ONE", WPAD_BUTTON_1},
    {"TWO", WPAD_BUTTON_2},       {"MINUS", WPAD_BUTTON_MINUS}, {"PLUS", WPAD_BUTTON_PLUS},
    {"HOME", WPAD_BUTTON_HOME},   {"UP", WPAD_BUTTON_UP},       {"DOWN", WPAD_BUTTON_DOWN},
    {"LEFT", WPAD_BUTTON_LEFT},   {"RIGHT", WPAD_BUTTON_RIGHT},
};

// The error text for a bad pass index spells this limit out, so change both together.
constexpr s64 kMaxPass = 1'000'000'000;

// Splits state at each plus sign and ORs the masks together: DOWN+A gives 0x0400 | 0x0008 =
// 0x0408. A repeated name changes nothing. An empty piece, as in A+ or A++B, is refused.
bool parse_buttons(std::string_view state, u32& buttons, std::string& why) {
    buttons = 0;
    size_t start = 0;
    for (;;) {
        size_t plus = state.find('+', start);
        std::string_view name =
            state.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        if (name.empty()) {
            why = "empty button name in '" + std::string(state) + "'";
            return false;
        }
        u32 mask = 0;
        for (const ButtonName& b : kButtons)
            if (b.name == name) mask = b.mask;
        // No table entry has a zero mask, so zero means that no name matched.
        if (mask == 0) {
            why = "unknown button '" + std::string(name) +
                  "' (buttons are A B ONE TWO MINUS PLUS HOME UP DOWN LEFT RIGHT)";
            return false;
        }
        buttons |= mask;
        if (plus == std::string_view::npos) return true;
        start = plus + 1;
    }
}

// A recording's own comments; any other comment says nothing to the reader.
void read_recording_comment(const std::string& text, s64 line_number, ScriptInfo& info) {
    char word[16] = {};
    int hz = 0, used = 0;
    long long pass = -1;
    // sscanf counts only the %d, so a result of 1 does not prove that the whole line matched;
    // comparing used with the length refuses trailing text. The space before %n lets trailing
    // blanks through.
    if (line_number == 1 &&
        std::sscanf(text.c_str(), "# tarv %*s recording, video %d %n", &hz, &used) == 1 &&
        static_cast<size_t>(used) == text.size() && (hz == 50 || hz == 60)) {
        info.video_hz = hz;
    } else if (std::sscanf(text.c_str(), "# end: stopped %15s %n", word, &used) == 1) {
        // used now stands past the word and the blanks after it, so rest begins at "the".
        const std::string rest = text.substr(used);
        const char* form = nullptr;
        bool before = false;
        if (std::string_view(word) == "before") {
            form = "the scan of pass %lld %n";
            before = true;
        } else if (std::string_view(word) == "at") {
            form = "the vertical blank of pass %lld %n";
        }
        // Cleared so that the offset from the first match cannot pass for the length of the
        // second.
        used = 0;
        if (form && std::sscanf(rest.c_str(), form, &pass, &used) == 1 &&
            static_cast<size_t>(used) == rest.size() && pass >= 0 && pass <= kMaxPass) {
            info.stop_pass = pass;
            info.stop_before_scan = before;
        }
    }
}

}  // namespace

// For callers that do not need what the recording's comments say.
bool parse_input_script(std::istream& in, const std::string& name, std::vector<ScriptLine>& out,
                        std::string& error) {
    ScriptInfo info;
    return parse_input_script(in, name, out, info, error);
}

// Lines are appended to out, which is not cleared first; after a failure it still holds the lines
// accepted before the bad one.
bool parse_input_script(std::istream& in, const std::string& name, std::vector<ScriptLine>& out,
                        ScriptInfo& info, std::string& error) {
    std::string text;
    s64 line_number = 0;
    s64 previous_pass = 0;
    // Captures line_number by reference, so the message names the line being read when it is
    // called.
    auto fail = [&](const std::string& why) {
        error = name + ":" + std::to_string(line_number) + ": " + why;
        return false;
    };
    while (std::getline(in, text)) {
        ++line_number;
        // Must run before the next statement erases the comment. Only a # in the first column
        // counts here.
        if (text.starts_with('#')) read_recording_comment(text, line_number, info);
        if (size_t hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        std::istringstream fields(text);
        std::string pass_text, remote_text, state, extra;
        if (!(fields >> pass_text)) continue;  // blank or comment only
        if (!(fields >> remote_text >> state))
            return fail("expected PASS REMOTE STATE, e.g. '120 1 DOWN+A'");
        if (fields >> extra) return fail("unexpected '" + extra + "' after the state");

        ScriptLine line{};
        auto [end, ec] =
            std::from_chars(pass_text.data(), pass_text.data() + pass_text.size(), line.pass);
        // from_chars stops at the first character that is not a digit, so the end check refuses
        // 12x, and ec catches values too large for the type.
        if (ec != std::errc() || end != pass_text.data() + pass_text.size() || line.pass < 0 ||
            line.pass > kMaxPass)
            return fail("'" + pass_text + "' is not a pass index from 0 to 1000000000");
        // Equal passes are allowed, so several lines can act on the same pass.
        if (line.pass < previous_pass)
            return fail("pass " + pass_text + " comes after pass " + std::to_string(previous_pass) +
                        "; lines must be in pass order");
        previous_pass = line.pass;

        if (remote_text == "1") line.remote = 1;
        else if (remote_text == "2") line.remote = 2;
        else return fail("'" + remote_text + "' is not a remote (1 or 2)");

        if (state == "connect") {
            line.kind = ScriptLine::Connect;
        } else if (state == "disconnect") {
            // Handled apart because parse_buttons would refuse "-" as an unknown button.
            line.kind = ScriptLine::Disconnect;
        } else if (state == "-") {
            line.kind = ScriptLine::Buttons;
        } else {
            line.kind = ScriptLine::Buttons;
            std::string why;
            if (!parse_buttons(state, line.buttons, why)) return fail(why);
        }
        out.push_back(line);
    }
    // getline also stops the loop on a read error, and bad() tells that from the ordinary end of
    // the script.
    if (in.bad()) {
        error = name + ": read error";
        return false;
    }
    return true;
}

}  // namespace console
