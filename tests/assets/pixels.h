// Small helpers for looking at RGB565 picture words in the asset tests.
#pragma once

#include "console/types.h"

namespace assets_test {

inline constexpr u16 black = 0x0000;
inline constexpr u16 white = 0xFFFF;
inline constexpr u16 key_colour = 0xF01E;  // the drawing kit skips these words

inline int red(u16 w) { return (w >> 11) & 31; }
inline int green(u16 w) { return (w >> 5) & 63; }
inline int blue(u16 w) { return w & 31; }

// Grey: red and blue alike (both five bits), green within one five-bit step
// of them.
inline bool is_grey(u16 w) {
    const int d = green(w) - 2 * red(w);
    return red(w) == blue(w) && d >= -2 && d <= 2;
}

// Brightness of a grey word, 0 (black) to 31 (white).
inline int grey_level(u16 w) { return red(w); }

}  // namespace assets_test
