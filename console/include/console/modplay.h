// Module player service: plays one 4-channel, 31-sample "M.K." module.
//
// Output is 48,000 Hz, stereo, 16-bit; channels 1 and 4 sound on the left,
// 2 and 3 on the right. The calls come from the game's thread and return at
// once; the console mixes on a thread of its own and each call takes effect
// from the next sample mixed.
#pragma once

#include "console/types.h"

// The game's one player record. Its fields belong to the console.
struct MODPlay {
    // Filled in by the module player.
    void* impl;
};

// Zeroes the record and attaches it to the sound output. Returns 0.
s32 MODPlay_Init(MODPlay* mod);

// Stops any playback, drops the old module and takes the new one in place:
// no copy, no length, no check. Does not start. Returns 0.
s32 MODPlay_SetMOD(MODPlay* mod, const void* mem);

// Plays from order 0, row 0, speed 6, tempo 125. Returns 0, or -1 when
// already playing or when no module is set.
s32 MODPlay_Start(MODPlay* mod);

// Output stops at once. Returns 0, or -1 when nothing plays.
s32 MODPlay_Stop(MODPlay* mod);
