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
#include "front/overlay.h"
#include "front/settings.h"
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
        if (opts.run_ahead > 0) ahead_.emplace(opts.run_ahead);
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
    void handle_window_event(const SDL_WindowEvent& e);
    void check_signal();
    // One event of the window, the keyboard or a controller.
    void handle_event(const SDL_Event& e);
    // While the help is open a key goes to it, never to the game: true when
    // the event was the help's.
    bool help_takes(const SDL_Event& e);
    // The game waits at this scan until the help closes.
    bool holds_game() const;
    void hold_game();
    void play_script();
    void take_screenshot(const u16* picture, s64 pass);
    void release();

    Options opts_;
    std::string settings_path_;
    front::Settings settings_;
    front::LatchSink latch_;
    Input input_;
    AudioOut audio_;
    bool video_up_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Texture* overlay_texture_ = nullptr;
    front::Overlay overlay_{front::HelpOptions{.touch = false, .window_keys = true}};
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
    front::set_key_bindings(front::bound_keys(settings_));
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
    refresh_overlay();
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
    if (!ahead_) show(frame, last_vsync_pass_);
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
    SDL_RenderPresent(renderer_);
}

void SdlBackend::wait_vsync() {
    const s64 pass = pass_index();
    if (ahead_ && ahead_->playing_ahead()) {
        // A pass played ahead takes no time; the last one's picture goes up
        // at its first wait.
        if (ahead_->shows(pass) && pass != ahead_shown_) {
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
    if (first && !ahead_) show(frame_, pass);
    if (!clock_started_) {
        // The first pass's blank is now, and the rest follow on the grid.
        clock_started_ = true;
        schedule_ = VsyncSchedule(video_rate(), steady_now() - kSecond / video_rate());
    }
    if (wait_owed_) wait_for_blank();
    // Running ahead, a pass's first wait is put off to the next scan: the
    // passes ahead are played and shown first, at once.
    if (first && ahead_)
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
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // The next start opens as this one is left.
    settings_.fullscreen = !full;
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
    if (ahead_) {
        // Passes played ahead read nothing: the remotes stay as they are.
        if (ahead_->poll() == RunAhead::Poll::Ahead) return;
        if (wait_owed_) wait_for_blank();
    }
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
            if (ahead_)
                screenshot_asked_ = true;
            else
                take_screenshot(shown_valid_ ? shown_.data() : nullptr, shown_pass_);
            break;
        }
        if (e.key.keysym.scancode == SDL_SCANCODE_F3) {
            if (!e.key.repeat) {
                overlay_.toggle_live();
                refresh_overlay();
            }
            break;
        }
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
    case SDL_CONTROLLERBUTTONDOWN:
        if (help_takes(e)) break;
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

bool SdlBackend::holds_game() const {
    // Online the other side plays on, and a recording being played is
    // nobody's to hold.
    return overlay_.help_shown() && opts_.online == Options::Online::Off && latch_.live;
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
        renderer_ = nullptr;
        window_ = nullptr;
        video_up_ = false;
        return;
    }
    x11_releasing(true);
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
           "  F11 or Alt+Enter switches full screen; F12 saves a screenshot in the pictures\n"
           "  folder and prints its name; F3 shows an online session's live line (round\n"
           "  trip, input delay, rollbacks a second); closing the window quits.\n";
}

}  // namespace console::sdl
