// The module player calls, and the mixing that the backends pull from.
//
// Two threads meet here: the game's, which makes the MODPlay_* calls, and the
// one that mixes (the desktop backend's sound callback; the game's own thread
// for the headless backend). The calls change the record under a short lock
// and bump a generation counter; the mixer looks at the counter between
// blocks of kControlFrames frames and, when it moved, copies the record under
// the same lock. The lock is never held while samples are mixed.
#include "console/modplay.h"

#include "modplayer/player.h"
#include "console/services.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

static_assert(modplayer::kOutputRate == console::kAudioRate,
              "the engine mixes at the rate the backends play");

namespace {

// Frames mixed between two looks for new calls: 1.3 ms.
constexpr int kControlFrames = 64;
constexpr int kPalRate = 50;

std::mutex control_lock;
MODPlay* active = nullptr;                 // guarded by control_lock
std::atomic<std::uint64_t> generation{0};  // bumped under control_lock by every change

// The mixing thread's own state.
struct Mixer {
    modplayer::Player player;
    std::uint64_t seen = 0;
    bool playing = false;
};
Mixer mixer;

void changed() { generation.fetch_add(1, std::memory_order_release); }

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
        std::lock_guard<std::mutex> lock(control_lock);
        mod->mod = mem;
        mod->size = size;
        mod->playing = 0;
        changed();
    }
    console::log_event("mod-set", module_name(mem));
}

// On the mixing thread: catch up with the calls made since the last look.
void take_calls() {
    if (generation.load(std::memory_order_acquire) == mixer.seen) return;
    MODPlay state{};
    {
        std::lock_guard<std::mutex> lock(control_lock);
        mixer.seen = generation.load(std::memory_order_relaxed);
        if (active != nullptr) state = *active;
    }
    mixer.playing = false;
    if (state.playing == 0 || state.mod == nullptr) return;
    modplayer::Module module;
    if (state.size != 0) {
        if (modplayer::load_checked(module, state.mod, state.size) != nullptr) return;
    } else {
        modplayer::load_trusted(module, state.mod);
    }
    modplayer::start(mixer.player, module, state.pal_clock ? modplayer::Clock::pal : modplayer::Clock::ntsc);
    mixer.playing = true;
}

}  // namespace

s32 MODPlay_Init(MODPlay* mod) {
    std::lock_guard<std::mutex> lock(control_lock);
    std::memset(mod, 0, sizeof *mod);
    active = mod;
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
    {
        std::lock_guard<std::mutex> lock(control_lock);
        if (mod->mod != nullptr && mod->playing == 0) {
            mod->playing = 1;
            mod->pal_clock = console::video_rate() == kPalRate;
            changed();
            result = 0;
        }
    }
    console::log_event("mod-start", std::to_string(result));
    return result;
}

s32 MODPlay_Stop(MODPlay* mod) {
    s32 result = -1;
    {
        std::lock_guard<std::mutex> lock(control_lock);
        if (mod->playing != 0) {
            mod->playing = 0;
            changed();
            result = 0;
        }
    }
    console::log_event("mod-stop", std::to_string(result));
    return result;
}

namespace console {

void audio_mix(s16* out, int frames) {
    while (frames > 0) {
        take_calls();
        int n = std::min(frames, kControlFrames);
        if (mixer.playing)
            modplayer::render(mixer.player, out, static_cast<std::uint32_t>(n));
        else
            std::memset(out, 0, sizeof(s16) * 2 * n);
        out += 2 * n;
        frames -= n;
    }
}

}  // namespace console
