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

// Passes played ahead of the real ones and thrown away (run-ahead) are not
// heard: from freeze_sound to thaw_sound the mixer plays on from the record
// as it stood, the module player's calls neither reach it nor a backend,
// and bringing a state back leaves the mixer alone. The game's record must
// be as it stood again by thaw_sound.
void freeze_sound();
void thaw_sound();

}  // namespace console::core
