// The module player engine for the page's sound worklet: the same engine
// sources, built on their own into a WebAssembly module with no imports.
// The worklet writes a module's bytes into module_bytes(), says what the
// game's record says, and pulls blocks of samples.
#include "modplayer/player.h"

#include <cstdint>

namespace {

// The game's modules are a few kilobytes; room to spare.
constexpr std::uint32_t kMaxModule = 1 << 18;
constexpr std::uint32_t kMaxBlock = 1024;

alignas(4) std::uint8_t module_store[kMaxModule];
std::int16_t block[2 * kMaxBlock];
modplayer::Player player;
modplayer::Module module;
bool playing = false;

}  // namespace

extern "C" {

__attribute__((export_name("module_bytes"))) std::uint8_t* module_bytes() { return module_store; }
__attribute__((export_name("module_room"))) std::uint32_t module_room() { return kMaxModule; }
__attribute__((export_name("samples"))) std::int16_t* samples() { return block; }

// The record's state: the module in module_bytes() (size 0: none), whether
// it came trusted (the game's own, taken as its header says, as the console
// takes it) or checked, playing or not, and the clock. Play starts from the
// top, as the console's mixer does whenever the record changes.
__attribute__((export_name("set_state"))) void set_state(std::uint32_t size, int trusted, int play, int pal) {
    playing = false;
    if (!play || size == 0 || size > kMaxModule) return;
    if (trusted)
        modplayer::load_trusted(module, module_store);
    else if (modplayer::load_checked(module, module_store, size) != nullptr)
        return;
    modplayer::start(player, module, pal ? modplayer::Clock::pal : modplayer::Clock::ntsc);
    playing = true;
}

// Mixes the next `frames` (at most 1024) stereo frames into samples(); false
// (and nothing written) when nothing plays.
__attribute__((export_name("render"))) int render(std::uint32_t frames) {
    if (!playing || frames > kMaxBlock) return 0;
    modplayer::render(player, block, frames);
    return 1;
}

}  // extern "C"
