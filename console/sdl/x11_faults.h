// What X can take away from under the window: the window itself, destroyed
// by another program, or the whole connection, when the X server ends or
// another program cuts it (xkill). Left to Xlib, the first ends the program
// with a report of several lines and status 1, and the second runs the exit
// handlers from inside an Xlib call, where releasing the window calls into
// the dead connection again and never returns. Here a destroyed window ends
// the run as a closed one does, and a lost connection ends it with one line
// and status 1, the outputs finished.
#pragma once

#include <SDL.h>

namespace console::sdl {

// Puts our handlers in Xlib's place, when SDL's video runs on X. Call once
// the video subsystem is up.
void watch_x11_faults();

// The window whose loss counts as its closing.
void watch_x11_window(SDL_Window* window);

// Ends the run when X took the window or refused a request since the last
// call: status 0 for a window destroyed from outside, 1 otherwise, with one
// line on standard error. Call once per pass, outside any Xlib call.
void end_on_x11_fault();

// True once the window or the connection is gone, or X refused a request:
// releasing the window would then only draw more errors, some of them after
// SDL has given Xlib's own handlers back, so it is left to the X server,
// which drops a client's windows when the program ends.
bool x11_took_the_window();

// Set around the release of the window: a connection lost then ends the
// program at once, since the exit handlers are already running.
void x11_releasing(bool releasing);

}  // namespace console::sdl
