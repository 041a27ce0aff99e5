// The drawing kit's way to the screen, and the picture as the backends get it.
#include "console/display.h"

#include "core/backend.h"
#include "core/display.h"
#include "core/state.h"
#include "core/video.h"

#include <cstdio>
#include <cstdlib>

namespace console {

void display_open() { core::backend().display_open(); }

void display_attach(const u16* frame, FramePainter paint) {
    core::state().display.paint = paint;
    core::backend().display_attach(frame);
}

void display_present(const u16* frame) { core::backend().present(frame); }

Drawing display_drawing() {
    const core::Display& d = core::state().display;
    if (!d.paint || d.every_pass) return Drawing::AtOnce;
    if (d.unseen > 0 || d.picture == core::Backend::Picture::Unseen) return Drawing::Skip;
    return Drawing::OnDemand;
}

}  // namespace console

namespace console::core {

namespace {
constexpr u64 kUnpaintedBit = u64(1) << 63;
}

u64 paint_frame() {
    Display& d = state().display;
    // Kept apart from the kit's own numbers by the top bit.
    if (!d.paint) return ++d.unpainted | kUnpaintedBit;
    const u64 generation = d.paint();
    if (generation == 0) {
        // The backend said nobody would look at this pass's picture, and
        // then looked: whatever it showed would be an older picture.
        std::fprintf(stderr, "tarv: the picture of pass %lld was asked for after it was skipped\n",
                     static_cast<long long>(pass_index()));
        std::abort();
    }
    return generation;
}

UnseenPasses::UnseenPasses() { ++state().display.unseen; }
UnseenPasses::~UnseenPasses() { --state().display.unseen; }

void reset_display(bool draw_every_pass) {
    Display& d = state().display;
    const u64 unpainted = d.unpainted;
    d = Display{};
    // Generations never repeat within a process, so a backend's memory of
    // one cannot match a frame of a later power-on by chance.
    d.unpainted = unpainted;
    d.every_pass = draw_every_pass;
}

void begin_pass_picture(s64 pass) {
    Display& d = state().display;
    d.picture = backend().picture(pass);
}

void paint_for_vsync() {
    const Display& d = state().display;
    if (d.paint && d.unseen == 0 && d.picture == Backend::Picture::Painted) paint_frame();
}

}  // namespace console::core
