#include "sdl/x11_faults.h"

#include "core/exit_status.h"
#include "core/ending.h"
#include "script/escape.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace console::sdl {

using namespace core;
using script::escaped;

namespace {

std::atomic<unsigned long> watched_window{0};
std::atomic<bool> window_gone{false};
std::atomic<bool> connection_lost{false};
std::atomic<bool> releasing{false};
// The first X error that was not about the window's going, as a line to show.
std::atomic<bool> refused{false};
char refusal[256];

// Called by Xlib for each error reply, on the thread whose call drew it.
// It may make no request of the server; it only records what happened, and
// the game's thread acts at its next pass.
int on_x_error(Display* display, XErrorEvent* error) {
    if (window_gone.load()) return 0;  // later requests about the window fail as well
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && error->resourceid != 0 &&
        error->resourceid == watched_window.load()) {
        window_gone.store(true);
        return 0;
    }
    if (!refused.load()) {
        char text[160] = "";
        XGetErrorText(display, error->error_code, text, sizeof text);
        std::snprintf(refusal, sizeof refusal, "%s (request %d.%d)", text, error->request_code, error->minor_code);
        refused.store(true);
    }
    return 0;
}

// Called by Xlib when the connection is gone. Xlib ends the program if this
// returns, so it never does: the run ends here, through the exit handlers,
// which finish the outputs and leave the window alone.
int on_x_io_error(Display* display) {
    const bool again = connection_lost.exchange(true);
    if (again || releasing.load()) {
        // The exit handlers are running already: nothing more may be started.
        _exit(kStatusCannotRun);
    }
    const char* name = DisplayString(display);
    std::fprintf(stderr,
                 "tarv: lost the connection to the X display %s (the X server ended, or another program cut "
                 "the connection)\n",
                 escaped(name ? name : "").c_str());
    end_run(kStatusCannotRun);
}

}  // namespace

void watch_x11_faults() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);
}

void watch_x11_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        watched_window.store(info.info.x11.window);
}

void end_on_x11_fault() {
    if (window_gone.load()) {
        std::fputs("tarv: another program destroyed the window; ending as when it is closed\n", stderr);
        end_run(kStatusDone);
    }
    if (refused.load()) {
        std::fprintf(stderr, "tarv: the X display refused a request: %s\n", escaped(refusal).c_str());
        end_run(kStatusCannotRun);
    }
}

bool x11_took_the_window() { return connection_lost.load() || window_gone.load() || refused.load(); }

void x11_releasing(bool on) { releasing.store(on); }

}  // namespace console::sdl
