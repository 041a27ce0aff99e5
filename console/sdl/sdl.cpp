// The window backend: the picture in a window, the sound device, the
// keyboard and game controllers, on SDL2.
#include "sdl/sdl.h"

#include "console/frame.h"
#include "console/wpad.h"
#include "core/display.h"
#include "core/ending.h"
#include "core/exit_status.h"
#include "core/recorder.h"
#include "core/run_ahead.h"
#include "core/script_feed.h"
#include "core/state.h"
#include "core/video.h"
#include "core/wpad.h"
#include "front/keypad.h"
#include "front/online_panel.h"
#include "front/overlay.h"
#include "front/settings.h"
#include "front/settings_panel.h"
#include "front/view.h"
#include "script/escape.h"
#include "sdl/audio_out.h"
#include "sdl/first_start.h"
#include "sdl/frame_clock.h"
#include "sdl/input.h"
#include "sdl/screenshot.h"
#include "sdl/window_icon.h"
#include "sdl/x11_faults.h"
#include "sdl/x11_title.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console::sdl {

namespace {

using namespace core;
using front::FRect;
using front::Rect;
using script::escaped;

// True when SDL_VIDEODRIVER names this driver.
bool driver_asked_for(std::string_view driver) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked) return false;
    std::string_view list(asked);
    while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        if (name.size() == driver.size() &&
            std::equal(name.begin(), name.end(), driver.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

[[maybe_unused]] bool nonempty_env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Drivers that draw nowhere a person can see.
bool invisible_driver(std::string_view driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

constexpr const char* kNoDisplayHint = "run tarv --headless to play without a window";

class SdlBackend final : public Backend {
public:
    explicit SdlBackend(const Options& opts) : opts_(opts), input_(latch_) {
        // Online, rollback runs ahead with the states it keeps.
        if (opts.run_ahead > 0 && opts.online == Options::Online::Off) ahead_.emplace(opts.run_ahead);
    }
    ~SdlBackend() override { release(); }

    bool start(std::string& error);
    // --input: the recording plays first, and the keyboard and controllers
    // are heard but do not reach the latch until it ends.
    bool load_script(StartFailure& failure) {
        if (opts_.input_path.empty()) return true;
        if (!script_.open(opts_.input_path, failure)) return false;
        latch_.live = false;
        return true;
    }

    // Wii Remote 1 is on the keyboard from the start.
    void video_init() override {
        input_.start();
        if (ahead_) {
            if (!savestates_possible()) {
                std::fputs("tarv: --run-ahead: this program cannot save states\n", stderr);
                end_run(kStatusCannotRun);
            }
            set_rewind(&*ahead_);
        }
    }
    void display_open() override;
    void display_attach(const u16* frame) override { frame_ = frame; }
    void present(const u16* frame) override;
    Picture picture(s64) override { return Picture::OnRequest; }
    void wait_vsync() override;
    void poll_input() override;
    void shutdown(int) override { release(); }
    void set_title(const char* title) override {
        title_ = title;
        if (!window_) return;
        SDL_SetWindowTitle(window_, title_.c_str());
        set_x11_title(window_, title_.c_str());
    }
    void notice(NoticeKind kind, std::string_view text) override {
        overlay_.notice(kind, text, now_ms());
        refresh_overlay();
    }
    OnlineWish take_online_wish() override;
    void online_news(const OnlineNews& news) override;

private:
    static double now_ms() { return static_cast<double>(steady_now()) / 1e6; }
    // Sends the overlay to its texture when it changed, and redraws; an
    // unchanged overlay costs nothing.
    void refresh_overlay();
    // The help's own keys: F1, and ? wherever the layout has it.
    static bool help_key(const SDL_Keysym& key);
    void show(const u16* frame, s64 pass);
    // The vertical blank's wait, on the window's own clock.
    void wait_for_blank();
    void draw();
    void toggle_fullscreen();
    void set_fullscreen(bool on);
    // The settings panel (F2): opened and closed; what it changed put in
    // force and written to the settings file.
    void toggle_panel();
    void panel_changed(unsigned changes);
    // While the panel is open a key or controller button goes to it, never
    // to the game: true when the event was the panel's.
    bool panel_takes(const SDL_Event& e);
    void keep_settings();
    void handle_window_event(const SDL_WindowEvent& e);
    void check_signal();
    // One event of the window, the keyboard or a controller.
    void handle_event(const SDL_Event& e);
    // While the help is open a key goes to it, never to the game: true when
    // the event was the help's.
    bool help_takes(const SDL_Event& e);
    // While the "Play online" panel is open, keys, pads and typed text go to
    // it, never to the game: true when the event was the panel's.
    bool online_takes(const SDL_Event& e);
    // The online panel's lines to the overlay, when they changed; typed text
    // is heard only while it is open.
    void show_online();
    // The game waits at this scan until the help or a panel closes.
    bool holds_game() const;
    void hold_game();
    void play_script();
    void take_screenshot(const u16* picture, s64 pass);
    void release();

    Options opts_;
    std::string settings_path_;
    front::Settings settings_;
    std::optional<front::SettingsPanel> panel_;
    front::LatchSink latch_;
    Input input_;
    AudioOut audio_;
    bool video_up_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Texture* overlay_texture_ = nullptr;
    // The host's link's QR code, a texel a module, drawn in whole window
    // pixels over the overlay's own copy, which Fill stretches by a fraction.
    SDL_Texture* code_texture_ = nullptr;
    std::string code_link_;
    void draw_link_code(const front::FRect& at);
    front::Overlay overlay_{front::HelpOptions{.touch = false, .window_keys = true}};
    front::OnlinePanel online_;  // the "Play online" panel
    u64 online_shown_version_ = 0;
    bool text_input_ = false;
    std::vector<u32> overlay_layer_;
    u64 overlay_drawn_ = 0;  // the overlay version on the texture
    bool overlay_shown_ = false;
    const u16* frame_ = nullptr;
    std::vector<u16> shown_ = std::vector<u16>(kFrameWidth * kFrameHeight);  // the frame on show
    bool shown_valid_ = false;
    u64 shown_generation_ = 0;  // the kit's generation of shown_; 0 for one not known
    bool clock_started_ = false;
    s64 shown_pass_ = -1;      // the pass whose picture is on show
    s64 last_vsync_pass_ = -1;  // the last pass whose vertical blank came
    ScriptFeed script_;
    std::optional<RunAhead> ahead_;  // --run-ahead
    s64 ahead_shown_ = -1;      // the last pass played ahead whose picture went up
    bool wait_owed_ = false;    // a real pass's wait, put off until the passes ahead are shown
    bool screenshot_asked_ = false;  // F12 under run-ahead: the next real pass's picture is saved
    VsyncSchedule schedule_{60, 0};
    std::string title_ = "TARV";
};

bool SdlBackend::start(std::string& error) {
    // The console's start-up turns SIGINT and SIGTERM into a clean end; SDL's
    // own handlers would make them look like a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
#ifndef _WIN32  // Windows has one display, its own, and SDL's driver for it
    // Without a display to name, SDL would try every driver in turn (and the
    // Wayland library prints its own complaint) before settling for one that
    // shows nothing. SDL_VIDEODRIVER still picks any driver by hand.
    if (!std::getenv("SDL_VIDEODRIVER") && !nonempty_env("DISPLAY") && !nonempty_env("WAYLAND_DISPLAY")) {
        error = std::string("cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY "
                            "is set); ") +
                kNoDisplayHint;
        return false;
    }
    // An X display alone: only X can reach it.
    if (!std::getenv("SDL_VIDEODRIVER") && !nonempty_env("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
#endif
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const char* display = std::getenv("DISPLAY");
        error = "cannot open a window on display " + escaped(display ? display : "") + " (" +
                escaped(SDL_GetError()) + "); " + kNoDisplayHint;
        return false;
    }
    video_up_ = true;
    watch_x11_faults();
    // With no display SDL quietly settles for a driver that shows nothing.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && invisible_driver(driver) && !driver_asked_for(driver)) {
        error = "cannot open a window: SDL found no display, only its " + escaped(driver) +
                " driver; " + kNoDisplayHint;
        return false;
    }
    // The player's keys, volume, scaling and full screen, before the keypad
    // and the help take the keys.
    settings_path_ = front::settings_path();
    settings_ = front::load_settings(settings_path_);
    front::apply_bindings(settings_);
    audio_.set_volume(settings_.volume);
    // The help names the letter keys as this keyboard prints them.
    overlay_.set_options({.touch = false,
                          .window_keys = true,
                          .plays_on = opts_.online != Options::Online::Off,
                          .label = &keyboard_label});
    // Controllers are a bonus: without them the keyboard still plays.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

    if (!opts_.mute) {
        std::string why;
        if (!audio_.open(why)) std::fprintf(stderr, "tarv: %s; playing without sound\n", escaped(why).c_str());
    }
    sharpen_timers();
    return true;
}

void SdlBackend::display_open() {
    if (window_) return;
    int scale = opts_.scale;
    if (scale <= 0) {
        SDL_Rect usable{0, 0, kFrameWidth, kFrameHeight};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
        scale = front::default_scale(usable.w, usable.h);
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (opts_.fullscreen || settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kFrameWidth * scale, kFrameHeight * scale, flags);
    if (window_) {
        SDL_SetWindowMinimumSize(window_, kFrameWidth / 4, kFrameHeight / 4);
        // Pacing comes from our own clock, never from the display.
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer_) {
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                     kFrameWidth, kFrameHeight);
        // The overlay's own layer over the frame, never in it.
        overlay_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             front::kLayerWidth, front::kLayerHeight);
        if (overlay_texture_) {
            SDL_SetTextureBlendMode(overlay_texture_, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(overlay_texture_, SDL_ScaleModeNearest);
        }
    }
    if (window_) {
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<unsigned char*>(kWindowIcon), kWindowIconSize, kWindowIconSize, 32, kWindowIconSize * 4,
            SDL_PIXELFORMAT_RGBA32);
        if (icon) {
            SDL_SetWindowIcon(window_, icon);
            SDL_FreeSurface(icon);
        }
    }
    // Keys are buttons here, never text: no input method may swallow them.
    if (window_) SDL_StopTextInput();
    watch_x11_window(window_);
    // After the renderer, which may have made the X window anew.
    set_x11_title(window_, title_.c_str());
    if (!texture_) {
        std::fprintf(stderr, "tarv: cannot open the window (%s); %s\n", escaped(SDL_GetError()).c_str(), kNoDisplayHint);
        end_run(kStatusCannotRun);
    }
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    // Black until the first frame comes; the game's first, still black,
    // is then not sent again.
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < kFrameHeight; ++y)
            std::memset(static_cast<u8*>(pixels) + static_cast<size_t>(y) * pitch, 0,
                        kFrameWidth * sizeof(u16));
        SDL_UnlockTexture(texture_);
        std::fill(shown_.begin(), shown_.end(), u16{0});
        shown_valid_ = true;
        shown_generation_ = 0;
    }
    // The help opens by itself once, on the first start.
    if (first_start()) overlay_.show_help(true);
    // From the desktop entry's actions (--panel).
    if (opts_.panel == Options::Panel::Host) online_.open_host();
    else if (opts_.panel == Options::Panel::Join) online_.open_join();
    else if (opts_.panel == Options::Panel::Menu) online_.open();
    show_online();
    refresh_overlay();
    draw();
}

