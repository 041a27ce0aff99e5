// The module player calls, and the mixing that the backends pull from.
//
// Two threads meet here: the game's, which makes the MODPlay_* calls, and the
// one that mixes (the desktop backend's sound callback; the game's own thread
// for the headless backend). The calls change the game's record and hand the
// mixer a copy of it under a short lock, bumping a generation counter; the
// mixer looks at the counter between blocks of kControlFrames frames and,
// when it moved, takes the copy under the same lock. The lock is never held
// while samples are mixed.
//
// Rollback plays passes again; a mixer on a thread of its own plays on in
// real time meanwhile and hears of none of their calls. Once they are
// through, what it plays is brought in line with what the game now has,
// changing only what differs (sound_reconcile).
#include "console/modplay.h"

#include "core/events.h"
#include "core/modplay.h"
#include "core/state.h"
#include "core/video.h"
#include "modplayer/player.h"

#include <algorithm>
#include <cstring>
#include <string>

static_assert(modplayer::kOutputRate == console::core::kAudioRate,
              "the engine mixes at the rate the backends play");

namespace {

// Frames mixed between two looks for new calls: 1.3 ms.
constexpr int kControlFrames = 64;
constexpr int kPalRate = 50;

console::core::Sound& sound() { return console::core::state().sound; }

// A backend that mixes out of the console's reach hears of every change to
// the record, after the lock is let go.
void told(const MODPlay& mod) {
    if (auto& backend = console::core::state().backend) backend->sound_changed(mod);
}

// Hands the mixer the game's record as it stands. Under the lock.
void hand_over() {
    console::core::Sound& s = sound();
    s.shared = s.active ? *s.active : MODPlay{};
    s.shared_started_at = s.started_at;
    s.generation.fetch_add(1, std::memory_order_release);
}

// After a call changed the game's record: the mixer hears of it, unless
// passes are being played again for a mixer that plays on by itself.
void changed() {
    if (sound().held) return;
    MODPlay record;
    {
        std::lock_guard<std::mutex> lock(sound().control_lock);
        hand_over();
        record = sound().shared;
    }
    told(record);
}

std::string module_name(const void* mem) {
    char name[modplayer::kSampleNameSize + 1];
    modplayer::first_sample_name(mem, name);
    std::string text(name);
    // Keep the log one line of text whatever the name holds.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return text;
}

void take_module(MODPlay* mod, const void* mem, u32 size) {
    mod->mod = mem;
    mod->size = size;
    mod->playing = 0;
    changed();
    console::core::log_event("mod-set", module_name(mem));
}

// On the mixing thread: catch up with the calls made since the last look.
void take_calls() {
    console::core::Sound& s = sound();
    if (s.generation.load(std::memory_order_acquire) == s.seen) return;
    MODPlay record{};
    {
        std::lock_guard<std::mutex> lock(s.control_lock);
        s.seen = s.generation.load(std::memory_order_relaxed);
        record = s.shared;
    }
    s.playing = false;
    if (record.playing == 0 || record.mod == nullptr) return;
    modplayer::Module module;
    if (record.size != 0) {
        if (modplayer::load_checked(module, record.mod, record.size) != nullptr) return;
    } else {
        modplayer::load_trusted(module, record.mod);
    }
    modplayer::start(s.player, module, record.pal_clock ? modplayer::Clock::pal : modplayer::Clock::ntsc);
    s.playing = true;
}

}  // namespace

s32 MODPlay_Init(MODPlay* mod) {
    std::memset(mod, 0, sizeof *mod);
    sound().active = mod;
    changed();
    return 0;
}

s32 MODPlay_SetMOD(MODPlay* mod, const void* mem) {
    take_module(mod, mem, 0);
    return 0;
}

s32 MODPlay_SetMODChecked(MODPlay* mod, const void* mem, u32 size, const char** reason) {
    modplayer::Module module;
    const char* why = modplayer::load_checked(module, mem, size);
    if (why != nullptr) {
        if (reason != nullptr) *reason = why;
        return -1;
    }
    take_module(mod, mem, size);
    return 0;
}

s32 MODPlay_Start(MODPlay* mod) {
    s32 result = -1;
    if (mod->mod != nullptr && mod->playing == 0) {
        mod->playing = 1;
        mod->pal_clock = console::core::video_rate() == kPalRate;
        sound().started_at = console::core::pass_index();
        changed();
        result = 0;
    }
    console::core::log_event("mod-start", std::to_string(result));
    return result;
}

s32 MODPlay_Stop(MODPlay* mod) {
    s32 result = -1;
    if (mod->playing != 0) {
        mod->playing = 0;
        changed();
        result = 0;
    }
    console::core::log_event("mod-stop", std::to_string(result));
    return result;
}

namespace console::core {

void reset_sound() {
    // Only the control half: a mixing thread that is already running drops
    // what it plays at its next look, as after any call.
    Sound& s = sound();
    std::lock_guard<std::mutex> lock(s.control_lock);
    s.active = nullptr;
    s.started_at = -1;
    s.held = false;
    hand_over();
}

void publish_sound() {
    std::lock_guard<std::mutex> lock(sound().control_lock);
    hand_over();
}

void sound_hold() {
    Sound& s = sound();
    // A mixer on the game's thread is brought back and played again with
    // the state: it hears everything.
    if (!s.mixer_on_game_thread) s.held = true;
}

void sound_reconcile(s64 replayed_from) {
    Sound& s = sound();
    if (!s.held) return;
    s.held = false;
    const MODPlay game = s.active ? *s.active : MODPlay{};
    MODPlay want = game;
    const s64 started = s.started_at;
    bool restart = false, stop = false;
    {
        std::lock_guard<std::mutex> lock(s.control_lock);
        const MODPlay& heard = s.shared;
        const s64 heard_at = s.shared_started_at;
        const bool same_sound = heard.playing && game.playing && heard.mod == game.mod;
        if (game.playing && started < replayed_from && !(same_sound && heard_at == started)) {
            // What should sound now began before the passes played again,
            // and the mixer plays something else: brought back in the
            // middle it would be a second start, so there is silence.
            want.playing = 0;
        }
        if (want.playing) {
            // The same effect started in the passes played again, at the
            // same pass or a few passes off, is the one the mixer plays: it
            // is not started twice.
            restart = !(same_sound && (heard_at == started || (heard_at >= replayed_from && started >= replayed_from)));
        } else {
            stop = heard.playing != 0;
        }
        // Otherwise the mixer keeps playing what it plays: the record it
        // would take is the game's all the same.
        s.shared = want;
        s.shared_started_at = started;
        if (restart || stop) s.generation.fetch_add(1, std::memory_order_release);
    }
    if (restart || stop) told(want);
}

void audio_mix(s16* out, int frames) {
    Sound& s = sound();
    while (frames > 0) {
        take_calls();
        int n = std::min(frames, kControlFrames);
        if (s.playing)
            modplayer::render(s.player, out, static_cast<std::uint32_t>(n));
        else
            std::memset(out, 0, sizeof(s16) * 2 * n);
        out += 2 * n;
        frames -= n;
    }
}

}  // namespace console::core
