// Savestates: saving and bringing back the whole machine at a scan.
#include "core/savestate.h"

#include "console/modplay.h"
#include "core/game_fiber.h"
#include "core/modplay.h"
#include "core/state.h"
#include "core/video.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define TARV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARV_ASAN 1
#endif
#endif

#if defined(TARV_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include <alloca.h>

// The game's saved variables (console/saved.h): the linker names the bounds
// of a section whose name is a C identifier. Weak, for programs without the
// game (tests of the console alone).
#if defined(_WIN32)
// Windows' linker names no section's bounds: the console marks them itself
// (core/saved_bounds_windows.cpp).
extern "C" {
extern unsigned char __start_tarv_saved[];
extern unsigned char __stop_tarv_saved[];
}
// Windows' longjmp unwinds the frames between it and setjmp's, by their
// records of unwinding, to the frame setjmp was called in, which is not
// on the stack until the image is back. The compiler's own pair restores
// only the frame, the stack pointer and the place, and takes every other
// register as lost at the return from setjmp, which is all a state needs.
#define TARV_SETJMP(place) __builtin_setjmp(reinterpret_cast<void**>(&(place)))
#define TARV_LONGJMP(place) __builtin_longjmp(reinterpret_cast<void**>(&(place)), 1)
#else
extern "C" {
extern unsigned char __start_tarv_saved[] __attribute__((weak));
extern unsigned char __stop_tarv_saved[] __attribute__((weak));
}
#define TARV_SETJMP(place) setjmp(place)
#define TARV_LONGJMP(place) std::longjmp(place, 1)
#endif