void SdlBackend::show_online() {
    if (online_.version() == online_shown_version_) return;
    online_shown_version_ = online_.version();
    if (online_.shown()) {
        overlay_.show_help(false);
        overlay_.show_panel(online_.lines());
    } else if (!panel_) {
        overlay_.show_panel({});
    }
    if (online_.shown() != text_input_) {
        text_input_ = online_.shown();
        if (text_input_) SDL_StartTextInput();
        else SDL_StopTextInput();
    }
    refresh_overlay();
}

OnlineWish SdlBackend::take_online_wish() {
    const std::optional<OnlineWish> wish = online_.take_wish();
    if (!wish) return {};
    static constexpr const char* kWhat[] = {"", "hosting", "joining", "watching"};
    std::fprintf(stderr, "tarv: panel: %s%s%s\n", kWhat[static_cast<int>(wish->kind)],
                 wish->address.empty() ? "" : " ", escaped(wish->address).c_str());
    // A join shakes hands before the next picture: the panel says so first.
    show_online();
    draw();
    return *wish;
}

void SdlBackend::online_news(const OnlineNews& news) {
    using K = OnlineNews::Kind;
    if (news.kind == K::Failed || news.kind == K::UnderWay || news.kind == K::Refused)
        std::fprintf(stderr, "tarv: panel: %s\n", escaped(news.text).c_str());
    if (news.kind == K::Hosting || news.kind == K::In) {
        // A session begun from the panel: the window is online from here on
        // and runs no passes ahead.
        if (opts_.online == Options::Online::Off) {
            opts_.online = news.kind == K::Hosting       ? Options::Online::Host
                           : news.text == "watching" ? Options::Online::Watch
                                                     : Options::Online::Join;
            ahead_.reset();
            wait_owed_ = false;
        }
    }
    online_.news(news);
    show_online();
    draw();
}

