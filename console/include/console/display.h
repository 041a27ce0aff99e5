// What the drawing kit asks of the console to put its frame on the screen.
//
// The kit owns no screen: it draws into the game's frame and hands it over
// through these calls, which reach whichever backend the program runs on.
// All are called from the game's thread.
#pragma once

#include "console/types.h"

namespace console {

// GRRLIB_InitVideo: open the picture and show black.
void display_open();

// GRRLIB_Start: the 640 x 480 frame the kit draws into, for the whole run.
void display_attach(const u16* frame);

// GRRLIB_Render: show the frame as it now stands from the next vertical
// blank on. Does not wait.
void display_present(const u16* frame);

}  // namespace console
