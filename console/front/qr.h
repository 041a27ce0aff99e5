// A QR code of a text (the host's link, for a phone's camera): made once as
// a square of modules, then drawn at any place and whole scale, with the
// quiet zone of light modules around it that readers need to find it.
#pragma once

#include "console/types.h"

#include <string_view>
#include <vector>

namespace console::front {

struct QrCode {
    int size = 0;             // modules a side, the quiet zone left out; 0: none
    std::vector<u8> modules;  // size * size, row by row: 1 dark, 0 light
    bool dark(int x, int y) const { return modules[static_cast<size_t>(y) * size + x] != 0; }
};

// The light modules kept around the code on every side.
inline constexpr int kQrQuietZone = 4;

// In byte mode at error correction level M (a screen seen at a slant, a
// glare). False when the text is too long for any code, or where the
// program has no encoder (the page, which never hosts).
bool qr_encode(std::string_view text, QrCode& out);

// The pixels a side the code takes with its quiet zone, at `scale` pixels
// a module.
int qr_side(const QrCode& code, int scale);

// Draws the code with its quiet zone, its top left corner at (x, y), each
// module a square of scale x scale pixels, into an ARGB picture of
// width x height (clipped there): dark modules black, light ones white.
void draw_qr(const QrCode& code, int x, int y, int scale, std::vector<u32>& argb, int width, int height);

}  // namespace console::front