void SdlBackend::refresh_overlay() {
    if (overlay_.version() == overlay_drawn_ || !overlay_texture_) return;
    overlay_drawn_ = overlay_.version();
    overlay_shown_ = !overlay_.lines().empty();
    if (overlay_shown_) {
        front::render_overlay(overlay_, overlay_layer_);
        SDL_UpdateTexture(overlay_texture_, nullptr, overlay_layer_.data(), front::kLayerWidth * sizeof(u32));
    }
    draw();
}

bool SdlBackend::help_key(const SDL_Keysym& key) {
    if (key.scancode == SDL_SCANCODE_F1) return true;
    // ? is Shift and the key right of the full stop on a US keyboard; where
    // a layout sends ? itself, that is the key.
    return key.sym == SDLK_QUESTION || (key.scancode == SDL_SCANCODE_SLASH && (key.mod & KMOD_SHIFT));
}

void SdlBackend::present(const u16* frame) {
    // The kit draws between a pass's scan and its vertical blank, so what it
    // hands over is the picture of the last pass whose vertical blank came,
    // on show already unless it came before the first (the start's black).
    // Running ahead, the pictures shown are only those of the passes ahead.
    if (!runs_ahead()) show(frame, last_vsync_pass_);
}

void SdlBackend::show(const u16* frame, s64 pass) {
    if (!texture_ || !frame) return;
    shown_pass_ = pass;
    const u64 generation = paint_frame();
    // A menu that waits shows the same frame pass after pass; the window
    // still holds it, and redraws it when exposed, so it is not sent again.
    // The kit's generation says so without a look at the frame; only the
    // black the window opened with has none, and is compared once.
    if (shown_valid_ && (generation == shown_generation_ ||
                         (shown_generation_ == 0 &&
                          std::memcmp(shown_.data(), frame, shown_.size() * sizeof(u16)) == 0))) {
        shown_generation_ = generation;
        return;
    }
    std::memcpy(shown_.data(), frame, shown_.size() * sizeof(u16));
    shown_valid_ = true;
    shown_generation_ = generation;
    SDL_UpdateTexture(texture_, nullptr, frame, kFrameWidth * sizeof(u16));
    draw();
}

