// For an SDL without X: nothing to watch.
#include "sdl/x11_faults.h"
#include "sdl/x11_title.h"

namespace console::sdl {

void watch_x11_faults() {}
void watch_x11_window(SDL_Window*) {}
void end_on_x11_fault() {}
bool x11_took_the_window() { return false; }
void x11_releasing(bool) {}
void set_x11_title(SDL_Window*, const char*) {}

}  // namespace console::sdl
