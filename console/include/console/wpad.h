// Wii Remote service: polled button words, one sample per pass.
//
// Call order: WPAD_Init and WPAD_SetIdleTimeout once at start-up; WPAD_ScanPads
// once per pass; then any number of WPAD_ButtonsDown / WPAD_ButtonsHeld /
// WPAD_Probe calls, which all read the sample that the last scan latched.
// Every call comes from the game's thread.
#pragma once

#include "console/types.h"

enum : s32 {
    WPAD_CHAN_0 = 0,  // Wii Remote 1
    WPAD_CHAN_1 = 1,  // Wii Remote 2
    WPAD_CHAN_2 = 2,
    WPAD_CHAN_3 = 3,
    WPAD_MAX_WIIMOTES = 4,
};

// Core buttons: the two button bytes of a report, read as one big-endian word.
enum : u32 {
    WPAD_BUTTON_2 = 0x0001,
    WPAD_BUTTON_1 = 0x0002,
    WPAD_BUTTON_B = 0x0004,
    WPAD_BUTTON_A = 0x0008,
    WPAD_BUTTON_MINUS = 0x0010,
    WPAD_BUTTON_HOME = 0x0080,
    WPAD_BUTTON_LEFT = 0x0100,
    WPAD_BUTTON_RIGHT = 0x0200,
    WPAD_BUTTON_DOWN = 0x0400,
    WPAD_BUTTON_UP = 0x0800,
    WPAD_BUTTON_PLUS = 0x1000,
    WPAD_BUTTON_ALL = 0x1F9F,  // every core button; other report bits are dropped
};

// Results of WPAD_Probe.
enum : s32 {
    WPAD_ERR_NONE = 0,            // connected and ready
    WPAD_ERR_NO_CONTROLLER = -1,  // nothing connected on that channel
    WPAD_ERR_NOT_READY = -2,      // still connecting
    WPAD_ERR_BAD_CHANNEL = -6,    // channel above 3
};

// Starts the Wii Remote stack. Remotes are accepted later, in the background.
s32 WPAD_Init();

// A connected remote whose buttons have not changed for this many whole
// seconds is disconnected.
s32 WPAD_SetIdleTimeout(u32 seconds);

// Takes every report queued since the last scan and latches, per channel:
// held = the previous held bits with each button's first change among those
// reports applied; down = held now but not at the previous scan.
s32 WPAD_ScanPads();

// Buttons newly pressed at the last scan; 0 for a channel above 3 or without a remote.
u32 WPAD_ButtonsDown(s32 chan);

// Buttons held at the last scan; 0 for a channel above 3 or without a remote.
u32 WPAD_ButtonsHeld(s32 chan);

// 0 when a remote is connected and ready on chan (*type then gets the
// attachment kind, 0 for none); otherwise one of the WPAD_ERR_ values.
s32 WPAD_Probe(s32 chan, u32* type);