void SdlBackend::draw() {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    Rect pic{};
    FRect at{};
    if (settings_.scaling == front::Settings::Scaling::Fill || !front::whole_rects(out_w, out_h, pic, at)) {
        pic = front::picture_rect(out_w, out_h);
        at = front::frame_rect(pic);
    }
    const SDL_Rect clip{pic.x, pic.y, pic.w, pic.h};
    const SDL_FRect dst{static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.w),
                        static_cast<float>(at.h)};
    SDL_RenderSetClipRect(renderer_, &clip);
    SDL_RenderCopyF(renderer_, texture_, nullptr, &dst);
    // The overlay lies on the frame's own grid, over the same place.
    if (overlay_shown_) SDL_RenderCopyF(renderer_, overlay_texture_, nullptr, &dst);
    if (overlay_shown_ && !overlay_.link().empty()) draw_link_code(at);
    SDL_RenderPresent(renderer_);
}

void SdlBackend::draw_link_code(const front::FRect& at) {
    const front::QrCode& code = overlay_.link_code();
    const front::CodePlace place = front::link_code_place(overlay_);
    if (!place.side) return;
    const int modules = code.size + 2 * front::kQrQuietZone;
    if (code_link_ != overlay_.link() || !code_texture_) {
        if (code_texture_) SDL_DestroyTexture(code_texture_);
        code_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, modules, modules);
        if (!code_texture_) return;
        SDL_SetTextureScaleMode(code_texture_, SDL_ScaleModeNearest);
        std::vector<u32> texels(static_cast<size_t>(modules) * modules);
        front::draw_qr(code, 0, 0, 1, texels, modules, modules);
        SDL_UpdateTexture(code_texture_, nullptr, texels.data(), modules * static_cast<int>(sizeof(u32)));
        code_link_ = overlay_.link();
    }
    // The layer's square in window pixels, whole ones inside it, white (a
    // wider quiet zone), and the code in it at a whole number of pixels a
    // module.
    const double sx = at.w / front::kLayerWidth, sy = at.h / front::kLayerHeight;
    const int x0 = static_cast<int>(std::ceil(at.x + place.x * sx));
    const int y0 = static_cast<int>(std::ceil(at.y + place.y * sy));
    const int x1 = static_cast<int>(std::floor(at.x + (place.x + place.side) * sx));
    const int y1 = static_cast<int>(std::floor(at.y + (place.y + place.side) * sy));
    const int pixels = std::min(x1 - x0, y1 - y0) / modules;
    if (pixels < 1) return;
    const SDL_Rect square{x0, y0, x1 - x0, y1 - y0};
    SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
    SDL_RenderFillRect(renderer_, &square);
    const int side = pixels * modules;
    const SDL_Rect dst{x0 + (square.w - side) / 2, y0 + (square.h - side) / 2, side, side};
    SDL_RenderCopy(renderer_, code_texture_, nullptr, &dst);
}

