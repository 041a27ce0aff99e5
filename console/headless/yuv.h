// The frame in the form the movie's encoder takes: 8-bit Y'CbCr 4:2:0 with
// the studio range of ITU-R BT.601, the colours being the headless
// pictures' own (each word widened to 8-bit R, G, B as console/frame.h
// says):
//   Y  = ((66 R + 129 G + 25 B + 128) >> 8) + 16 for every pixel,
//   Cb = ((S(-38 R - 74 G + 112 B) + 512) >> 10) + 128,
//   Cr = ((S(112 R - 94 G - 18 B) + 512) >> 10) + 128,
// where S sums the term over a 2 x 2 block of pixels and >> rounds down.
// Made here rather than by ffmpeg, whose conversion from RGB costs more
// than the encoding itself.
#pragma once

#include "console/types.h"

#include <cstddef>

namespace console::headless {

// Bytes of one converted frame: the Y plane, then Cb, then Cr.
std::size_t yuv420_bytes();

// Converts the 640 x 480 frame into out, yuv420_bytes() long.
void to_yuv420(const u16* frame, u8* out);

}  // namespace console::headless
