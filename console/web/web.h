// What the browser console's other parts need of its backend.
#pragma once

#include "console/types.h"

namespace console::web {

// Tells the sound worklet what the module player's record now says: the
// module's bytes (null for none), whether they are the game's own (trusted)
// or were checked, whether it plays, and at which clock.
void send_sound_state(const void* module, u32 size, bool trusted, bool playing, bool pal);

// Stops the run where it stands, its picture left on the page and its state
// still readable; ended tells the page that the game itself ended it.
[[noreturn]] void halt_run(bool ended);

}  // namespace console::web
