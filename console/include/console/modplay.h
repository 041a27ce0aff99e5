// Module player service: plays one 4-channel, 31-sample "M.K." module.
//
// Output is 48,000 Hz, stereo, 16-bit; channels 1 and 4 sound on the left,
// 2 and 3 on the right. Play starts at order 0, row 0, speed 6, tempo 125 and
// goes on at order 0 after the last order, so a module repeats until it is
// stopped or replaced. Pitch is clock / period, with a clock of
// 3,546,894.5 Hz when the picture runs at 50 Hz and 3,579,545.25 Hz otherwise,
// taken when play starts.
//
// The calls come from the game's thread and return at once; the console
// mixes on a thread of its own and each call takes effect from the next
// block of at most 64 sample frames that it mixes (from the very next sample
// when the mixing runs on the game's thread too). Each call writes one line
// to the events log: "mod-set NAME" (NAME is the module's first sample name),
// "mod-start RESULT", "mod-stop RESULT".
#pragma once

#include "console/types.h"

// The game's one player record. Its fields belong to the console: the game
// only passes the record's address.
struct MODPlay {
    const void* mod;  // the module set, or null
    u32 size;         // its size when it came with one (checked); 0 when trusted
    u32 playing;      // 1 from a successful Start until Stop or SetMOD
    u32 pal_clock;    // 1 when the last Start found the picture at 50 Hz
};

// Zeroes the record and makes it the one the sound output plays. Returns 0.
s32 MODPlay_Init(MODPlay* mod);

// Stops any playback, drops the old module and takes the new one in place:
// no copy, no length, no check; the bytes must stay valid and unchanged while
// set. Does not start. Returns 0.
s32 MODPlay_SetMOD(MODPlay* mod, const void* mem);

// Like MODPlay_SetMOD for a module of `size` bytes from outside the program:
// it is checked first, and refused unless its tag is "M.K." and its patterns,
// samples and loops all lie inside those bytes. On refusal returns -1, sets
// *reason (when reason is not null) to a one-line explanation and changes
// nothing; otherwise returns 0. Nothing a module accepted here holds can make
// the player read outside its `size` bytes.
s32 MODPlay_SetMODChecked(MODPlay* mod, const void* mem, u32 size, const char** reason);

// Plays from order 0, row 0, speed 6, tempo 125. Returns 0, or -1 when
// already playing or when no module is set.
s32 MODPlay_Start(MODPlay* mod);

// Output stops at once. Returns 0, or -1 when nothing plays.
s32 MODPlay_Stop(MODPlay* mod);
