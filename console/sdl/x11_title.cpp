#include "sdl/x11_title.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <string>

namespace console::sdl {

namespace {

// The title in ASCII: dashes as "-", anything else beyond ASCII as "?".
std::string plain_text(const char* utf8) {
    std::string out;
    for (const char* p = utf8; *p;) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            out += *p++;
            continue;
        }
        // The lead byte gives the sequence length; a stray continuation byte counts as 1 and
        // becomes one "?". The em dash, E2 80 94, falls in the range 90 to 95 and becomes "-".
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        const bool dash = length == 3 && std::strncmp(p, "\xE2\x80", 2) == 0 &&
                          static_cast<unsigned char>(p[2]) >= 0x90 && static_cast<unsigned char>(p[2]) <= 0x95;
        out += dash ? '-' : '?';
        for (int i = 0; i < length && *p; ++i) ++p;
    }
    return out;
}

}  // namespace

void set_x11_title(SDL_Window* window, const char* title) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !title || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Window xwindow = info.info.x11.window;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom net_icon_name = XInternAtom(display, "_NET_WM_ICON_NAME", False);
    const auto* bytes = reinterpret_cast<const unsigned char*>(title);
    const int size = static_cast<int>(std::strlen(title));
    XChangeProperty(display, xwindow, net_name, utf8, 8, PropModeReplace, bytes, size);
    XChangeProperty(display, xwindow, net_icon_name, utf8, 8, PropModeReplace, bytes, size);
    // For managers and tools that read only WM_NAME, as the conventions
    // between X clients ask: plain Latin-1 text where the title is that
    // (what the oldest readers, XFetchName among them, take), compound text
    // otherwise, whatever the program's locale; what neither can hold (the
    // em dash) is written plainly.
    std::string plain = title;
    char* list[] = {plain.data()};
    XTextProperty text{};
    int lost = Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &text);
    if (lost > Success) {
        XFree(text.value);
        plain = plain_text(title);
        list[0] = plain.data();
        lost = Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &text);
    }
    if (lost >= Success) {
        XSetWMName(display, xwindow, &text);
        XSetWMIconName(display, xwindow, &text);
        XFree(text.value);
    }
    XFlush(display);
}

}  // namespace console::sdl