void SdlBackend::wait_vsync() {
    const s64 pass = pass_index();
    if (playing_ahead_now()) {
        // A pass played ahead takes no time; the last one's picture goes up
        // at its first wait.
        if (shows_ahead(pass) && pass != ahead_shown_) {
            ahead_shown_ = pass;
            show(frame_, pass);
        }
        return;
    }
    check_signal();
    // Waits before the first scan carry no picture and no sound: they would
    // only hold up the first picture.
    if (pass < 0) return;
    const bool first = pass != last_vsync_pass_;
    if (first && screenshot_asked_ && frame_) {
        screenshot_asked_ = false;
        paint_frame();
        take_screenshot(frame_, pass);
    }
    // The picture of a pass is the frame as it stands at the pass's first
    // wait, as the headless console writes it and the page shows it: it goes
    // up now, as soon as it is drawn, rather than a period later when the
    // next pass hands it over.
    const bool ahead = runs_ahead() > 0;
    if (first && !ahead) show(frame_, pass);
    if (!clock_started_) {
        // The first pass's blank is now, and the rest follow on the grid.
        clock_started_ = true;
        schedule_ = VsyncSchedule(video_rate(), steady_now() - kSecond / video_rate());
    }
    if (wait_owed_) wait_for_blank();
    // Running ahead, a pass's first wait is put off to the next scan: the
    // passes ahead are played and shown first, at once.
    if (first && ahead)
        wait_owed_ = true;
    else
        wait_for_blank();
    if (first) {
        // The players menu looked for Wii Remote 2 in this pass and found
        // none: "1P VS 2P" is grey, and the hint says how to connect it.
        // Online, Wii Remote 2 is the other player's, who joins.
        overlay_.hint(opts_.online == Options::Online::Off && wpad_missed_probe(1) == pass);
        overlay_.tick(now_ms());
        refresh_overlay();
    }
    last_vsync_pass_ = pass;
}

void SdlBackend::wait_for_blank() {
    wait_owed_ = false;
    const Nanos due = schedule_.next(steady_now());
    wait_until(due, &stop_signal);
    check_signal();
}