namespace console::core {

namespace {

// Just above the game's frames: run_game's own frame.
const unsigned char* stack_top = nullptr;
bool replay_on = false;

#if !defined(__EMSCRIPTEN__)
// Room below a state's image for the frames that copy it into place.
constexpr std::size_t kCopyRoom = 4096;

// Processors whose stack pointer this file can read; the page's
// WebAssembly keeps its states in its game fiber instead.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr bool kStackReadable = true;
#else
constexpr bool kStackReadable = false;
#endif

inline const unsigned char* stack_pointer() {
    const unsigned char* sp = nullptr;
#if defined(__x86_64__)
    asm volatile("mov %%rsp, %0" : "=r"(sp));
#elif defined(__aarch64__)
    asm volatile("mov %0, sp" : "=r"(sp));
#endif
    return sp;
}
#endif

// The game's stack holds redzones that AddressSanitizer watches; the image
// is copied past its checks, a word at a time.
#if defined(TARV_ASAN)
__attribute__((no_sanitize_address, noinline)) void copy_words(volatile u64* to, const volatile u64* from,
                                                                  std::size_t words) {
    for (std::size_t i = 0; i < words; ++i) to[i] = from[i];
}
#else
inline void copy_words(u64* to, const u64* from, std::size_t words) { std::memcpy(to, from, words * 8); }
#endif

void save_machine(MachineState& m) {
    State& s = state();
    m.pass = s.video.pass;
    for (std::size_t i = 0; i < m.remotes.size(); ++i) m.remotes[i] = s.wpad.remotes[i];
    m.idle_timeout_seconds = s.wpad.idle_timeout_seconds;
    Sound& snd = s.sound;
    m.mixer_saved = snd.mixer_on_game_thread;
    // What the mixer has taken is the mixing thread's to know: kept only
    // when that thread is this one. A mixer elsewhere goes on by its own
    // clock, and a state neither holds nor compares where it stands.
    m.sound_call_pending = false;
    if (m.mixer_saved) {
        m.sound_call_pending = snd.generation.load(std::memory_order_acquire) != snd.seen;
        m.player = snd.player;
        m.mixer_playing = snd.playing;
    }
    m.sound_started_at = snd.started_at;
    m.record_shadow = s.recording.shadow;
    m.record_last_scan = s.recording.last_scan;
}

void load_machine(const MachineState& m) {
    State& s = state();
    s.video.pass = m.pass;
    for (std::size_t i = 0; i < m.remotes.size(); ++i) s.wpad.remotes[i] = m.remotes[i];
    s.wpad.idle_timeout_seconds = m.idle_timeout_seconds;
    s.recording.shadow = m.record_shadow;
    s.recording.last_scan = m.record_last_scan;
    Sound& snd = s.sound;
    snd.started_at = m.sound_started_at;
    if (m.mixer_saved && snd.mixer_on_game_thread) {
        snd.player = m.player;
        snd.playing = m.mixer_playing;
        // The mixer's copy of the record is the game's as it came back (it
        // was handed over at every call); a call not taken then is taken at
        // the next mix, as it was.
        std::lock_guard<std::mutex> lock(snd.control_lock);
        snd.shared = snd.active ? *snd.active : MODPlay{};
        snd.shared_started_at = snd.started_at;
        const u64 now = snd.generation.load(std::memory_order_acquire);
        snd.seen = m.sound_call_pending ? now - 1 : now;
    } else if (!snd.held) {
        // A mixer on another thread plays on in real time; the record as
        // the game now has it is taken afresh. (Held, it hears nothing of
        // the passes played again or ahead; they settle it afterwards.)
        publish_sound();
    }
}

void copy_game(Savestate& st) {
    const std::size_t size = static_cast<std::size_t>(__stop_tarv_saved - __start_tarv_saved);
    st.game.resize(size);
    if (size) std::memcpy(st.game.data(), __start_tarv_saved, size);
    save_machine(st.machine);
}

[[maybe_unused]] __attribute__((noinline)) void copy_image(const unsigned char* sp, Savestate& st) {
    const std::uintptr_t low = reinterpret_cast<std::uintptr_t>(sp) & ~std::uintptr_t{7};
    const std::size_t words = (reinterpret_cast<std::uintptr_t>(stack_top) - low + 7) / 8;
    st.stack.resize(words);
    st.stack_at = reinterpret_cast<const void*>(low);
    copy_words(st.stack.data(), reinterpret_cast<const u64*>(low), words);
    copy_game(st);
}

#if !defined(__EMSCRIPTEN__)
[[noreturn]] __attribute__((noinline)) void put_back(const Savestate& st) {
    u64* to = static_cast<u64*>(const_cast<void*>(st.stack_at));
#if defined(TARV_ASAN)
    // The frames there now are not those of the image: their redzones go.
    __asan_unpoison_memory_region(to, st.stack.size() * 8);
#endif
    copy_words(to, st.stack.data(), st.stack.size());
    if (!st.game.empty()) std::memcpy(__start_tarv_saved, st.game.data(), st.game.size());
    load_machine(st.machine);
    TARV_LONGJMP(const_cast<Savestate&>(st).place);
}
#endif

// FNV-1a, 64 bits.
struct Hasher {
    u64 h = 0xcbf29ce484222325ULL;
    void bytes(const void* data, std::size_t size) {
        const u8* p = static_cast<const u8*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
    }
    template <class T>
    void value(const T& v) {
        bytes(&v, sizeof v);
    }
    // A module by its header (title, samples, order list and tag: the
    // first 1084 bytes of a module), the same in every build of the game
    // wherever its bytes lie, as the Windows build and this one compare
    // their states when they play together.
    void module(const void* mod, u32 size) {
        constexpr u32 kHeader = 1084;
        if (!mod) return value<u64>(0);
        bytes(mod, size != 0 && size < kHeader ? size : kHeader);
    }
    // An address as its distance from this program's code, the same on
    // every machine that runs the same program.
    void address(const void* p) {
        const std::uintptr_t anchor = reinterpret_cast<std::uintptr_t>(&state_digest);
        value<u64>(p ? static_cast<u64>(reinterpret_cast<std::uintptr_t>(p) - anchor) : 0);
    }
};

}  // namespace

int run_game(int (*game_main)()) {
#if defined(__EMSCRIPTEN__)
    return run_game_fiber(game_main);
#else
    if (kStackReadable) stack_top = static_cast<const unsigned char*>(__builtin_frame_address(0));
    const int status = game_main();
    stack_top = nullptr;
    return status;
#endif
}

bool savestates_possible() {
#if defined(__EMSCRIPTEN__)
    return game_fiber_running();
#else
    return stack_top != nullptr;
#endif
}

void set_rewind(Rewind* rewind) { state().rewind = rewind; }

bool replaying() { return replay_on; }
void set_replaying(bool on) { replay_on = on; }

__attribute__((noinline)) bool save_state(Savestate& st) {
#if defined(__EMSCRIPTEN__)
    if (!game_fiber_running()) return false;
    if (save_fiber_place(st)) return true;
    copy_game(st);
#else
    if (TARV_SETJMP(st.place) != 0) return true;
    copy_image(stack_pointer(), st);
#endif
    return false;
}

__attribute__((noinline)) void load_state(const Savestate& st) {
#if defined(__EMSCRIPTEN__)
    if (!st.game.empty()) std::memcpy(__start_tarv_saved, st.game.data(), st.game.size());
    load_machine(st.machine);
    load_fiber_place(st);
#else
    // This frame may lie where the image goes: first go below it.
    const unsigned char* sp = stack_pointer();
    const unsigned char* floor = static_cast<const unsigned char*>(st.stack_at) - kCopyRoom;
    const std::size_t below = sp > floor ? static_cast<std::size_t>(sp - floor) : 0;
    volatile unsigned char* room = static_cast<unsigned char*>(alloca(below + 16));
    room[0] = 0;
    put_back(st);
#endif
}

void scan_point() {
    Rewind* rewind = state().rewind;
    if (!rewind || !savestates_possible()) return;
    Savestate* slot = rewind->slot_for(state().video.pass);
    if (slot && save_state(*slot)) state().rewind->came_back(state().video.pass);
}

void after_poll() {
    Rewind* rewind = state().rewind;
    if (!rewind) return;
    if (const Savestate* back = rewind->going_back()) load_state(*back);
}

std::vector<u8> game_variables() {
    return std::vector<u8>(__start_tarv_saved, __stop_tarv_saved);
}

u64 StateDigest::shared_game() const {
    Hasher h;
    h.value(game);
    h.value(clock);
    h.value(remotes);
    return h.h;
}

u64 StateDigest::all() const {
    Hasher h;
    h.value(game);
    h.value(clock);
    h.value(remotes);
    h.value(sound);
    return h.h;
}

std::string StateDigest::differs_from(const StateDigest& o) const {
    std::string parts;
    auto add = [&](bool differ, const char* name) {
        if (!differ) return;
        if (!parts.empty()) parts += ", ";
        parts += name;
    };
    add(game != o.game, "the game's variables");
    add(clock != o.clock, "the pass count");
    add(remotes != o.remotes, "the remotes' latch");
    add(sound != o.sound, "the module player");
    return parts;
}

StateDigest digest_now() {
    Savestate st;
    st.game = game_variables();
    save_machine(st.machine);
    return state_digest(st);
}

StateDigest state_digest(const Savestate& st) {
    StateDigest d;
    const MachineState& m = st.machine;
    {
        // The module player's record among the game's variables holds an
        // address: hashed as its distance from the program's code.
        Hasher h;
        const MODPlay* active = state().sound.active;
        const u8* base = __start_tarv_saved;
        const std::size_t size = st.game.size();
        std::size_t at = size;
        if (active && base && reinterpret_cast<const u8*>(active) >= base &&
            reinterpret_cast<const u8*>(active) + sizeof(MODPlay) <= base + size)
            at = static_cast<std::size_t>(reinterpret_cast<const u8*>(active) - base);
        // The game's variables without the zeros after the last one that
        // is not: the section's end is padded to its alignment, which is
        // not the same on every system (Windows pads more). Within one
        // program the size is fixed, so no two states hash as one for it.
        std::size_t used = size;
        while (used > 0 && st.game[used - 1] == 0) --used;
        if (at == size) {
            h.bytes(st.game.data(), used);
        } else {
            used = std::max(used, at + sizeof(MODPlay));
            MODPlay record;
            std::memcpy(&record, st.game.data() + at, sizeof record);
            h.bytes(st.game.data(), at);
            h.module(record.mod, record.size);
            h.value(record.size);
            h.value(record.playing);
            h.value(record.pal_clock);
            h.bytes(st.game.data() + at + sizeof record, used - at - sizeof record);
        }
        d.game = h.h;
    }
    {
        Hasher h;
        h.value(m.pass);
        d.clock = h.h;
    }
    {
        Hasher h;
        for (const Remote& r : m.remotes) {
            h.value(r.connected);
            h.value(r.state);
            h.value(r.held);
            h.value(r.down);
            h.value(r.last_activity);
            h.value(r.queue.size());
            for (const RemoteInput& item : r.queue) {
                h.value(static_cast<int>(item.kind));
                h.value(item.buttons);
            }
        }
        h.value(m.idle_timeout_seconds);
        d.remotes = h.h;
    }
    {
        Hasher h;
        h.value(m.sound_call_pending);
        if (m.mixer_saved) {
            const modplayer::Player& p = m.player;
            h.value(m.mixer_playing);
            h.address(p.module.samples[0].data);
            for (const modplayer::Channel& c : p.channels) {
                h.value(c.note);
                h.value(c.command);
                h.address(c.start);
                h.value(c.length);
                h.value(c.period);
                h.value(c.volume);
            }
            for (const modplayer::Voice& v : p.voices) {
                h.address(v.block);
                h.value(v.block_length);
                h.address(v.loop);
                h.value(v.loop_length);
                h.value(v.position);
                h.value(v.period);
                h.value(v.volume);
                h.value(v.sounding);
            }
            h.value(p.clock);
            h.value(p.order);
            h.value(p.row);
            h.value(p.speed);
            h.value(p.tempo);
            h.value(p.tick_in_row);
            h.value(p.tick_frames_left);
            h.value(p.tick_remainder);
            h.value(p.frames_played);
        }
        d.sound = h.h;
    }
    return d;
}

}  // namespace console::core
