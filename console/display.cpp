// The drawing kit's way to the screen, and the frame's widening to RGB.
#include "console/display.h"

#include "console/backend.h"
#include "console/frame.h"

namespace console {

void display_open() { backend().display_open(); }
void display_attach(const u16* frame) { backend().display_attach(frame); }
void display_present(const u16* frame) { backend().present(frame); }

void widen_frame(const u16* frame, u8* rgb) {
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        const Rgb8 c = widen_rgb565(frame[i]);
        rgb[3 * i] = c.r;
        rgb[3 * i + 1] = c.g;
        rgb[3 * i + 2] = c.b;
    }
}

}  // namespace console
