// Video service: the console's only clock.
//
// Call order: VIDEO_Init once, before any other video or drawing call; then
// VIDEO_WaitVSync once per pass. Both are called from the game's thread.
#pragma once

#include "console/types.h"

// Brings up the video service. Must come before any other video or drawing call.
void VIDEO_Init();

// Returns at the next vertical blank: 60 times a second, or 50 with the
// 50 Hz video setting. One call ends one pass of the game.
void VIDEO_WaitVSync();
