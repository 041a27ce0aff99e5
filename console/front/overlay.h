// The console's own words over the picture, for the window and the page:
// the help that names this machine's keys for the console's buttons, a
// lasting status line, short messages that go by themselves, and a hint
// while the players menu waits for Wii Remote 2.
//
// The overlay is never part of the game's frame (its PNGs, the page's
// frame()): each front draws it on a layer of its own above the picture,
// and redraws that layer only when version() moves.
#pragma once

#include "console/types.h"
#include "core/backend.h"
#include "front/keypad.h"
#include "front/qr.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace console::front {

// What a front offers besides the keyboard layouts.
struct HelpOptions {
    bool touch = false;         // on-screen remotes (the page on a touch screen)
    bool window_keys = false;   // the window's own F11 and F12
    // Online the other side plays on: the help cannot hold the match.
    bool plays_on = false;
    // What this machine's keyboard prints on a key, where the front can
    // ask its layout (the key is the same place whatever it prints): empty
    // for the US name.
    std::function<std::string(Key)> label = {};
};

// A key's name in the help: its label on this keyboard, else its US name.
std::string key_label(const HelpOptions& options, Key key);

// The help, line by line, at most kHelpColumns wide: each console button
// with the keys and pads that press it on Wii Remote 1 and 2.
std::vector<std::string> help_lines(const HelpOptions& options);

// The help of a touch screen's on-screen remote, at most kHelpColumns wide.
std::vector<std::string> remote_help_lines();

// The one line shown while the players menu shows "1P VS 2P" grey.
std::string player2_hint(const HelpOptions& options);

inline constexpr int kHelpColumns = 64;

class Overlay {
public:
    explicit Overlay(const HelpOptions& options);

    // The front learnt more (its keyboard's labels): the help is made anew.
    void set_options(const HelpOptions& options);

    // Status, Hint and Message stand in the band at the top of the
    // picture, where no screen of the game has anything; Help is a panel.
    // Link: the host's link, in a panel at the foot with its QR code.
    enum class Kind { Status, Live, Hint, Message, Help, Link };
    struct Line {
        std::string text;
        Kind kind;
    };

    bool help_shown() const { return help_; }
    void show_help(bool on);
    void toggle_help() { show_help(!help_); }
    // On a touch screen: the help of the on-screen remote, not the keys.
    void show_remote_help(bool on);
    bool remote_help_shown() const { return help_ && remote_help_; }

    // A console panel (the settings, playing online) where the help stands, over it while
    // both are open; no lines put it away.
    void show_panel(std::vector<std::string> lines);
    bool panel_shown() const { return !panel_.empty(); }

    // Backend::notice: a Status lasts until replaced or emptied; a Message
    // goes kMessageMs after `now_ms` (the front's clock, in milliseconds).
    void notice(core::NoticeKind kind, std::string_view text, double now_ms);
    void hint(bool on);
    // F3: the live line of an online session, or word that there is none.
    void toggle_live();
    bool live_shown() const { return live_on_; }

    // The host's link on show (NoticeKind::Link), and its QR code (none
    // where the program has no encoder); empty when none.
    const std::string& link() const { return link_; }
    const QrCode& link_code() const { return link_code_; }

    // Lets expired messages go; true when that changed the lines.
    bool tick(double now_ms);

    // Top band first (status, hint, message), then the help's lines.
    const std::vector<Line>& lines() const { return lines_; }
    // Moves whenever lines() changes, never otherwise.
    u64 version() const { return version_; }

    static constexpr double kMessageMs = 4000;

private:
    void rebuild();

    HelpOptions options_;
    std::vector<std::string> help_lines_;
    bool help_ = false;
    bool remote_help_ = false;
    std::vector<std::string> panel_;
    bool hint_ = false;
    std::string status_;
    std::string live_;
    bool live_on_ = false;
    std::string message_;
    double message_until_ = 0;
    std::string link_;
    QrCode link_code_;
    std::vector<Line> lines_;
    u64 version_ = 0;
};

// The overlay as pixels over the 640 x 480 frame, for a front that draws
// it as a picture (the window): 0xAARRGGBB words, row-major, transparent
// where the overlay has nothing. Text is set in the game's own 9 x 16 cells.
// A notice too long for one line of the picture, in lines of at most
// `columns` characters, broken at spaces where it has them: every word is
// kept, the start as much as the end.
std::vector<std::string> wrap_line(std::string_view text, int columns);
// The most characters a line over the picture holds.
inline constexpr int kBandColumns = 66;

inline constexpr int kLayerWidth = 640;
inline constexpr int kLayerHeight = 480;
void render_overlay(const Overlay& overlay, std::vector<u32>& argb);
// Where render_overlay puts the link's QR code with its quiet zone, in the
// layer's pixels (side 0: no code), so that a front that scales the layer
// by a fraction can draw the code again over it in whole pixels of its own.
struct CodePlace {
    int x = 0, y = 0, side = 0, scale = 0;
};
CodePlace link_code_place(const Overlay& overlay);

}  // namespace console::front
