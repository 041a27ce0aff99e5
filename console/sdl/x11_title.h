// The window's title as X window managers read it. SDL names an X window
// with the title's bytes as Latin-1 text when the program runs in the C
// locale, so a window manager shows "TARV â..." for "TARV —". Here the
// title goes in as UTF-8 (_NET_WM_NAME) and as compound text (WM_NAME),
// which every window manager decodes.
#pragma once

#include <SDL.h>

namespace console::sdl {

// Names the window `title` (UTF-8), after SDL has named it. Nothing when
// SDL does not draw through X.
void set_x11_title(SDL_Window* window, const char* title);

}  // namespace console::sdl
