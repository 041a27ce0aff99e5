/*
 * Turns a text into a square of QR modules and paints it into a buffer of 32-bit pixels. qr_side()
 * counts the same quiet zone that draw_qr() paints, so a place worked out from one fits the other.
 * A size of 0 means no code: its side is 0 and nothing is drawn.
 */
#include "front/qr.h"

#ifdef TARV_QRENCODE
#include <qrencode.h>
#endif

#include <string>

namespace console::front {

bool qr_encode(std::string_view text, QrCode& out) {
#ifdef TARV_QRENCODE
    // The 8-bit encoder takes a length, so a text is encoded whole, a NUL
    // in it too.
    QRcode* code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                                     0, QR_ECLEVEL_M);
    // On failure out is left as it was, so the caller must clear an old code first.
    if (!code) return false;
    out.size = code->width;
    out.modules.assign(static_cast<size_t>(code->width) * code->width, 0);
    // Only the lowest bit tells dark from light; the library keeps other marks in the rest.
    for (size_t i = 0; i < out.modules.size(); ++i) out.modules[i] = code->data[i] & 1;
    QRcode_free(code);
    return true;
#else
    (void)text;
    (void)out;
    return false;
#endif
}

int qr_side(const QrCode& code, int scale) { return code.size ? (code.size + 2 * kQrQuietZone) * scale : 0; }

void draw_qr(const QrCode& code, int x, int y, int scale, std::vector<u32>& argb, int width, int height) {
    if (!code.size || scale < 1) return;
    const int side = code.size + 2 * kQrQuietZone;
    for (int my = 0; my < side; ++my) {
        for (int mx = 0; mx < side; ++mx) {
            const int cx = mx - kQrQuietZone, cy = my - kQrQuietZone;
            // The bounds are tested before dark() is called, so the quiet zone comes out white.
            const bool dark = cx >= 0 && cy >= 0 && cx < code.size && cy < code.size && code.dark(cx, cy);
            const u32 colour = dark ? 0xFF000000u : 0xFFFFFFFFu;
            for (int py = y + my * scale; py < y + (my + 1) * scale; ++py) {
                if (py < 0 || py >= height) continue;
                for (int px = x + mx * scale; px < x + (mx + 1) * scale; ++px)
                    if (px >= 0 && px < width) argb[static_cast<size_t>(py) * width + px] = colour;
            }
        }
    }
}

}  // namespace console::front
