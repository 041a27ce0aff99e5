// Windows: no timer slack to cut; the window's clock asks for 1 ms timers
// through timeBeginPeriod instead (sdl/frame_clock.cpp's sharpen_timers).
#pragma once
#define PR_SET_TIMERSLACK 29
inline int prctl(int, unsigned long, unsigned long, unsigned long, unsigned long) { return 0; }
