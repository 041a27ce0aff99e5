/*
 * Keeps the texts that stand over the picture and turns them first into one list of lines, then
 * into pixels. Each setter stores its own piece and, if what is shown may differ, calls rebuild(),
 * which remakes the list from all the pieces and moves the version. render_overlay() walks that
 * list: band lines are wrapped and stacked down from the top, the link goes to render_link() at
 * the foot, and help or panel lines are gathered and drawn last in a framed box. The key help is
 * built from the binding tables once and cached, so changed bindings show only after set_options()
 * has dropped the cache.
 */
#include "front/overlay.h"

#include "console/wpad.h"
#include "fonts/font5.h"

#include <algorithm>

namespace console::front {

namespace {

// With the gaps the first three columns take 8 + 17 + 23 = 48 characters, which leaves 16 of
// kHelpColumns for the pad's column.
constexpr int kNameWidth = 6;
constexpr int kRemote1Width = 15;
constexpr int kRemote2Width = 21;
constexpr int kGap = 2;

// The column a pad's buttons and the on-screen remote share: what a
// standard pad's button is called.
std::string pad_name(u32 bit) {
    static constexpr struct {
        PadButton button;
        const char* name;
    } kPad[] = {
        {PadButton::Up, "D-pad, stick"}, {PadButton::Down, "D-pad, stick"}, {PadButton::Left, "D-pad, stick"},
        {PadButton::Right, "D-pad, stick"}, {PadButton::A, "A"}, {PadButton::B, "B"},
        {PadButton::Start, "Start"}, {PadButton::Back, "Back"}, {PadButton::Guide, "Guide"},
        {PadButton::X, "X"}, {PadButton::Y, "Y"},
    };
    // Remapped (the settings): the buttons of the first remote's controller
    // that press it now, by their names; the stick stays the D-pad.
    auto names = [&](const std::vector<PadBinding>& pads) {
        std::string out;
        for (const PadBinding& p : pads)
            if (p.chan == 0 && (p.buttons & bit)) out += (out.empty() ? "" : ", ") + std::string(pad_button_name(p.pad));
        return out;
    };
    std::string bound = names(pad_bindings());
    // Remapping is judged for this one button, by comparing its names under the current and the
    // default bindings. An untouched button goes on to the fixed table below.
    if (bound != names(default_pad_bindings())) {
        if (bit & (WPAD_BUTTON_UP | WPAD_BUTTON_DOWN | WPAD_BUTTON_LEFT | WPAD_BUTTON_RIGHT))
            bound += bound.empty() ? "stick" : ", stick";
        return bound.empty() ? "-" : bound;
    }
    for (const auto& p : kPad) {
        // The bits must be equal, not just overlap, so each row of the table stands for exactly
        // one console button.
        if (pad_button_bits(p.button) == bit) return p.name;
    }
    return "-";
}

// The keys of one remote that press this button, by the one table.
std::string keys_for(const HelpOptions& options, int chan, u32 bit) {
    std::string out;
    for (const KeyBinding& b : key_bindings()) {
        // The test is for overlap, so a key that presses several buttons is listed under each of
        // them.
        if (b.chan != chan || !(b.buttons & bit)) continue;
        if (!out.empty()) out += ", ";
        out += key_label(options, b.key);
    }
    return out.empty() ? "-" : out;
}

// Longer text is left whole and pushes the later columns to the right. The check also keeps the
// unsigned subtraction from wrapping round.
std::string padded(std::string text, int width) {
    if (static_cast<int>(text.size()) < width) text.append(width - text.size(), ' ');
    return text;
}

std::string row(const std::string& name, const std::string& one, const std::string& two, const std::string& pad) {
    std::string line = padded(name, kNameWidth + kGap) + padded(one, kRemote1Width + kGap) +
                       padded(two, kRemote2Width + kGap) + pad;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

std::string key_label(const HelpOptions& options, Key key) {
    if (options.label) {
        // One printable character, or the US name: the help's columns and
        // the overlay's font take nothing else.
        const std::string label = options.label(key);
        // Length is counted in bytes, so an accented letter in UTF-8 fails the test and falls back
        // to the US name, as do a space and an empty label.
        if (label.size() == 1 && label[0] > ' ' && label[0] < 0x7F) return label;
    }
    return key_name(key);
}

std::vector<std::string> help_lines(const HelpOptions& options) {
    std::vector<std::string> lines = {
        "What the game's buttons are on this machine",
        options.plays_on ? "Online the match goes on while this is open." : "The game waits while this is open.",
        "",
        row("Button", "Wii Remote 1", "Wii Remote 2", options.touch ? "Gamepad" : "Controller"),
    };
    for (const ButtonName& b : button_names())
        lines.push_back(row(b.name, keys_for(options, 0, b.bits), keys_for(options, 1, b.bits), pad_name(b.bits)));
    lines.emplace_back();
    // A key that presses more than one button says so once.
    for (const KeyBinding& k : key_bindings()) {
        // x & (x - 1) clears the lowest set bit, so it is zero for a single button. 0x0800 is
        // skipped, while 0x0810 & 0x080F leaves 0x0800 and the key gets its own lines.
        if ((k.buttons & (k.buttons - 1)) == 0) continue;
        std::string both;
        for (const ButtonName& b : button_names()) {
            if (!(k.buttons & b.bits)) continue;
            both += both.empty() ? b.name : std::string(" and ") + b.name;
        }
        lines.push_back(key_label(options, k.key) + " presses " + both + " at once: back on the menus,");
        lines.emplace_back("  pause in a match.");
    }
    lines.emplace_back("Wii Remote 2 connects at its first key.");
    lines.emplace_back(options.touch ? "Gamepads: the first is Wii Remote 1, the next Wii Remote 2."
                                     : "Controllers: the first is Wii Remote 1, the next Wii Remote 2.");
    if (options.touch) {
        lines.emplace_back("On a touch screen the on-screen remote is Wii Remote 1;");
        lines.emplace_back("  2P shows a second one, Wii Remote 2.");
    }
    if (options.window_keys) {
        lines.emplace_back("F11 or Alt+Enter: full screen.  F12: save a screenshot.");
        lines.emplace_back("F2: settings: keys, controllers, volume, full screen, scaling.");
        lines.emplace_back("F3: the online link: round trip, jitter, loss, rollbacks, delay.");
        lines.emplace_back("F4: play online (host, join, watch).  Ctrl+C: copy the link.");
    }
    lines.emplace_back("F1 or ?: show or hide this help; any other key hides it.");
    return lines;
}

std::string player2_hint(const HelpOptions& options) {
    std::string letters;
    for (const KeyBinding& b : key_bindings()) {
        // A name with something after its first character is skipped. Reading index 1 relies on
        // names not being empty.
        if (b.chan != 1 || key_name(b.key)[1] != '\0') continue;  // the letter keys
        letters += (letters.empty() ? "" : " ") + key_label(options, b.key);
    }
    return std::string("Wii Remote 2 connects with ") + (options.touch ? "2P, " : "") + letters + " or a second " +
           (options.touch ? "gamepad" : "controller");
}

// The help's lines are made when it is first shown: most runs never show
// it, and a page's first picture need not wait for them.
Overlay::Overlay(const HelpOptions& options) : options_(options) {}

// Clearing the cache comes before rebuild(), which fills it again only if the key help is on show.
// Otherwise the lines wait for the next time it is opened.
void Overlay::set_options(const HelpOptions& options) {
    options_ = options;
    help_lines_.clear();
    rebuild();
}

void Overlay::show_help(bool on) {
    // While the remote's help is up, asking for the key help must not return early although help_
    // is already true: it swaps one help for the other.
    if (help_ == on && !remote_help_) return;
    help_ = on;
    remote_help_ = false;
    rebuild();
}

// Both flags move together, so passing false also puts away the key help.
void Overlay::show_remote_help(bool on) {
    if (help_ == on && remote_help_ == on) return;
    help_ = on;
    remote_help_ = on;
    rebuild();
}

std::vector<std::string> remote_help_lines() {
    return {
        "The remote on the screen is Wii Remote 1",
        "",
        "Its buttons are the ones the game's texts name: the D-pad,",
        "A, B, PLUS, MINUS, HOME, 1 and 2.",
        "2P shows a second remote, Wii Remote 2, for a friend.",
        "A gamepad plays too: the first is Wii Remote 1.",
        "",
        "The game waits while this is open; a tap puts it away.",
        "With a keyboard, F1 or ? shows its keys.",
    };
}

void Overlay::show_panel(std::vector<std::string> lines) {
    // Unchanged lines return early, so a front can pass its panel again and again without a new
    // layer each time. Empty lines bring back a help that is still switched on beneath.
    if (lines == panel_) return;
    panel_ = std::move(lines);
    rebuild();
}

// Live, Link and Status ignore a text they already hold, which keeps the version still. A Message
// is taken even when repeated, because it starts its time anew.
void Overlay::notice(core::NoticeKind kind, std::string_view text, double now_ms) {
    if (kind == core::NoticeKind::Live) {
        if (live_ == text) return;
        live_ = text;
        // Sent each second whether shown or not: only a line on show costs
        // a new layer.
        if (!live_on_) return;
    } else if (kind == core::NoticeKind::Link) {
        if (link_ == text) return;
        link_ = text;
        // The old code is dropped before encoding. If qr_encode() fails, or the link was emptied,
        // the size is then 0 and no stale code stands beside the text.
        link_code_ = QrCode();
        if (!link_.empty()) qr_encode(link_, link_code_);
    } else if (kind == core::NoticeKind::Status) {
        if (status_ == text) return;
        status_ = text;
    } else {
        message_ = text;
        message_until_ = now_ms + kMessageMs;
    }
    rebuild();
}

void Overlay::toggle_live() {
    live_on_ = !live_on_;
    rebuild();
}

void Overlay::hint(bool on) {
    if (hint_ == on) return;
    hint_ = on;
    rebuild();
}

bool Overlay::tick(double now_ms) {
    // Nothing expires by itself; the front has to keep calling this. A message given at 1000 goes
    // at the first tick at 5000 or later.
    if (message_.empty() || now_ms < message_until_) return false;
    message_.clear();
    rebuild();
    return true;
}

// The order of the pushes is the order of the bands from the top down. A panel hides either help
// without switching it off. The version moves unconditionally, so callers check for a real change
// before they come here.
void Overlay::rebuild() {
    lines_.clear();
    if (!status_.empty()) lines_.push_back({status_, Kind::Status});
    if (live_on_) lines_.push_back({live_.empty() ? "no online session: nothing to measure" : live_, Kind::Live});
    if (hint_) lines_.push_back({player2_hint(options_), Kind::Hint});
    if (!message_.empty()) lines_.push_back({message_, Kind::Message});
    if (!link_.empty()) lines_.push_back({link_, Kind::Link});
    if (!panel_.empty()) {
        for (const std::string& l : panel_) lines_.push_back({l, Kind::Help});
    } else if (help_ && remote_help_) {
        for (const std::string& l : remote_help_lines()) lines_.push_back({l, Kind::Help});
    } else if (help_) {
        if (help_lines_.empty()) help_lines_ = help_lines(options_);
        for (const std::string& l : help_lines_) lines_.push_back({l, Kind::Help});
    }
    ++version_;
}

namespace {

// The top byte is the opacity: 0xFF for ink and frame, 0xC0 (about three quarters) for the bands'
// shade, and 0xF0 for panels, which must hide more of the picture.
constexpr u32 kInk = 0xFFFFFFFF;
constexpr u32 kHintInk = 0xFF9FD8FF;
constexpr u32 kShade = 0xC0000000;
constexpr u32 kPanel = 0xF0000000;
constexpr u32 kFrame = 0xFFFFFFFF;
constexpr int kCellW = font5_char_width;
constexpr int kCellH = font5_char_high;
// The frame's shown part starts about 13 pixels in and 9 down (front/view.h).
constexpr int kTopY = 14;
// The six pixels over the cell's height part two bands. Each shade reaches 2 pixels beyond its
// text above and below, so 2 clear pixels remain between them.
constexpr int kBandStep = kCellH + 6;
static_assert(kBandColumns * kCellW <= kLayerWidth - 40, "a band's line fits the picture");

// Clips to the layer, so callers may pass a box that sticks out. Pixels are replaced, not blended:
// what is drawn later hides what was there, its opacity included.
void fill(std::vector<u32>& argb, int x0, int y0, int w, int h, u32 colour) {
    for (int y = std::max(0, y0); y < std::min(kLayerHeight, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(kLayerWidth, x0 + w); ++x) argb[y * kLayerWidth + x] = colour;
}

// Cell k of the font holds character code k + 1; ink is 0x0000.
void text(std::vector<u32>& argb, int x0, int y0, std::string_view s, u32 ink) {
    for (size_t i = 0; i < s.size(); ++i) {
        const int code = static_cast<unsigned char>(s[i]);
        // Code 0 has no cell, and its index would point before the font's start. A space has
        // nothing to draw.
        if (code == 0 || code == ' ') continue;
        // Cells lie one after another: 'A' is code 65, so with 9 x 16 cells it starts at 64 * 144
        // = 9216.
        const u16* cell = font5 + (code - 1) * kCellW * kCellH;
        for (int y = 0; y < kCellH; ++y) {
            for (int x = 0; x < kCellW; ++x) {
                const int px = x0 + static_cast<int>(i) * kCellW + x, py = y0 + y;
                if (cell[y * kCellW + x] == 0x0000 && px >= 0 && px < kLayerWidth && py >= 0 && py < kLayerHeight)
                    argb[py * kLayerWidth + px] = ink;
            }
        }
    }
}

}  // namespace

std::vector<std::string> wrap_line(std::string_view text, int columns) {
    std::vector<std::string> rows;
    // At least one column, so that every pass takes something off the text and the loop ends.
    const size_t width = static_cast<size_t>(std::max(columns, 1));
    while (text.size() > width) {
        // The last space that leaves the row within its width; a word
        // longer than a row is cut where the row ends.
        size_t cut = text.rfind(' ', width);
        size_t next = cut + 1;
        // With no space found, the sum above has wrapped to 0, and a space at 0 would give an
        // empty row; both cases cut at the full width instead. At width 5, "ab cdefgh" becomes
        // "ab", "cdefg" and "h".
        if (cut == std::string_view::npos || cut == 0) cut = next = width;
        std::string_view row = text.substr(0, cut);
        while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
        rows.emplace_back(row);
        text.remove_prefix(next);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
    // An empty text still gives one empty row, so a caller can count on rows being there. Nothing
    // is added when the last cut used the text up.
    if (!text.empty() || rows.empty()) rows.emplace_back(text);
    return rows;
}

namespace {

// The link at the foot of the picture: its QR code at the right, as large
// as leaves the band above free, each module whole pixels; the link's text
// at its left, whole, so that it can be read out or typed.
constexpr int kLinkRight = 22, kLinkBottom = 18;  // inside the frame's shown part

void render_link(const Overlay& overlay, std::vector<u32>& argb) {
    const QrCode& code = overlay.link_code();
    const CodePlace place = link_code_place(overlay);
    const int scale = place.scale, qr_x = place.x, qr_y = place.y;
    constexpr int kRight = kLinkRight, kBottom = kLinkBottom;
    // The text ends 8 pixels left of the code, or at the right margin when there is none. In that
    // case it is 640 - 22 = 618, which gives 598 / 9 - 1 = 65 columns.
    const int text_right = code.size ? qr_x - 8 : kLayerWidth - kRight;
    const int columns = std::max(8, (text_right - 20) / kCellW - 1);
    std::vector<std::string> rows = {"A friend joins with this link:"};
    for (const std::string& r : wrap_line(overlay.link(), columns)) rows.push_back(r);
    rows.push_back("Ctrl+C copies it.");
    const int h = static_cast<int>(rows.size()) * kCellH;
    int widest = 0;
    for (const std::string& r : rows) widest = std::max(widest, static_cast<int>(r.size()) * kCellW);
    // The 6 pixels are the panel's right border, so its edge falls exactly on text_right.
    const int x = text_right - widest - 6, y = kLayerHeight - kBottom - h;
    fill(argb, x - 6, y - 4, widest + 12, h + 8, kPanel);
    for (size_t i = 0; i < rows.size(); ++i)
        text(argb, x, y + static_cast<int>(i) * kCellH, rows[i], i == 0 || i + 1 == rows.size() ? kHintInk : kInk);
    draw_qr(code, qr_x, qr_y, scale, argb, kLayerWidth, kLayerHeight);
}

}  // namespace

// Takes the largest scale from 3 down whose side, quiet zone included, is at most 150 pixels;
// scale 1 is used whatever the side. A code 50 modules wide with its zone stays at 3 (150 pixels),
// one of 51 would need 153 and drops to 2 (102). With no code the place stays all zero.
CodePlace link_code_place(const Overlay& overlay) {
    const QrCode& code = overlay.link_code();
    CodePlace place;
    if (!code.size) return place;
    // Below the title screen's menu and right of the link's text; a
    // front that draws the layer larger draws the code larger too.
    place.scale = 3;
    while (place.scale > 1 && qr_side(code, place.scale) > 150) --place.scale;
    place.side = qr_side(code, place.scale);
    place.x = kLayerWidth - kLinkRight - place.side;
    place.y = kLayerHeight - kLinkBottom - place.side;
    return place;
}

void render_overlay(const Overlay& overlay, std::vector<u32>& argb) {
    // Each call starts from a fully transparent layer, whatever size or content the buffer had.
    argb.assign(static_cast<size_t>(kLayerWidth) * kLayerHeight, 0);
    int band_y = kTopY;
    std::vector<std::string_view> help;
    for (const Overlay::Line& line : overlay.lines()) {
        if (line.kind == Overlay::Kind::Help) {
            // Help lines wait until the end, as the box needs their count and the final height of
            // the band. The views point into the overlay's own lines, which must not be rebuilt
            // meanwhile.
            help.push_back(line.text);
            continue;
        }
        if (line.kind == Overlay::Kind::Link) {
            render_link(overlay, argb);
            continue;
        }
        // A line too long for the picture goes on below: a notice is read
        // whole, from its first word.
        const std::vector<std::string> rows = wrap_line(line.text, kBandColumns);
        int widest = 0;
        for (const std::string& r : rows) widest = std::max(widest, static_cast<int>(r.size()) * kCellW);
        const int x = (kLayerWidth - widest) / 2;
        const int h = static_cast<int>(rows.size()) * kCellH;
        fill(argb, x - 6, band_y - 2, widest + 12, h + 4, kShade);
        for (size_t i = 0; i < rows.size(); ++i)
            text(argb, x, band_y + static_cast<int>(i) * kCellH, rows[i],
                 line.kind == Overlay::Kind::Hint ? kHintInk : kInk);
        band_y += h + (kBandStep - kCellH);
    }
    if (help.empty()) return;
    const int w = kHelpColumns * kCellW + 24;
    const int h = static_cast<int>(help.size()) * kCellH + 20;
    const int x = (kLayerWidth - w) / 2;
    // Centred, but pushed down when the bands reach lower: 20 lines make a box of 340 pixels,
    // which starts at 70 unless band_y has passed 66.
    const int y = std::max(band_y + 4, (kLayerHeight - h) / 2);
    fill(argb, x, y, w, h, kPanel);
    fill(argb, x, y, w, 1, kFrame);
    fill(argb, x, y + h - 1, w, 1, kFrame);
    fill(argb, x, y, 1, h, kFrame);
    fill(argb, x + w - 1, y, 1, h, kFrame);
    for (size_t i = 0; i < help.size(); ++i)
        text(argb, x + 12, y + 10 + static_cast<int>(i) * kCellH, help[i].substr(0, kHelpColumns), kInk);
}

}  // namespace console::front
