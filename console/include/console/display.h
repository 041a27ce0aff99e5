// What the drawing kit asks of the console to put its frame on the screen.
//
// The kit owns no screen: it draws into the game's frame and hands it over
// through these calls, which reach whichever backend the program runs on.
// All are called from the game's thread.
//
// A picture need not be drawn when it is asked for. Every pass of the game
// begins with a fill of the whole frame, so a pass's picture depends on no
// earlier one: the kit may keep the pass's drawing calls and carry them out
// only when something looks at the picture (a window, a page, a picture
// file, a movie), and not at all for a pass whose picture nobody sees.
#pragma once

#include "console/types.h"

namespace console {

// GRRLIB_InitVideo: open the picture and show black.
void display_open();

// Brings the frame up to date with every drawing call made so far and
// returns its generation: a number that changes whenever the frame's words
// may have changed, and stays the same while they have not. 0 when the
// picture was skipped (display_drawing() said Skip) and cannot be had.
using FramePainter = u64 (*)();

// GRRLIB_Start: the 640 x 480 frame the kit draws into, for the whole run,
// and the kit's painter for it.
void display_attach(const u16* frame, FramePainter paint);

// GRRLIB_Render: show the frame as it now stands from the next vertical
// blank on. Does not wait.
void display_present(const u16* frame);

// How the kit is to draw the picture that a fill of the whole frame begins,
// asked at that fill.
enum class Drawing {
    AtOnce,    // into the frame, call by call (no painter, or a test's reference run)
    OnDemand,  // kept, and carried out when the painter is called
    Skip,      // not at all: nobody will look at this picture
};
Drawing display_drawing();

}  // namespace console