void SdlBackend::check_signal() {
    if (const int signo = stop_signal()) end_run(kStatusSignalBase + signo);
    end_on_x11_fault();
}

void SdlBackend::toggle_fullscreen() {
    if (!window_) return;
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    set_fullscreen(!full);
    // The next start opens as this one is left.
    settings_.fullscreen = !full;
    if (panel_) {
        panel_->set_settings(settings_);
        overlay_.show_panel(panel_->lines());
        refresh_overlay();
    }
    keep_settings();
}

void SdlBackend::set_fullscreen(bool on) {
    if (window_) SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void SdlBackend::toggle_panel() {
    if (panel_) {
        panel_.reset();
        overlay_.show_panel({});
    } else {
        // The panel stands where the help does, and takes its place.
        overlay_.show_help(false);
        panel_.emplace(settings_, opts_.online != Options::Online::Off);
        overlay_.show_panel(panel_->lines());
    }
    refresh_overlay();
}

void SdlBackend::panel_changed(unsigned changes) {
    using Panel = front::SettingsPanel;
    if (changes & Panel::Closed) {
        toggle_panel();
        return;
    }
    if (changes & ~Panel::Closed) {
        settings_ = panel_->settings();
        if (changes & Panel::Volume) audio_.set_volume(settings_.volume);
        if (changes & Panel::Fullscreen) set_fullscreen(settings_.fullscreen);
        if (changes & Panel::Bindings) {
            front::apply_bindings(settings_);
            input_.rebound();
        }
        keep_settings();
    }
    overlay_.show_panel(panel_->lines());
    refresh_overlay();
    // Scaling (and the overlay) show at once, even while the game is held.
    draw();
}

bool SdlBackend::panel_takes(const SDL_Event& e) {
    if (!panel_) return false;
    if (e.type == SDL_KEYDOWN) {
        front::Key key;
        if (!e.key.repeat && layout_key(e.key.keysym.scancode, key)) panel_changed(panel_->key(key));
        return true;
    }
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        front::PadButton pad;
        if (controller_pad_button(static_cast<SDL_GameControllerButton>(e.cbutton.button), pad))
            panel_changed(panel_->pad(pad));
        return true;
    }
    return false;
}

void SdlBackend::keep_settings() {
    std::string reason;
    if (!front::save_settings(settings_path_, settings_, reason))
        std::fprintf(stderr, "tarv: cannot keep the settings in '%s': %s\n", escaped(settings_path_).c_str(),
                     reason.c_str());
}

void SdlBackend::handle_window_event(const SDL_WindowEvent& e) {
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: end_run(kStatusDone);
    case SDL_WINDOWEVENT_FOCUS_LOST: input_.focus_lost(); break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (texture_) draw();
        break;
    default: break;
    }
}

void SdlBackend::poll_input() {
    // Passes played ahead read nothing: the remotes stay as they are.
    if (ahead_ && ahead_->poll() == RunAhead::Poll::Ahead) return;
    if (wait_owed_) wait_for_blank();
    check_signal();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_event(e);
    if (holds_game()) hold_game();
    if (!latch_.live) play_script();
}

