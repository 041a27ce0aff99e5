// The module player calls, and the mixing that the backends pull from.
//
// Two threads meet here: the game's, which makes the MODPlay_* calls, and the
// one that mixes (the desktop backend's sound callback; the game's own thread
// for the headless backend). The calls change the record under a short lock
// and bump a generation counter; the mixer looks at the counter between
// blocks of kControlFrames frames and, when it moved, copies the record under
// the same lock. The lock is never held while samples are mixed.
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

// Under control_lock.
void changed() {
    if (!sound().frozen) sound().generation.fetch_add(1, std::memory_order_release);
}

// A backend that mixes out of the console's reach hears of every change to
// the record, after the lock is let go.
void told(const MODPlay* mod) {
    if (sound().frozen) return;
    if (auto& backend = console::core::state().backend) backend->sound_changed(*mod);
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
    {
        std::lock_guard<std::mutex> lock(sound().control_lock);
        mod->mod = mem;
        mod->size = size;
        mod->playing = 0;
        changed();
    }
    console::core::log_event("mod-set", module_name(mem));
    told(mod);
}

// On the mixing thread: catch up with the calls made since the last look.
void take_calls() {
    console::core::Sound& s = sound();
    if (s.generation.load(std::memory_order_acquire) == s.seen) return;
    MODPlay record{};
    {
        std::lock_guard<std::mutex> lock(s.control_lock);
        s.seen = s.generation.load(std::memory_order_relaxed);
        if (s.frozen) record = s.frozen_record;
        else if (s.active != nullptr) record = *s.active;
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
    std::lock_guard<std::mutex> lock(sound().control_lock);
    std::memset(mod, 0, sizeof *mod);
    sound().active = mod;
    changed();
    told(mod);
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
    {
        std::lock_guard<std::mutex> lock(sound().control_lock);
        if (mod->mod != nullptr && mod->playing == 0) {
            mod->playing = 1;
            mod->pal_clock = console::core::video_rate() == kPalRate;
            changed();
            result = 0;
        }
    }
    console::core::log_event("mod-start", std::to_string(result));
    if (result == 0) told(mod);
    return result;
}

s32 MODPlay_Stop(MODPlay* mod) {
    s32 result = -1;
    {
        std::lock_guard<std::mutex> lock(sound().control_lock);
        if (mod->playing != 0) {
            mod->playing = 0;
            changed();
            result = 0;
        }
    }
    console::core::log_event("mod-stop", std::to_string(result));
    if (result == 0) told(mod);
    return result;
}

namespace console::core {

void reset_sound() {
    // Only the control half: a mixing thread that is already running drops
    // what it plays at its next look, as after any call.
    std::lock_guard<std::mutex> lock(sound().control_lock);
    sound().active = nullptr;
    changed();
}

void freeze_sound() {
    Sound& s = sound();
    std::lock_guard<std::mutex> lock(s.control_lock);
    s.frozen_record = s.active ? *s.active : MODPlay{};
    s.frozen = true;
}

void thaw_sound() {
    Sound& s = sound();
    std::lock_guard<std::mutex> lock(s.control_lock);
    s.frozen = false;
    const MODPlay now = s.active ? *s.active : MODPlay{};
    const MODPlay& was = s.frozen_record;
    // A record not put back as it stood is taken afresh, as after a call.
    if (now.mod != was.mod || now.size != was.size || now.playing != was.playing || now.pal_clock != was.pal_clock)
        changed();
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
