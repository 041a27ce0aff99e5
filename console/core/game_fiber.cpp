#include "core/game_fiber.h"

#include <emscripten/fiber.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace console::core {

namespace {

// The game's C stack: its frames at a scan take a few hundred bytes, the
// page's callbacks run below them while it sleeps, and the game's own
// buffers on the stack need room.
constexpr std::size_t kStackSize = 1 << 20;
// The record of the game's calls: a few hundred bytes at a scan.
constexpr std::size_t kCallsSize = 64 << 10;
// The host's record: run() alone.
constexpr std::size_t kHostCallsSize = 4096;

alignas(16) unsigned char game_stack[kStackSize];
alignas(16) unsigned char game_calls[kCallsSize];
alignas(16) unsigned char host_calls[kHostCallsSize];
emscripten_fiber_t host;
emscripten_fiber_t game;

enum class Ask { Save, Load, Ended };
Ask asked = Ask::Ended;
Savestate* saving = nullptr;
const Savestate* loading = nullptr;
bool came_back = false;
bool in_fiber = false;
int (*game_main_fn)() = nullptr;
int game_status = 0;

void to_host(Ask ask) {
    asked = ask;
    emscripten_fiber_swap(&game, &host);
}

// Called through emscripten's dynCall_vi, which is therefore in the
// ASYNCIFY_ADD list of the page's program, as this function is.
void fiber_entry(void*) {
    game_status = game_main_fn();
    to_host(Ask::Ended);
}

const unsigned char* calls_end() { return static_cast<const unsigned char*>(game.asyncify_data.stack_ptr); }

// The game is switched out: its place is the fiber, the C stack from its
// pointer up, and the record of calls up to its end.
void keep(Savestate& st) {
    const auto* sp = static_cast<const unsigned char*>(game.stack_ptr);
    const std::size_t stack_bytes = static_cast<std::size_t>(game_stack + kStackSize - sp);
    st.stack.resize((stack_bytes + 7) / 8);
    st.stack_at = sp;
    std::memcpy(st.stack.data(), sp, stack_bytes);
    const std::size_t calls = static_cast<std::size_t>(calls_end() - game_calls);
    st.calls.resize(sizeof game + calls);
    std::memcpy(st.calls.data(), &game, sizeof game);
    std::memcpy(st.calls.data() + sizeof game, game_calls, calls);
}

void put_back(const Savestate& st) {
    std::memcpy(&game, st.calls.data(), sizeof game);
    std::memcpy(game_calls, st.calls.data() + sizeof game, st.calls.size() - sizeof game);
    const auto* sp = static_cast<const unsigned char*>(st.stack_at);
    std::memcpy(const_cast<unsigned char*>(sp), st.stack.data(),
                static_cast<std::size_t>(game_stack + kStackSize - sp));
}

}  // namespace

int run_game_fiber(int (*game_main)()) {
    game_main_fn = game_main;
    emscripten_fiber_init_from_current_context(&host, host_calls, sizeof host_calls);
    emscripten_fiber_init(&game, fiber_entry, nullptr, game_stack, sizeof game_stack, game_calls, sizeof game_calls);
    in_fiber = true;
    for (;;) {
        emscripten_fiber_swap(&host, &game);
        switch (asked) {
        case Ask::Save: keep(*saving); break;
        case Ask::Load:
            put_back(*loading);
            came_back = true;
            break;
        case Ask::Ended: in_fiber = false; return game_status;
        }
    }
}

bool game_fiber_running() { return in_fiber; }

bool save_fiber_place(Savestate& st) {
    saving = &st;
    came_back = false;
    to_host(Ask::Save);
    // Here too after load_fiber_place(): the game's frames are those of the save.
    const bool back = came_back;
    came_back = false;
    return back;
}

void load_fiber_place(const Savestate& st) {
    loading = &st;
    to_host(Ask::Load);
    // The host never switches back to this place.
    std::abort();
}

}  // namespace console::core
