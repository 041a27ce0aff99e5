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
#include "core/run_ahead.h"
#include "core/savestate.h"
#include "core/script_feed.h"
#include "core/state.h"
#include "core/sync_test.h"
#include "core/video.h"
#include "core/wpad.h"
#include "front/keypad.h"
#include "front/overlay.h"
#include "front/touch.h"
#include "front/view.h"
#include "modplayer/module.h"
#include "online/invite.h"
#include "online/online.h"
#include "online/ticket_store.h"
#include "script/writer.h"
#include "web/channel.h"
#include "web/input.h"
#include "web/pacer.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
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
EM_JS(int, page_run_ahead, (), { return Module.tarvPage.runAhead; });
EM_JS(int, page_sync_test, (), { return Module.tarvPage.syncTest; });
EM_JS(char*, page_script_name, (), {
    const p = Module.tarvPage;
    if (p.inputBytes === null) return 0;
    const n = lengthBytesUTF8(p.inputName) + 1;
    const s = _malloc(n);
    stringToUTF8(p.inputName, s, n);
    return s;
});
// The script's bytes as fetched, unchanged (a file's bytes, as the headless
// program reads them); the page lets go of its own copy.
EM_JS(u8*, page_script_bytes, (u32* size), {
    const bytes = Module.tarvPage.inputBytes;
    Module.tarvPage.inputBytes = new Uint8Array(0);
    const s = _malloc(bytes.length + 1);
    if (!s) return 0;
    HEAPU8.set(bytes, s);
    HEAPU32[size >> 2] = bytes.length;
    return s;
});
// Online: what follows the link's '#', the seat ("join" or "watch") and the
// password the player typed; the link is null offline.
EM_JS(char*, page_online_text, (int which), {
    const o = Module.tarvPage.online;
    if (!o) return 0;
    const t = [o.link, o.seat, o.password][which];
    if (which === 2) o.password = "";
    const n = lengthBytesUTF8(t) + 1;
    const s = _malloc(n);
    stringToUTF8(t, s, n);
    return s;
});
// The seat's ticket a page kept for this host (hex), from the page's
// storage, or null.
EM_JS(char*, page_stored_ticket, (const char* key), {
    let t = null;
    try { t = localStorage.getItem('tarv-seat:' + UTF8ToString(key)); } catch (e) { /* no storage */ }
    if (!t) return 0;
    const n = lengthBytesUTF8(t) + 1;
    const s = _malloc(n);
    stringToUTF8(t, s, n);
    return s;
});
// The channel to the host, opened from the link's addresses and ICE and
// DTLS credentials (page/channel.js).
EM_JS(void, page_open_channel, (const char* json), { Module.tarvPage.openChannel(JSON.parse(UTF8ToString(json))); });
EM_JS(void, page_refuse, (const char* message), { Module.tarvPage.refuse(UTF8ToString(message)); });
EM_JS(void, page_show, (const u8* rgba, int pass), { Module.tarvPage.show(rgba, pass); });
EM_JS(void, page_halted, (int ended), { Module.tarvPage.halted(ended); });
EM_JS(int, page_touch, (), { return Module.tarvPage.touch ? 1 : 0; });
EM_JS(int, page_first_start, (), { return Module.tarvPage.firstStart() ? 1 : 0; });
// The overlay's lines, each "KIND TEXT" (S status, H hint, M message, ?
// help), one a line.
EM_JS(void, page_overlay, (const char* lines), { Module.tarvPage.overlay(UTF8ToString(lines)); });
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
// says and made opaque. The first picture waits for this in code the
// browser has not yet optimised, so it goes four words at a time, and four
// words as the four before (most of a picture is flat colour) are only
// stored again.
u32 rgba_of(u16 w) {
    const Rgb8 c = widen_rgb565(w);
    return u32{c.r} | u32{c.g} << 8 | u32{c.b} << 16 | 0xFF000000u;
}

