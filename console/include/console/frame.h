// The frame the console shows: its size, the part of it a screen shows, and
// how its 16-bit colour words become 8-bit RGB.
#pragma once

#include "console/types.h"

#include <cstddef>

namespace console {

inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;
inline constexpr std::size_t kFramePixels = std::size_t(kFrameWidth) * kFrameHeight;

// The console's video path does not show the frame edge to edge: it spreads
// frame x 12.85 to 627.15 and y 9.06 to 470.94 over the whole 4:3 picture,
// so a few columns and rows at each edge fall outside it.
inline constexpr double kShownLeft = 12.85;
inline constexpr double kShownRight = 627.15;
inline constexpr double kShownTop = 9.06;
inline constexpr double kShownBottom = 470.94;

// Frame words are RGB565: red in bits 15-11, green in 10-5, blue in 4-0.
// Each channel is widened to 8 bits by repeating its top bits below it
// (r8 = r5 << 3 | r5 >> 2), so 0xFFFF is pure white and 0x0000 pure black.
struct Rgb8 {
    u8 r, g, b;
};

constexpr Rgb8 widen_rgb565(u16 c) {
    const unsigned r5 = c >> 11, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
    return {static_cast<u8>(r5 << 3 | r5 >> 2), static_cast<u8>(g6 << 2 | g6 >> 4),
            static_cast<u8>(b5 << 3 | b5 >> 2)};
}

// Widens `count` words into R, G, B bytes at out, out + stride, ...: stride
// 3 for RGB rows, 4 for RGBA ones (whose fourth byte is left as it is).
inline void widen_words(const u16* words, std::size_t count, u8* out, std::size_t stride) {
    for (std::size_t i = 0; i < count; ++i, out += stride) {
        const Rgb8 c = widen_rgb565(words[i]);
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
    }
}

}  // namespace console
