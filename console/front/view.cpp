#include "front/view.h"

#include <algorithm>

namespace console::front {

namespace {
// Room that a window manager's frame and title bar take around the window.
constexpr int kDecorationWidth = 32;
constexpr int kDecorationHeight = 64;
}  // namespace

Rect picture_rect(int out_w, int out_h) {
    out_w = std::max(out_w, 0);
    out_h = std::max(out_h, 0);
    // Compare in integers so that an exact 4:3 output is filled edge to edge.
    if (static_cast<long long>(out_w) * 3 >= static_cast<long long>(out_h) * 4) {
        int w = static_cast<int>((static_cast<long long>(out_h) * 4 + 1) / 3);
        w = std::min(w, out_w);
        return {(out_w - w) / 2, 0, w, out_h};
    }
    int h = static_cast<int>((static_cast<long long>(out_w) * 3 + 2) / 4);
    h = std::min(h, out_h);
    return {0, (out_h - h) / 2, out_w, h};
}

FRect frame_rect(const Rect& picture) {
    const double sx = picture.w / (kShownRight - kShownLeft);
    const double sy = picture.h / (kShownBottom - kShownTop);
    return {picture.x - kShownLeft * sx, picture.y - kShownTop * sy, kFrameWidth * sx,
            kFrameHeight * sy};
}

bool whole_rects(int out_w, int out_h, Rect& picture, FRect& frame) {
    const double shown_w = kShownRight - kShownLeft, shown_h = kShownBottom - kShownTop;
    const int k = static_cast<int>(std::min(out_w / shown_w, out_h / shown_h));
    if (k < 1) return false;
    // The shown part's middle is the frame's: centring one centres both.
    const int x = (out_w - kFrameWidth * k) / 2, y = (out_h - kFrameHeight * k) / 2;
    frame = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(kFrameWidth * k),
             static_cast<double>(kFrameHeight * k)};
    auto at = [k](double v) { return static_cast<int>(v * k + 0.5); };
    picture = {x + at(kShownLeft), y + at(kShownTop), at(kShownRight) - at(kShownLeft),
               at(kShownBottom) - at(kShownTop)};
    return true;
}

int default_scale(int usable_w, int usable_h) {
    const int by_width = (usable_w - kDecorationWidth) / kFrameWidth;
    const int by_height = (usable_h - kDecorationHeight) / kFrameHeight;
    return std::max(1, std::min(by_width, by_height));
}

}  // namespace console::front
