// Where the 640 x 480 frame lands in a window of any size.
//
// The window keeps the look of the console's screen: a 4:3 picture, centred
// and letterboxed, with the shown part of the frame (console/frame.h)
// spread over it.
#pragma once

#include "console/frame.h"

namespace console::front {

struct Rect {
    int x, y, w, h;
};

struct FRect {
    double x, y, w, h;
};

// The largest 4:3 rectangle that fits an output of out_w x out_h pixels,
// centred; the bands left over on two sides stay black.
Rect picture_rect(int out_w, int out_h);

// Where the whole 640 x 480 frame must be drawn, clipped to picture, so that
// the shown part of the frame covers picture exactly.
FRect frame_rect(const Rect& picture);

// Whole scaling: each frame pixel a square of k x k output pixels, k the
// largest whole number at which the shown part fits, the frame centred.
// Sets the picture (the shown part, to clip to) and where the frame goes;
// false where the output is too small for k = 1, which then fills.
bool whole_rects(int out_w, int out_h, Rect& picture, FRect& frame);

// The largest whole multiple of 640 x 480 that fits comfortably on a desktop
// whose usable area is usable_w x usable_h: room is kept for the window's
// frame and title bar. Never less than 1.
int default_scale(int usable_w, int usable_h);

}  // namespace console::front