void to_rgba(const u16* frame, u8* rgba) {
    static_assert(kFramePixels % 4 == 0, "the frame goes four words at a time");
    u64 last = 0;
    u32 out[4] = {rgba_of(0), rgba_of(0), rgba_of(0), rgba_of(0)};
    for (std::size_t i = 0; i < kFramePixels; i += 4) {
        u64 four;
        std::memcpy(&four, frame + i, sizeof four);
        if (four != last) {
            last = four;
            for (int k = 0; k < 4; ++k) out[k] = rgba_of(frame[i + static_cast<std::size_t>(k)]);
        }
        std::memcpy(rgba + 4 * i, out, sizeof out);
    }
}

front::LatchSink latch;

// What the page's states cost: their size, and the time a save and a
// bringing back take, summed over the run-ahead's scans.
struct StateFigures {
    u64 scans = 0;
    double save_ms = 0;
    double load_ms = 0;
    u32 stack_bytes = 0, calls_bytes = 0, game_bytes = 0;
    u32 machine_bytes = sizeof(MachineState);
};

// The run-ahead's rewind, timed: the save lies between the scan's slot_for
// and its first poll, the bringing back between going_back and came_back.
class TimedRunAhead final : public Rewind {
public:
    explicit TimedRunAhead(int ahead) : ahead_(ahead) {}
    RunAhead& run_ahead() { return ahead_; }
    const StateFigures& figures() const { return figures_; }

    RunAhead::Poll poll() {
        const bool saved = saving_;
        saving_ = false;
        const RunAhead::Poll p = ahead_.poll();
        if (saved && p == RunAhead::Poll::Ahead) {
            figures_.save_ms += emscripten_get_now() - at_;
            const Savestate& s = ahead_.real();
            figures_.stack_bytes = static_cast<u32>(s.stack.size() * 8);
            figures_.calls_bytes = static_cast<u32>(s.calls.size());
            figures_.game_bytes = static_cast<u32>(s.game.size());
        }
        return p;
    }
    Savestate* slot_for(s64 pass) override {
        Savestate* slot = ahead_.slot_for(pass);
        saving_ = slot != nullptr;
        at_ = emscripten_get_now();
        return slot;
    }
    const Savestate* going_back() override {
        const Savestate* back = ahead_.going_back();
        at_ = emscripten_get_now();
        return back;
    }
    void came_back(s64 pass) override {
        figures_.load_ms += emscripten_get_now() - at_;
        ++figures_.scans;
        ahead_.came_back(pass);
    }
    int ahead() const override { return ahead_.ahead(); }
    bool playing_ahead() const override { return ahead_.playing_ahead(); }
    bool shows(s64 pass) const override { return ahead_.shows(pass); }

private:
    RunAhead ahead_;
    StateFigures figures_;
    bool saving_ = false;
    double at_ = 0;
};

class WebBackend final : public Backend {
public:
    WebBackend(std::unique_ptr<ScriptFeed> script, s64 stop, int video_hz, int run_ahead, int sync_test)
        : script_(std::move(script)), stop_(stop), input_(latch), pacer_(video_hz),
          overlay_(front::HelpOptions{.touch = page_touch() != 0, .window_keys = false}) {
        if (run_ahead > 0) ahead_.emplace(run_ahead);
        if (sync_test > 0) sync_.emplace(sync_test);
    }

