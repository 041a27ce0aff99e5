// The page's game fiber keeps the game's place, on its own and under node:
// frames hold values on the C stack (arrays whose address is taken) and in
// WebAssembly locals (the record of calls); a state saved deep in them and
// brought back three passes later must find both as they were, and the game
// must go on from there.
#include "core/game_fiber.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace console::core;

Savestate kept;
bool went_back = false;
int faults = 0;
std::string trail;  // the passes finished, in order; not part of a state

constexpr int kDepth = 4;
constexpr int kSavedAt = 3;
constexpr int kBackAt = 6;

// Out of the optimiser's sight: the array stays on the C stack.
__attribute__((noinline)) void fill(volatile int* a, int n, int v) {
    for (int i = 0; i < n; ++i) a[i] = v + i;
}

__attribute__((noinline)) int frames(int depth, int pass) {
    volatile int on_stack[16];
    fill(on_stack, 16, depth * 100 + pass);
    const int local = depth * 7 + pass;
    int below = 0;
    if (depth > 0) {
        below = frames(depth - 1, pass);
    } else {
        // The scan, where states are saved and brought back.
        if (pass == kSavedAt && save_fiber_place(kept)) std::printf("back at pass %d\n", pass);
        if (pass == kBackAt && !went_back) {
            went_back = true;
            load_fiber_place(kept);
        }
    }
    for (int i = 0; i < 16; ++i)
        if (on_stack[i] != depth * 100 + pass + i) {
            std::printf("pass %d, depth %d: the C stack holds %d, not %d\n", pass, depth, on_stack[i],
                        depth * 100 + pass + i);
            ++faults;
            break;
        }
    if (local != depth * 7 + pass) ++faults;
    return below + local;
}

int game() {
    for (int pass = 0; pass < 10; ++pass) {
        if (frames(kDepth, pass) != (kDepth + 1) * pass + 7 * kDepth * (kDepth + 1) / 2) ++faults;
        trail += std::to_string(pass) + " ";
    }
    return 0;
}

}  // namespace

int main() {
    run_game_fiber(game);
    const std::string want = "0 1 2 3 4 5 3 4 5 6 7 8 9 ";
    if (trail != want) {
        std::printf("passes finished: %s; want %s\n", trail.c_str(), want.c_str());
        ++faults;
    }
    if (kept.stack.empty()) {
        std::printf("the state holds no C stack\n");
        ++faults;
    }
    std::printf("%s: state of %zu bytes of C stack and %zu of fiber and calls\n", faults ? "FAILED" : "ok",
                kept.stack.size() * 8, kept.calls.size());
    // main has long seemed to return (when the fiber first ran): the
    // status goes out through exit.
    std::exit(faults ? 1 : 0);
}
