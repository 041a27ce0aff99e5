// The page's game in a fiber of its own, so that states can be saved there.
//
// In WebAssembly the calls under way are not in memory: a state cannot copy
// them off a stack as the native program does. The page's program runs the
// game in an emscripten fiber instead, on a C stack and a record of calls
// that are ours, at fixed addresses. Each switch out of the fiber unwinds the
// game's calls into that record (Asyncify), and the switch back in rebuilds
// them from it. So at a scan the game switches to the host, which copies the
// fiber, the used part of its C stack and of its record into the state, and
// switches back; bringing a state back is copying the three into place and
// switching in, where the game goes on from the scan it was saved at.
//
// The game also sleeps in the fiber (the page's wait for an animation
// frame); only the saving and the bringing back go through the host.
#pragma once

#if defined(__EMSCRIPTEN__)

#include "core/savestate.h"

namespace console::core {

// Runs game_main in the fiber; returns only if it does.
int run_game_fiber(int (*game_main)());

// True while the game runs in the fiber.
bool game_fiber_running();

// Saves the game's place into s: false after saving, true when
// load_fiber_place() brought the game back here.
bool save_fiber_place(Savestate& s);
[[noreturn]] void load_fiber_place(const Savestate& s);

}  // namespace console::core

#endif
