// Writes a 640 x 480 RGB565 frame as an 8-bit RGB PNG file.
#pragma once

#include "console/types.h"

#include <string>

namespace console {

// Each RGB565 word is widened by bit replication, so 0xFFFF is pure white and
// 0x0000 pure black. Returns false and sets error when the file cannot be written.
bool write_frame_png(const std::string& path, const u16* frame, std::string& error);

// The widening, one channel at a time: r8 = r5 << 3 | r5 >> 2, and so on.
struct Rgb8 {
    u8 r, g, b;
};
inline Rgb8 widen_rgb565(u16 c) {
    const u8 r5 = c >> 11, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
    return {static_cast<u8>(r5 << 3 | r5 >> 2), static_cast<u8>(g6 << 2 | g6 >> 4),
            static_cast<u8>(b5 << 3 | b5 >> 2)};
}

}  // namespace console