void SdlBackend::handle_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: end_run(kStatusDone);
    case SDL_WINDOWEVENT: handle_window_event(e.window); break;
    case SDL_KEYDOWN:
        // The window's own keys never reach a remote.
        if (e.key.keysym.scancode == SDL_SCANCODE_F11 ||
            (e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT))) {
            if (!e.key.repeat) toggle_fullscreen();
            break;
        }
        if (e.key.keysym.scancode == SDL_SCANCODE_F12) {
            if (e.key.repeat) break;
            // Running ahead, the picture on show is of a pass still to
            // come: the next real pass's is saved instead.
            if (runs_ahead())
                screenshot_asked_ = true;
            else
                take_screenshot(shown_valid_ ? shown_.data() : nullptr, shown_pass_);
            break;
        }
        // The host's link, while it is on show, for a chat or a mail.
        if (e.key.keysym.scancode == SDL_SCANCODE_C && (e.key.keysym.mod & KMOD_CTRL) && !overlay_.link().empty()) {
            if (!e.key.repeat) {
                const bool copied = SDL_SetClipboardText(overlay_.link().c_str()) == 0;
                notice(NoticeKind::Message, copied ? "the link is copied: paste it to a friend"
                                                   : "cannot copy the link: " + escaped(SDL_GetError()));
            }
            break;
        }
        if (e.key.keysym.scancode == SDL_SCANCODE_F3) {
            if (!e.key.repeat) {
                overlay_.toggle_live();
                refresh_overlay();
            }
            break;
        }
        // One panel at a time: each key puts the other panel away.
        if (e.key.keysym.scancode == SDL_SCANCODE_F2) {
            if (!e.key.repeat) {
                if (online_.shown()) {
                    online_.close();
                    show_online();
                }
                toggle_panel();
            }
            break;
        }
        if (e.key.keysym.scancode == SDL_SCANCODE_F4) {
            if (!e.key.repeat) {
                if (panel_) toggle_panel();
                if (online_.shown()) online_.close();
                else online_.open();
                show_online();
            }
            break;
        }
        if (online_takes(e)) break;
        if (panel_takes(e)) break;
        if (help_key(e.key.keysym)) {
            if (!e.key.repeat) {
                overlay_.toggle_help();
                refresh_overlay();
            }
            break;
        }
        if (help_takes(e)) break;
        input_.handle(e);
        break;
    case SDL_TEXTINPUT:
        if (online_.shown()) {
            online_.type(e.text.text);
            show_online();
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        if (online_takes(e) || panel_takes(e) || help_takes(e)) break;
        input_.handle(e);
        break;
    case SDL_AUDIODEVICEREMOVED:
        if (!e.adevice.iscapture && audio_.device_removed(e.adevice.which))
            std::fputs("tarv: the sound device went away; playing on without sound\n", stderr);
        break;
    // Releases always go through, so that a key held when the help opened
    // is not held for ever after.
    default: input_.handle(e); break;
    }
}

bool SdlBackend::help_takes(const SDL_Event& e) {
    if (!overlay_.help_shown()) return false;
    if (e.type == SDL_KEYDOWN) {
        // Any key of the remotes puts the help away (Esc first of all), and
        // goes no further: on the title Esc is B, which would move the
        // cursor to "Exit", and the next Enter would end the program.
        front::Key key;
        if (!e.key.repeat && layout_key(e.key.keysym.scancode, key)) {
            overlay_.show_help(false);
            refresh_overlay();
        }
        return true;
    }
    overlay_.show_help(false);
    refresh_overlay();
    return true;
}

bool SdlBackend::online_takes(const SDL_Event& e) {
    if (!online_.shown()) return false;
    using K = front::OnlinePanel::Key;
    std::optional<K> key;
    if (e.type == SDL_KEYDOWN) {
        const SDL_Keycode sym = e.key.keysym.sym;
        const bool ctrl = e.key.keysym.mod & KMOD_CTRL;
        if ((ctrl && sym == SDLK_v) || (sym == SDLK_INSERT && (e.key.keysym.mod & KMOD_SHIFT))) {
            if (char* text = SDL_GetClipboardText()) {
                online_.type(text);
                SDL_free(text);
            }
        } else if (sym == SDLK_ESCAPE) key = K::Back;
        else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) key = K::Enter;
        else if (sym == SDLK_UP) key = K::Up;
        else if (sym == SDLK_DOWN) key = K::Down;
        else if (sym == SDLK_TAB) key = K::Next;
        else if (sym == SDLK_BACKSPACE) key = K::Erase;
    } else if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP: key = K::Up; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: key = K::Down; break;
        case SDL_CONTROLLER_BUTTON_A: key = K::Enter; break;
        case SDL_CONTROLLER_BUTTON_B: key = K::Back; break;
        default: break;
        }
    }
    if (key && !(e.type == SDL_KEYDOWN && e.key.repeat && *key != K::Erase)) online_.key(*key);
    show_online();
    return true;
}

bool SdlBackend::holds_game() const {
    // Online the other side plays on, and a recording being played is
    // nobody's to hold. A wish of the online panel's is taken by a pass.
    const bool open = overlay_.help_shown() || panel_ || (online_.shown() && !online_.wish_waits());
    return open && opts_.online == Options::Online::Off && latch_.live;
}

