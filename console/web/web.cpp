// The browser console: a canvas for the picture, the page's keys and
// gamepads for the remotes, and the animation-frame clock for the vertical
// blank. The game's frame loop blocks in VIDEO_WaitVSync as it does
// everywhere; there the program yields to the browser (Asyncify) until the
// animation frame in which the pass may go on.
//
// The page (page/page.js) reads its URL, fetches an input script if one is
// named, and hands both over before main runs; window.tarv reads the state
// back through the exported functions at the end of this file.
#include "web/web.h"

#include "console/frame.h"
#include "core/backend.h"
#include "core/display.h"
#include "core/ending.h"
#include "core/power.h"
#include "core/recorder.h"
#include "core/script_feed.h"
#include "core/video.h"
#include "front/keypad.h"
#include "front/view.h"
#include "modplayer/module.h"
#include "web/input.h"
#include "web/pacer.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int console_game_main();

namespace console::web {

namespace {

using namespace core;

constexpr const char* kEventsPath = "/tarv-events.log";
// The session so far as the script that replays it, written by the same
// recorder as the desktop's --record, for the page's Save replay button.
constexpr const char* kReplayPath = "/tarv-replay.txt";

// The page's side. Each returns what page.js put on Module.tarvPage.
EM_JS(int, page_video_hz, (), { return Module.tarvPage.video; });
EM_JS(double, page_stop, (), { return Module.tarvPage.stop; });
EM_JS(char*, page_script_name, (), {
    const p = Module.tarvPage;
    if (p.inputText === null) return 0;
    const n = lengthBytesUTF8(p.inputName) + 1;
    const s = _malloc(n);
    stringToUTF8(p.inputName, s, n);
    return s;
});
EM_JS(char*, page_script_text, (), {
    const t = Module.tarvPage.inputText;
    const n = lengthBytesUTF8(t) + 1;
    const s = _malloc(n);
    stringToUTF8(t, s, n);
    return s;
});
EM_JS(void, page_refuse, (const char* message), { Module.tarvPage.refuse(UTF8ToString(message)); });
EM_JS(void, page_show, (const u8* rgba, int pass), { Module.tarvPage.show(rgba, pass); });
EM_JS(void, page_halted, (int ended), { Module.tarvPage.halted(ended); });
EM_JS(void, page_sound, (const u8* bytes, u32 size, int trusted, int playing, int pal), {
    Module.tarvPage.sound(bytes, size, trusted, playing, pal);
});

// Resolves at the next animation frame with its time stamp.
EM_ASYNC_JS(double, next_animation_frame, (), {
    return await new Promise(resolve => requestAnimationFrame(resolve));
});
// Never resolves: the run stays where it stopped, its state readable.
EM_ASYNC_JS(void, stay, (), { await new Promise(() => {}); });

// The frame as the canvas takes it, each word widened as console/frame.h
// says and made opaque: one store a pixel. The first picture waits for this
// in code the browser has not yet optimised, so it is kept short.
void to_rgba(const u16* frame, u8* rgba) {
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        const Rgb8 c = widen_rgb565(frame[i]);
        const u32 word = u32{c.r} | u32{c.g} << 8 | u32{c.b} << 16 | 0xFF000000u;
        std::memcpy(rgba + 4 * i, &word, sizeof word);
    }
}

front::LatchSink latch;

class WebBackend final : public Backend {
public:
    WebBackend(std::unique_ptr<ScriptFeed> script, s64 stop, int video_hz)
        : script_(std::move(script)), stop_(stop), input_(latch), pacer_(video_hz) {}

