// Windows: no timer slack to cut; the window's clock asks for timers of a
// millisecond instead (sdl/frame_clock.cpp's sharpen_timers).
#pragma once
#include <windows.h>
#include <timeapi.h>

#define PR_SET_TIMERSLACK 29
inline int prctl(int, unsigned long, unsigned long, unsigned long, unsigned long) {
    timeBeginPeriod(1);
    return 0;
}
