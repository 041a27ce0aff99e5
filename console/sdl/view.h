// Where the 640 x 480 frame lands in a window of any size.
//
// The console's video path does not show the frame edge to edge: it spreads
// frame x 12.85 to 627.15 and y 9.06 to 470.94 over the whole 4:3 picture, so
// a few columns and rows at each edge fall outside it. The window keeps that
// look: a 4:3 picture, centred and letterboxed, with the same part of the
// frame spread over it.
#pragma once

namespace console::desktop {

inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;

// The part of the frame that covers the picture, in frame pixels.
inline constexpr double kShownLeft = 12.85;
inline constexpr double kShownRight = 627.15;
inline constexpr double kShownTop = 9.06;
inline constexpr double kShownBottom = 470.94;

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

// The largest whole multiple of 640 x 480 that fits comfortably on a desktop
// whose usable area is usable_w x usable_h: room is kept for the window's
// frame and title bar. Never less than 1.
int default_scale(int usable_w, int usable_h);

}  // namespace console::desktop