    void start() {
        if (script_) return;
        input_.start();
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &WebBackend::on_key);
        emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &WebBackend::on_key);
        emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &WebBackend::on_blur);
        emscripten_set_visibilitychange_callback(this, true, &WebBackend::on_visibility);
        emscripten_set_gamepadconnected_callback(this, true, &WebBackend::on_gamepad);
    }

    void video_init() override {}
    // The canvas is black from the start: nothing to show yet.
    void display_open() override {}
    void display_attach(const u16* frame) override { frame_ = frame; }
    void present(const u16*) override {}
    Picture picture(s64) override { return Picture::OnRequest; }

    void poll_input() override {
        if (script_)
            script_->feed(pass_index());
        else if (gamepads_seen_)
            sample_gamepads();
    }

    void wait_vsync() override {
        const s64 pass = pass_index();
        // Waits before the first scan carry no picture and no sound: on a
        // page they would only hold up the first picture.
        if (pass < 0) return;
        // The picture of a pass is the frame as it stands at the pass's first
        // wait, as the headless console writes it; the screen shows it from
        // this blank on.
        const bool closes_pass = pass != finished_pass_;
        if (closes_pass) {
            finished_pass_ = pass;
            show(frame_, pass);
        }
        pacer_.begin_wait();
        if (!have_tick_) {
            tick_ = next_animation_frame();
            have_tick_ = true;
        }
        while (!pacer_.may_go(tick_)) tick_ = next_animation_frame();
        if (closes_pass && stop_ >= 0 && pass >= stop_) halt(false);
    }

    void shutdown(int) override {}

    void sound_changed(const MODPlay& record) override {
        u32 size = record.size;
        if (record.mod != nullptr && size == 0) {
            // A trusted module spans what its header says.
            modplayer::Module m;
            modplayer::load_trusted(m, record.mod);
            size = m.size;
        }
        page_sound(static_cast<const u8*>(record.mod), size, record.size == 0, record.playing != 0,
                   record.pal_clock != 0);
    }

    // The run stops where it stands: the page keeps its picture and reads
    // its state; nothing more is played or heard.
    void stop_here(bool ended) {
        halted_ = true;
        page_sound(nullptr, 0, 0, 0, 0);
        page_halted(ended ? 1 : 0);
    }

    [[noreturn]] void halt(bool ended) {
        stop_here(ended);
        for (;;) stay();
    }

    bool halted() const { return halted_; }
    const u8* shown() const { return rgba_.data(); }

private:
    void sample_gamepads() {
        std::vector<std::pair<int, PadSample>> present;
        if (emscripten_sample_gamepad_data() == EMSCRIPTEN_RESULT_SUCCESS) {
            const int n = emscripten_get_num_gamepads();
            for (int i = 0; i < n; ++i) {
                EmscriptenGamepadEvent pad;
                if (emscripten_get_gamepad_status(i, &pad) != EMSCRIPTEN_RESULT_SUCCESS) continue;
                if (!pad.connected || std::strcmp(pad.mapping, "standard") != 0) continue;
                PadSample s;
                for (int b = 0; b < pad.numButtons && b < 32; ++b) {
                    if (pad.digitalButton[b]) s.pressed |= 1u << b;
                }
                if (pad.numAxes >= 2) {
                    s.stick_x = pad.axis[0];
                    s.stick_y = pad.axis[1];
                }
                present.emplace_back(pad.index, s);
            }
        }
        input_.gamepads(present);
    }

    void show(const u16* frame, s64 pass) {
        static const std::vector<u16> black(kFramePixels, 0);
        const u64 generation = paint_frame();
        if (!frame) frame = black.data();
        // A menu that waits shows the same frame pass after pass: the kit's
        // generation says so without a look at it.
        if (shown_valid_ && generation == shown_generation_) return;
        shown_valid_ = true;
        shown_generation_ = generation;
        to_rgba(frame, rgba_.data());
        page_show(rgba_.data(), static_cast<int>(pass));
    }

    static EM_BOOL on_key(int type, const EmscriptenKeyboardEvent* e, void* self) {
        auto* b = static_cast<WebBackend*>(self);
        if (b->halted_) return EM_FALSE;
        // With Ctrl, Alt or Meta the key belongs to the browser.
        if (e->ctrlKey || e->altKey || e->metaKey) return EM_FALSE;
        return b->input_.key(e->code, type == EMSCRIPTEN_EVENT_KEYDOWN) ? EM_TRUE : EM_FALSE;
    }
    // Browsers show no gamepad before one announces itself; until then the
    // page spares itself the sampling.
    static EM_BOOL on_gamepad(int, const EmscriptenGamepadEvent*, void* self) {
        static_cast<WebBackend*>(self)->gamepads_seen_ = true;
        return EM_FALSE;
    }
    static EM_BOOL on_blur(int, const EmscriptenFocusEvent*, void* self) {
        static_cast<WebBackend*>(self)->input_.focus_lost();
        return EM_FALSE;
    }
    static EM_BOOL on_visibility(int, const EmscriptenVisibilityChangeEvent* e, void* self) {
        if (e->hidden) static_cast<WebBackend*>(self)->input_.focus_lost();
        return EM_FALSE;
    }

    std::unique_ptr<ScriptFeed> script_;  // the address's input=, played as the headless console plays it
    s64 stop_;
    Input input_;
    FramePacer pacer_;
    bool gamepads_seen_ = false;
    bool have_tick_ = false;
    double tick_ = 0;
    const u16* frame_ = nullptr;
    s64 finished_pass_ = -1;
    bool halted_ = false;
    bool shown_valid_ = false;
    u64 shown_generation_ = 0;
    std::vector<u8> rgba_ = std::vector<u8>(4 * kFramePixels);
};