    void start() {
        // The help's keys work whatever plays the remotes.
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &WebBackend::on_key);
        if (script_) return;
        input_.start();
        emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &WebBackend::on_key);
        emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &WebBackend::on_blur);
        emscripten_set_visibilitychange_callback(this, true, &WebBackend::on_visibility);
    }

    // What can wait until the first picture is on the screen, so that it
    // comes sooner: the page's storage, read for the first start, and the
    // gamepads, whose listener has the browser start polling them. A pad
    // announces itself only when one of its buttons is pressed, which no
    // player does in the first frames.
    void settle() {
        settled_ = true;
        // The help opens by itself once, on the first start.
        // A touch screen's first help is its on-screen remote's.
        if (page_first_start()) {
            if (page_touch())
                overlay_.show_remote_help(true);
            else
                overlay_.show_help(true);
        }
        refresh_overlay();
        if (!script_) emscripten_set_gamepadconnected_callback(this, true, &WebBackend::on_gamepad);
    }

    // Running ahead and the sync test keep states, which the page keeps in
    // its game fiber (core/game_fiber.h).
    void video_init() override {
        if (!ahead_ && !sync_) return;
        if (!savestates_possible()) {
            page_refuse("this page cannot save states");
            halt(false);
        }
        if (ahead_)
            set_rewind(&*ahead_);
        else
            set_rewind(&*sync_);
    }
    // The canvas is black from the start: nothing to show yet.
    void display_open() override {}
    void display_attach(const u16* frame) override { frame_ = frame; }
    void present(const u16*) override {}
    Picture picture(s64) override { return Picture::OnRequest; }

    void poll_input() override {
        if (ahead_) {
            // Passes played ahead read nothing: the remotes stay as they are.
            if (ahead_->poll() == RunAhead::Poll::Ahead) return;
            // Back from them, their picture on show: the real pass's blank.
            if (wait_owed_) wait_for_blank();
        }
        if (sync_) {
            sync_->poll(pass_index(), [this] { feed(); });
            if (!sync_->failure().empty()) {
                page_refuse(("sync-test: " + sync_->failure()).c_str());
                halt(false);
            }
            return;
        }
        feed();
        hold_game();
    }

    void wait_vsync() override {
        const s64 pass = pass_index();
        if (ahead_ && ahead_->run_ahead().playing_ahead()) {
            // A pass played ahead takes no time; the last one's picture goes
            // up at its first wait, in the animation frame whose input it
            // was played with.
            if (ahead_->run_ahead().shows(pass) && pass != ahead_shown_) {
                ahead_shown_ = pass;
                show(frame_, pass);
            }
            return;
        }
        // Waits before the first scan carry no picture and no sound: on a
        // page they would only hold up the first picture. Passes played
        // again (the sync test) take no time and show nothing.
        if (pass < 0 || replaying()) return;
        // The picture of a pass is the frame as it stands at the pass's first
        // wait, as the headless console writes it; the screen shows it from
        // this blank on. Running ahead, the pictures shown are those of the
        // passes ahead, and a real pass's first wait is put off to the next
        // scan, after them.
        const bool closes_pass = pass != finished_pass_;
        const bool stops = closes_pass && stop_ >= 0 && pass >= stop_;
        if (closes_pass) {
            finished_pass_ = pass;
            if (!ahead_) show(frame_, pass);
        }
        if (wait_owed_) wait_for_blank();
        if (closes_pass && ahead_ && !stops)
            wait_owed_ = true;
        else
            wait_for_blank();
        if (closes_pass) {
            // The players menu looked for Wii Remote 2 in this pass and
            // found none: "1P VS 2P" is grey, and the hint says how.
            overlay_.hint(wpad_missed_probe(1) == pass);
            overlay_.tick(tick_);
            refresh_overlay();
        }
        if (stops) {
            // The picture left is the pass's own, as the headless program
            // writes it, whatever ran ahead.
            if (ahead_) show(frame_, pass);
            halt(false);
        }
    }

    void notice(NoticeKind kind, std::string_view text) override {
        overlay_.notice(kind, text, emscripten_get_now());
        refresh_overlay();
    }

    void toggle_help() {
        overlay_.toggle_help();
        refresh_overlay();
    }
    // The Help button: on a touch screen, the on-screen remote's help.
    void help_button() {
        if (page_touch())
            overlay_.show_remote_help(!overlay_.help_shown());
        else
            overlay_.toggle_help();
        refresh_overlay();
    }

    // What the page's keyboard prints on each key, by KeyboardEvent.code.
    void key_labels(std::string_view text) {
        std::map<front::Key, std::string> labels;
        while (!text.empty()) {
            const size_t end = std::min(text.find('\n'), text.size());
            const std::string_view line = text.substr(0, end);
            text.remove_prefix(std::min(end + 1, text.size()));
            const size_t space = line.find(' ');
            if (front::Key key; space != std::string_view::npos && layout_key(line.substr(0, space), key))
                labels[key] = std::string(line.substr(space + 1));
        }
        front::HelpOptions options{.touch = page_touch() != 0, .window_keys = false};
        options.label = [labels](front::Key key) {
            auto it = labels.find(key);
            if (it == labels.end() || it->second.size() != 1) return std::string();
            const char c = it->second[0];
            return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        };
        overlay_.set_options(options);
        refresh_overlay();
    }

    // The on-screen remotes; a script's run hears none of them. The finger
    // that puts the help away presses nothing, however it moves after.
    void finger(int id, int chan, u32 buttons) {
        if (script_ || halted_) return;
        if (help_finger_ == id) return;
        if (overlay_.help_shown()) {
            help_finger_ = id;
            toggle_help();
            return;
        }
        input_.finger(id, chan, buttons);
    }
    void lift(int id) {
        if (help_finger_ == id) help_finger_ = kNoFinger;
        input_.lift(id);
    }
    void touch_shown(int chan) {
        if (!script_ && !halted_) input_.touch_shown(chan);
    }
    u32 touch_held(int chan) const { return input_.touch_held(chan); }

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
    // The picture on show as the canvas took it; null before the first.
    const u8* shown() const { return shown_valid_ ? rgba_.get() : nullptr; }
    // The pass whose picture is on show, or -1 before the first: running
    // ahead, a pass ahead of the real ones.
    s64 shown_pass() const { return shown_pass_; }
    const StateFigures* state_figures() const { return ahead_ ? &ahead_->figures() : nullptr; }
    const SyncTest* sync_test() const { return sync_ ? &*sync_ : nullptr; }

