// The module player as the backends see it: the mixing they pull from.
#pragma once

#include "console/types.h"

namespace console::core {

// The sound output: 48,000 stereo 16-bit sample frames per second.
inline constexpr int kAudioRate = 48000;

// Mixes the next `frames` stereo sample frames (interleaved left, right) of
// the module player into out, or silence when nothing plays. Called from the
// mixing thread of the window's backend, or from the game's thread by the
// headless one; never from both.
void audio_mix(s16* out, int frames);

// For power_on: no record, nothing playing.
void reset_sound();

// Hands the mixer the game's record as it stands (a state brought back).
void publish_sound();

// Rollback with a mixer on a thread of its own (the window's): from
// sound_hold on, the calls of the passes played again change the game's
// record only, and the mixer plays on in real time; sound_reconcile, once
// they are through, brings the mixer in line with what the game now has,
// changing only what differs. An effect the passes started again at the
// same pass, or again within them a few passes off, is not started twice;
// one they started anew starts now, from its beginning; one they no longer
// start is stopped. replayed_from is the first pass played again. Where the
// game's thread mixes (headless), the mixer is part of the state and both
// do nothing.
void sound_hold();
void sound_reconcile(s64 replayed_from);

}  // namespace console::core
