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

}  // namespace console::core