void SdlBackend::hold_game() {
    // The game stands inside its scan: no pass runs and the pass count, the
    // only clock the events log and the recording know, does not move. The
    // vertical blank's grid skips the time after, as after any stall.
    audio_.pause(true);
    while (holds_game()) {
        check_signal();
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 100)) {
            handle_event(e);
            while (SDL_PollEvent(&e)) handle_event(e);
        }
        overlay_.tick(now_ms());
        refresh_overlay();
    }
    audio_.pause(false);
}

void SdlBackend::play_script() {
    const s64 pass = pass_index();
    if (pass < script_.end_pass()) {
        script_.feed(pass);
        return;
    }
    // The keyboard and controllers take over: each remote the recording left
    // on holds what its keys and controllers hold now.
    latch_.live = true;
    for (int chan = 0; chan < 2; ++chan) {
        if (state().wpad.remotes[chan].connected) wpad_report(chan, input_.reported(chan));
    }
}

void SdlBackend::take_screenshot(const u16* picture, s64 pass) {
    if (!picture) return;
    std::string reason;
    const std::string path = save_screenshot(picture, reason);
    if (path.empty()) {
        // A picture that could not be saved does not end the game.
        std::fprintf(stderr, "tarv: cannot save the screenshot: %s\n", reason.c_str());
        notice(NoticeKind::Message, "cannot save the screenshot: " + escaped(reason));
        return;
    }
    notice(NoticeKind::Message, "screenshot saved: " + escaped(path));
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    record_note("screenshot of pass " + std::to_string(pass) + ": " + path);
}

void SdlBackend::release() {
    // The mixing thread reads the game's player record: stop it before
    // anything else goes.
    audio_.close();
    input_.close_all();
    if (x11_took_the_window()) {
        // Every call would only meet the fault again.
        texture_ = nullptr;
        overlay_texture_ = nullptr;
        code_texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        video_up_ = false;
        return;
    }
    x11_releasing(true);
    if (code_texture_) SDL_DestroyTexture(code_texture_);
    code_texture_ = nullptr;
    if (overlay_texture_) SDL_DestroyTexture(overlay_texture_);
    overlay_texture_ = nullptr;
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (video_up_) SDL_Quit();
    video_up_ = false;
    x11_releasing(false);
}

}  // namespace

std::unique_ptr<Backend> make_sdl_backend(const Options& opts, StartFailure& failure) {
    auto backend = std::make_unique<SdlBackend>(opts);
    if (!backend->load_script(failure)) return nullptr;
    if (!backend->start(failure.message)) {
        failure.status = kStatusCannotRun;
        return nullptr;
    }
    return backend;
}

const char* controls_text() {
    return "Controls:\n"
           "  Wii Remote 1   keyboard: arrow keys or W A S D (D-pad), Enter or Space (A),\n"
           "                 Backspace (B), P (PLUS), Esc (B and PLUS: back, pause),\n"
           "                 H or Home (HOME)\n"
           "  Wii Remote 2   keyboard: I J K L or keypad 8 4 5 6 (D-pad), O or keypad Enter (A),\n"
           "                 U or keypad 0 (B), keypad + (PLUS); connects at its first key\n"
           "  Controllers    the first plugged in is Wii Remote 1, the next Wii Remote 2:\n"
           "                 D-pad or left stick (D-pad), A (A), B (B), Start (PLUS),\n"
           "                 Guide (HOME), Back (MINUS), X (1), Y (2)\n"
           "  F1 or ? shows the keys of the console's buttons (also on the first start);\n"
           "  F2 opens the settings: keys and controller buttons, volume, full screen,\n"
           "  scaling; F4 the \"Play online\" panel: host, join by a link or an address,\n"
           "  watch;\n"
           "  F11 or Alt+Enter switches full screen; F12 saves a screenshot in the pictures\n"
           "  folder and prints its name; F3 shows an online session's live line (round\n"
           "  trip, jitter, loss, rollbacks a second, input delay); closing the window\n"
           "  quits.\n";
}

}  // namespace console::sdl