private:
    void feed() {
        if (script_)
            script_->feed(pass_index());
        else if (gamepads_seen_)
            sample_gamepads();
    }

    // While the help is open the game waits inside its scan, a frame of the
    // page at a time: no pass runs, so the events log and a replay never
    // know. The pacer skips the time after, as after any stall. A script's
    // run is nobody's to hold, and passes played ahead read nothing.
    void hold_game() {
        while (overlay_.help_shown() && !script_ && !halted_) {
            tick_ = next_animation_frame();
            have_tick_ = true;
            overlay_.tick(tick_);
            refresh_overlay();
        }
    }

    // The wait for this blank's animation frame.
    void wait_for_blank() {
        wait_owed_ = false;
        pacer_.begin_wait();
        if (!have_tick_) {
            tick_ = next_animation_frame();
            have_tick_ = true;
        }
        while (!pacer_.may_go(tick_)) tick_ = next_animation_frame();
        // An animation frame has passed since the first picture went up:
        // it is on the screen.
        if (!settled_ && shown_valid_) settle();
    }

    // Hands the page the overlay's lines when they changed; an unchanged
    // overlay costs nothing.
    void refresh_overlay() {
        if (overlay_.version() == overlay_drawn_) return;
        overlay_drawn_ = overlay_.version();
        std::string text;
        for (const front::Overlay::Line& l : overlay_.lines()) {
            using Kind = front::Overlay::Kind;
            text += l.kind == Kind::Status || l.kind == Kind::Live ? 'S'
                    : l.kind == Kind::Hint                          ? 'H'
                    : l.kind == Kind::Message                       ? 'M'
                                                                    : '?';
            text += ' ';
            text += l.text;
            text += '\n';
        }
        page_overlay(text.c_str());
    }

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
        const u64 generation = paint_frame();
        shown_pass_ = pass;
        if (!frame) {
            static const std::vector<u16> black(kFramePixels, 0);
            frame = black.data();
        }
        // A menu that waits shows the same frame pass after pass: the kit's
        // generation says so without a look at it.
        if (shown_valid_ && generation == shown_generation_) return;
        shown_valid_ = true;
        shown_generation_ = generation;
        to_rgba(frame, rgba_.get());
        page_show(rgba_.get(), static_cast<int>(pass));
    }

    static EM_BOOL on_key(int type, const EmscriptenKeyboardEvent* e, void* self) {
        auto* b = static_cast<WebBackend*>(self);
        // With Ctrl, Alt or Meta the key belongs to the browser.
        if (e->ctrlKey || e->altKey || e->metaKey) return EM_FALSE;
        const bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
        // F1, and ? wherever the keyboard has it: the browser names the
        // character, whatever the layout.
        if (std::strcmp(e->key, "F1") == 0 || std::strcmp(e->key, "?") == 0) {
            if (down && !e->repeat) b->toggle_help();
            return EM_TRUE;
        }
        if (b->halted_ || b->script_) return EM_FALSE;
        // Any key of the remotes puts the help away, Esc first of all, and
        // goes no further: on the title Esc is B, which moves the cursor to
        // "Exit", and the next Enter would end the page. Releases go
        // through, so that a key held when the help opened lets go.
        if (front::Key key; down && b->overlay_.help_shown() && layout_key(e->code, key)) {
            if (!e->repeat) b->toggle_help();
            return EM_TRUE;
        }
        return b->input_.key(e->code, down) ? EM_TRUE : EM_FALSE;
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
    std::optional<TimedRunAhead> ahead_;  // run-ahead=N
    std::optional<SyncTest> sync_;        // sync-test=N
    s64 ahead_shown_ = -1;                // the last pass played ahead whose picture went up
    bool wait_owed_ = false;              // a real pass's wait, put off until the passes ahead are shown
    s64 shown_pass_ = -1;
    bool gamepads_seen_ = false;
    bool have_tick_ = false;
    double tick_ = 0;
    const u16* frame_ = nullptr;
    s64 finished_pass_ = -1;
    bool halted_ = false;
    bool shown_valid_ = false;
    u64 shown_generation_ = 0;
    // Every byte written before it is first shown: not cleared beforehand.
    std::unique_ptr<u8[]> rgba_{new u8[4 * kFramePixels]};
    bool settled_ = false;
    static constexpr int kNoFinger = std::numeric_limits<int>::min();  // -1 is a button clicked
    int help_finger_ = kNoFinger;  // the finger that put the help away, until it lifts
    front::Overlay overlay_;
    u64 overlay_drawn_ = 0;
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

// Where the session keeps the seat's ticket for this page's host.
static std::string seat_path;

extern "C" {

// The seat's ticket the session was given, "KEY\tHEX", for the page to keep
// in its storage under KEY; "" when it has none.
EMSCRIPTEN_KEEPALIVE const char* tarv_seat_ticket() {
    static std::string out;
    out.clear();
    if (seat_path.empty()) return out.c_str();
    if (std::optional<console::online::Ticket> t = console::online::load_ticket(seat_path)) {
        static const char* digits = "0123456789abcdef";
        out = seat_path + "\t";
        for (u8 b : *t) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out.c_str();
}

EMSCRIPTEN_KEEPALIVE int tarv_passes() { return static_cast<int>(console::core::pass_index() + 1); }
EMSCRIPTEN_KEEPALIVE int tarv_video() { return console::core::video_rate(); }
EMSCRIPTEN_KEEPALIVE int tarv_halted() { return active && active->halted() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const u8* tarv_shown() { return active ? active->shown() : nullptr; }
EMSCRIPTEN_KEEPALIVE int tarv_shown_pass() { return active ? static_cast<int>(active->shown_pass()) : -1; }

// The run-ahead's states, for the figures: scans, milliseconds saving and
// bringing back (summed), and the bytes of the last state's C stack, fiber
// and record of calls, game variables and console part; empty without
// run-ahead.
EMSCRIPTEN_KEEPALIVE const char* tarv_state_figures() {
    static char text[200];
    text[0] = 0;
    const console::web::StateFigures* f = active ? active->state_figures() : nullptr;
    if (f)
        std::snprintf(text, sizeof text, "%llu %.3f %.3f %u %u %u %u", static_cast<unsigned long long>(f->scans),
                      f->save_ms, f->load_ms, f->stack_bytes, f->calls_bytes, f->game_bytes, f->machine_bytes);
    return text;
}

// The sync test: passes checked, and the difference found ("" for none).
EMSCRIPTEN_KEEPALIVE int tarv_sync_checked() {
    const console::core::SyncTest* t = active ? active->sync_test() : nullptr;
    return t ? static_cast<int>(t->checked()) : -1;
}
EMSCRIPTEN_KEEPALIVE const char* tarv_sync_failure() {
    const console::core::SyncTest* t = active ? active->sync_test() : nullptr;
    return t ? t->failure().c_str() : "";
}

// What the keyboard prints on its keys, "CODE LABEL" a line
// (navigator.keyboard.getLayoutMap(), where the browser has it).
EMSCRIPTEN_KEEPALIVE void tarv_key_labels(const char* text) {
    if (active) active->key_labels(text);
}

// The help's button on the page.
EMSCRIPTEN_KEEPALIVE void tarv_help() {
    if (active) active->help_button();
}

// The on-screen remotes (page.js): a finger on remote chan presses these
// buttons, a finger leaves, a remote's pad appears, what a remote's
// fingers hold; and the D-pad's directions for a finger at (dx, dy) from
// its centre, in radii.
EMSCRIPTEN_KEEPALIVE void tarv_finger(int id, int chan, u32 buttons) {
    if (active) active->finger(id, chan, buttons);
}
EMSCRIPTEN_KEEPALIVE void tarv_lift(int id) {
    if (active) active->lift(id);
}
EMSCRIPTEN_KEEPALIVE void tarv_touch_shown(int chan) {
    if (active) active->touch_shown(chan);
}
EMSCRIPTEN_KEEPALIVE u32 tarv_touch_held(int chan) { return active ? active->touch_held(chan) : 0; }
EMSCRIPTEN_KEEPALIVE u32 tarv_dpad(double dx, double dy) { return console::front::dpad_buttons(dx, dy); }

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

// The session so far, ending where the page stands: a running session's
// recording gets the end line that the run's own end would write, at the
// pass on show, so that its replay stops on the picture the player saw when
// saving. A run the game ended has its own end line already.
EMSCRIPTEN_KEEPALIVE const char* tarv_replay() {
    static std::string text;
    text = file_text(console::web::kReplayPath);
    if (text.empty() || !console::core::state().recording.file.is_open()) return text.c_str();
    const s64 pass = active ? active->shown_pass() : -1;
    text += pass >= 0 ? console::script::recording_end(pass, false) : console::script::recording_end(0, true);
    return text.c_str();
}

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

namespace {

// A page opened at a host's link, to join or watch: the session's options,
// as --join or --watch would make them, and the channel it goes through.
struct PageOnline {
    console::core::Options opts;
    console::online::Invite invite;
    std::unique_ptr<console::web::ChannelTransport> channel;
    std::string channel_json;
    std::string error;
};

std::string take_page_text(int which) {
    char* t = console::web::page_online_text(which);
    std::string out = t ? t : "";
    if (t) {
        // The password's copy goes as soon as it is read.
        std::memset(t, 0, out.size());
        std::free(t);
    }
    return out;
}

// What the channel needs of the link, for page/channel.js. The fields are
// of the link's own characters (parse_invite checked them): no escaping.
std::string channel_json(const console::online::Invite& invite) {
    std::string json = "{\"addresses\":[";
    for (size_t i = 0; i < invite.addresses.size(); ++i) {
        const console::online::Address& a = invite.addresses[i];
        std::string text = a.text();
        std::string host = text.substr(0, text.rfind(':'));
        if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
        json += (i ? ",{" : "{") + std::string("\"host\":\"") + host + "\",\"port\":" + std::to_string(a.port()) + "}";
    }
    json += "],\"ufrag\":\"" + invite.ufrag + "\",\"pwd\":\"" + invite.pwd + "\",\"fingerprint\":\"" +
            invite.fingerprint + "\"}";
    return json;
}

std::optional<PageOnline> page_online(int hz) {
    using console::core::Options;
    char* link = console::web::page_online_text(0);
    if (!link) return std::nullopt;
    PageOnline o;
    const std::string text = link;
    std::free(link);
    std::string error;
    if (!console::online::parse_invite(text, o.invite, error)) {
        o.error = "the link: " + error;
        return o;
    }
    const std::string seat = take_page_text(1);
    o.opts.online = seat == "watch" ? Options::Online::Watch : Options::Online::Join;
    o.opts.password = take_page_text(2);
    o.opts.video_hz = hz;
    const console::online::Address& host = o.invite.addresses.front();
    o.opts.online_address = host.text().substr(0, host.text().rfind(':'));
    o.opts.online_port = host.port();
    o.channel = std::make_unique<console::web::ChannelTransport>(host);
    // The seat's ticket from an earlier run of this page at this host, put
    // where the session looks for it: a player whose page dropped out
    // takes the seat back.
    seat_path = console::online::ticket_path(o.opts.online_address, o.opts.online_port);
    if (char* hex = console::web::page_stored_ticket(seat_path.c_str())) {
        console::online::Ticket t{};
        const std::string text = hex;
        std::free(hex);
        bool good = text.size() == 2 * t.size();
        for (size_t i = 0; good && i < t.size(); ++i) {
            const std::string byte = text.substr(2 * i, 2);
            good = byte.find_first_not_of("0123456789abcdef") == std::string::npos;
            if (good) t[i] = static_cast<u8>(std::stoul(byte, nullptr, 16));
        }
        std::string reason;
        if (good && !console::online::save_ticket(seat_path, t, reason))
            std::fprintf(stderr, "tarv: the seat's ticket cannot be kept: %s\n", reason.c_str());
    }
    o.channel_json = channel_json(o.invite);
    return o;
}

}  // namespace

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
        const std::string script_name = name;
        std::free(name);
        u32 size = 0;
        const u8* bytes = page_script_bytes(&size);
        if (!bytes) {
            page_refuse(("input: '" + script_name + "' does not fit in the page's memory").c_str());
            return 1;
        }
        script = std::make_unique<ScriptFeed>();
        StartFailure failure;
        if (!script->open_text(script_name, std::string_view(reinterpret_cast<const char*>(bytes), size), failure)) {
            page_refuse(failure.message.c_str());
            return 2;
        }
        // A recording plays at the rate it was made at, as the headless
        // program plays it, unless the address says otherwise.
        if (hz == 0) hz = script->info().video_hz;
    }
    if (hz == 0) hz = 60;
    const double stop = page_stop();
    // The channel lasts as long as the page: the session holds it.
    static std::optional<PageOnline> joining = page_online(hz);
    if (joining && !joining->error.empty()) {
        page_refuse(joining->error.c_str());
        return 2;
    }
    // Online, the session's own rollback keeps the states: no run-ahead
    // of the page's own beside it.
    auto backend = std::make_unique<WebBackend>(std::move(script), static_cast<s64>(stop), hz,
                                                joining ? 0 : page_run_ahead(), joining ? 0 : page_sync_test());
    WebBackend* web = backend.get();
    std::unique_ptr<Backend> top = std::move(backend);
    if (joining) {
        StartFailure failure;
        top = online::make_online_backend(std::move(top), joining->opts,
                                          {joining->channel.get(), joining->invite.addresses.front(),
                                           joining->invite.host_key},
                                          failure);
        if (!top) {
            page_refuse(failure.message.c_str());
            return 1;
        }
        page_open_channel(joining->channel_json.c_str());
    }
    std::string error;
    if (!power_on(std::move(top), {hz, kEventsPath}, error)) {
        page_refuse(error.c_str());
        return 1;
    }
    // Where the recording cannot be written the page still plays; its Save
    // replay button then has nothing to give.
    if (!start_recording(kReplayPath, error)) std::fprintf(stderr, "tarv: %s\n", error.c_str());
    active = web;
    web->start();
    // In a fiber of its own, where its states are kept.
    return run_game(console_game_main);
}
