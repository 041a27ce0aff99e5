// Key to screen, measured from outside as a player meets it: a key pressed
// through the X server's test extension, and the window's pixels read back
// until the picture changes.
//
//   key_to_screen WINDOW KEY1 KEY2 TRIALS X Y W H
//
// WINDOW is a window's name, or its X id (decimal, or hex with 0x) where
// several windows share a name (the two of an online session). Waits for
// the window, gives it the focus, then TRIALS times:
// waits a random part of a frame, presses KEY1 (KEY2 on every other trial;
// key names as X knows them, e.g. Down, Up, space), reads the rectangle
// X, Y, W, H of the window (its own pixels) every quarter of a millisecond
// until it differs from before the press, and releases the key. Prints the
// milliseconds of each trial, one a line, then "median MS p10 MS p90 MS".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The window's title as managers read it: _NET_WM_NAME (UTF-8) where it is
// set, else WM_NAME.
bool titled(Display* d, Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        const bool match = format == 8 && std::strlen(name) == count && std::memcmp(data, name, count) == 0;
        XFree(data);
        // Set as some other type, it is not a title to trust: WM_NAME is.
        if (type == utf8) return match;
    }
    char* title = nullptr;
    if (!XFetchName(d, w, &title) || !title) return false;
    const bool match = std::strcmp(title, name) == 0;
    XFree(title);
    return match;
}

Window find_window(Display* d, Window w, const char* name) {
    XWindowAttributes a;
    if (titled(d, w, name) && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) found = find_window(d, children[i], name);
        if (children) XFree(children);
    }
    return found;
}

std::vector<unsigned long> grab(Display* d, Window w, int x, int y, int width, int height) {
    std::vector<unsigned long> out;
    XImage* img = XGetImage(d, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
    if (!img) return out;
    out.reserve(static_cast<size_t>(width) * height);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) out.push_back(XGetPixel(img, i, j));
    XDestroyImage(img);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: key_to_screen WINDOW KEY1 KEY2 TRIALS X Y W H\n");
        return 2;
    }
    const char* name = argv[1];
    const int trials = std::atoi(argv[4]);
    const int x = std::atoi(argv[5]), y = std::atoi(argv[6]), w = std::atoi(argv[7]), h = std::atoi(argv[8]);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "key_to_screen: cannot open the display\n");
        return 1;
    }
    int ev, er, major, minor;
    if (!XTestQueryExtension(d, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "key_to_screen: the X server has no test extension\n");
        return 1;
    }
    const KeyCode keys[2] = {XKeysymToKeycode(d, XStringToKeysym(argv[2])),
                             XKeysymToKeycode(d, XStringToKeysym(argv[3]))};
    if (!keys[0] || !keys[1]) {
        std::fprintf(stderr, "key_to_screen: unknown key name\n");
        return 2;
    }
    char* end = nullptr;
    Window win = static_cast<Window>(std::strtoul(name, &end, 0));
    if (end == name || *end != '\0') win = 0;
    for (int i = 0; i < 200 && !win; ++i) {
        win = find_window(d, DefaultRootWindow(d), name);
        if (!win) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!win) {
        std::fprintf(stderr, "key_to_screen: no window called '%s'\n", name);
        return 1;
    }
    XRaiseWindow(d, win);
    XSetInputFocus(d, win, RevertToParent, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::seconds(1));

    std::mt19937 rng(1);
    std::vector<double> ms;
    for (int t = 0; t < trials; ++t) {
        // Any moment within a frame or two of the window's clock.
        std::this_thread::sleep_for(std::chrono::microseconds(100000 + rng() % 33000));
        const std::vector<unsigned long> before = grab(d, win, x, y, w, h);
        if (before.empty()) {
            std::fprintf(stderr, "key_to_screen: cannot read the window\n");
            return 1;
        }
        XTestFakeKeyEvent(d, keys[t % 2], True, CurrentTime);
        XFlush(d);
        const auto pressed = Clock::now();
        bool seen = false;
        while (Clock::now() - pressed < std::chrono::seconds(1)) {
            if (grab(d, win, x, y, w, h) != before) {
                seen = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
        // Held long enough to be seen as held at a scan, then let go.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        XTestFakeKeyEvent(d, keys[t % 2], False, CurrentTime);
        XFlush(d);
        if (!seen) {
            std::fprintf(stderr, "key_to_screen: the picture did not change within a second\n");
            return 1;
        }
        ms.push_back(took);
        std::printf("%.2f\n", took);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("median %.2f p10 %.2f p90 %.2f\n", sorted[sorted.size() / 2], sorted[sorted.size() / 10],
                sorted[sorted.size() * 9 / 10]);
    XCloseDisplay(d);
    return 0;
}