WebBackend* active = nullptr;

}  // namespace

[[noreturn]] void halt_run(bool ended) {
    if (active) active->halt(ended);
    for (;;) stay();
}

void game_exited(int status) {
    finish_run(status);
    if (active) active->stop_here(true);
}

}  // namespace console::web

using console::web::active;

extern "C" {

EMSCRIPTEN_KEEPALIVE int tarv_passes() { return static_cast<int>(console::core::pass_index() + 1); }
EMSCRIPTEN_KEEPALIVE int tarv_video() { return console::core::video_rate(); }
EMSCRIPTEN_KEEPALIVE int tarv_halted() { return active && active->halted() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const u8* tarv_shown() { return active ? active->shown() : nullptr; }

// The whole of a file the console writes (and flushes line by line), as
// text for the page; valid until the next call.
static const char* file_text(const char* path) {
    static std::string text;
    text.clear();
    if (std::FILE* f = std::fopen(path, "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* tarv_events() { return file_text(console::web::kEventsPath); }

// Until the run ends the recording has no "# end" line: played back, a
// replay of a running session simply ends where the scans written so far do.
EMSCRIPTEN_KEEPALIVE const char* tarv_replay() { return file_text(console::web::kReplayPath); }

// Where the picture and the frame go in a page area of w x h CSS pixels:
// the desktop window's own rule, so both show the same part of the frame.
EMSCRIPTEN_KEEPALIVE const double* tarv_layout(int w, int h) {
    static double out[8];
    const auto pic = console::front::picture_rect(w, h);
    const auto at = console::front::frame_rect(pic);
    const double values[8] = {double(pic.x), double(pic.y), double(pic.w), double(pic.h), at.x, at.y, at.w, at.h};
    std::memcpy(out, values, sizeof out);
    return out;
}

}  // extern "C"

int main() {
    using namespace console;
    using namespace console::core;
    using namespace console::web;
    // A page has no process: the console ends a run by halting it.
    set_end_of_run([](int) { halt_run(false); });

    // 0 when the page's address does not say.
    int hz = page_video_hz();

    std::unique_ptr<ScriptFeed> script;
    if (char* name = page_script_name()) {
        // The script's text stays for the whole run: it is read again as
        // the passes reach it, as a file is.
        const char* text = page_script_text();
        const std::string script_name = name;
        std::free(name);
        script = std::make_unique<ScriptFeed>();
        StartFailure failure;
        if (!script->open_text(script_name, text, failure)) {
            page_refuse(failure.message.c_str());
            return 2;
        }
        // A recording plays at the rate it was made at, as the headless
        // program plays it, unless the address says otherwise.
        if (hz == 0) hz = script->info().video_hz;
    }
    if (hz == 0) hz = 60;
    const double stop = page_stop();
    auto backend = std::make_unique<WebBackend>(std::move(script), static_cast<s64>(stop), hz);
    WebBackend* web = backend.get();
    std::string error;
    if (!power_on(std::move(backend), {hz, kEventsPath}, error)) {
        page_refuse(error.c_str());
        return 1;
    }
    // Where the recording cannot be written the page still plays; its Save
    // replay button then has nothing to give.
    if (!start_recording(kReplayPath, error)) std::fprintf(stderr, "tarv: %s\n", error.c_str());
    active = web;
    web->start();
    return console_game_main();
}
