// Key to screen in a window, measured from outside as a player meets it: a
// key pressed through the X server's test extension, and the window's own
// pixels read back until the picture changes.
//
//   online_key_to_screen WINDOW KEY1 KEY2 TRIALS X Y W H
//
// WINDOW is an X window id (decimal, or hex with 0x). TRIALS times: waits a
// random part of a frame, presses KEY1 (KEY2 on every other trial, so that
// a menu's cursor goes back and forth), reads the rectangle X, Y, W, H of
// the window every quarter of a millisecond until it differs from before
// the press (for at most a second), and lets the key go. Prints the
// milliseconds of each trial, one a line, then "median MS p10 MS p90 MS".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

void press(Display* d, KeyCode code, bool down) {
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fputs("usage: online_key_to_screen WINDOW KEY1 KEY2 TRIALS X Y W H\n", stderr);
        return 2;
    }
    const Window win = std::strtoul(argv[1], nullptr, 0);
    const int trials = std::atoi(argv[4]);
    const int x = std::atoi(argv[5]), y = std::atoi(argv[6]), w = std::atoi(argv[7]), h = std::atoi(argv[8]);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fputs("online_key_to_screen: no display\n", stderr);
        return 1;
    }
    int event, error, major, minor;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        std::fputs("online_key_to_screen: the X server has no test extension\n", stderr);
        return 1;
    }
    const KeyCode keys[2] = {XKeysymToKeycode(d, XStringToKeysym(argv[2])),
                             XKeysymToKeycode(d, XStringToKeysym(argv[3]))};
    if (!keys[0] || !keys[1]) {
        std::fputs("online_key_to_screen: unknown key name\n", stderr);
        return 2;
    }
    std::mt19937 random(5);
    std::vector<double> ms;
    for (int t = 0; t < trials; ++t) {
        std::this_thread::sleep_for(std::chrono::microseconds(150000 + random() % 16667));
        const std::vector<unsigned long> before = grab(d, win, x, y, w, h);
        if (before.empty()) {
            std::fputs("online_key_to_screen: cannot read the window\n", stderr);
            return 1;
        }
        const Clock::time_point pressed = Clock::now();
        press(d, keys[t % 2], true);
        double took = -1;
        while (Clock::now() - pressed < std::chrono::seconds(1)) {
            if (grab(d, win, x, y, w, h) != before) {
                took = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        press(d, keys[t % 2], false);
        if (took < 0) {
            std::printf("trial %d: no change within a second\n", t);
            continue;
        }
        std::printf("%.2f\n", took);
        ms.push_back(took);
    }
    XCloseDisplay(d);
    if (ms.empty()) return 1;
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))]; };
    std::printf("median %.2f p10 %.2f p90 %.2f\n", at(0.5), at(0.1), at(0.9));
    return 0;
}
