// Passes that may yet be played otherwise, and the outputs that wait for
// them.
//
// Online play guesses the other player's input and, when a guess proves
// wrong, goes back and plays the passes since again with the input that
// came (online/rollback.h). Until the input it was played with is confirmed,
// a pass may be played otherwise, so whatever it writes (the events log, the
// recording, the headless console's pictures, sound and movie) is held, in
// the order written, and written once the pass is confirmed; it is dropped
// when the pass is played again. Anything else keeps every pass confirmed
// as it is played, and writes at once.
#pragma once

#include "console/types.h"

#include <functional>
#include <limits>

namespace console::core {

inline constexpr s64 kEveryPass = std::numeric_limits<s64>::max();

// How the pass in progress writes its outputs.
enum class Writing {
    Now,   // it is confirmed: write at once
    Held,  // it is not yet: write through write_confirmed, which holds it
    Not,   // it is played again after it was written (the sync test): nothing
};
Writing writing();

// Writes through `write` at once, holds it, or drops it, as writing() says.
// What is held runs later on the game's thread, so it must own what it
// writes (a copy of a picture, a line of text).
void write_confirmed(std::function<void()> write);

// For the keeper of states that guesses (online play), once at the start:
// passes from `pass` on wait to be confirmed.
void hold_from(s64 pass);

// For the keeper of states that guesses: every pass before
// `pass` is confirmed, and what they held is written now, in order. Never
// goes back; kEveryPass confirms every pass from here on.
void confirm_before(s64 pass);
s64 confirmed_before();

// Passes from `pass` on are to be played again: what they held goes.
void drop_held_from(s64 pass);

// The run ends with the outputs of the passes before `pass`, whatever was
// played after it: what later passes held goes, and the recording says that
// the run stopped before that pass's scan.
void end_outputs_before(s64 pass);

// Held writes, for tests and figures.
std::size_t held_writes();

}  // namespace console::core
