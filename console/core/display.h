// The kit's picture as the backends get it.
//
// The drawing kit may put off a pass's drawing until something looks at the
// picture (console/display.h). At each scan the console asks the backend
// what it will do with the picture of the pass that begins (Backend::picture);
// a backend that looks asks for the frame to be brought up to date first,
// with paint_frame(), and learns from the generation whether it changed
// since it last looked, without reading it.
#pragma once

#include "console/types.h"

namespace console::core {

// Brings the attached frame up to date with everything the kit was asked to
// draw and returns its generation, which changes whenever the frame's words
// may have changed and only then. Without a painter (the kit not started, or
// a test that writes the frame itself) every call gives a new generation.
// Asking for a picture that was declared unseen is a fault of the program:
// it says so and aborts.
u64 paint_frame();

// While one of these lives, every pass's picture is unseen whatever the
// backend says: for passes that are run but never shown (the passes
// run-ahead computes and throws away, rollback's replays, a sync test).
// The pass's picture must not be asked for meanwhile; once the last one
// goes, the next pass that begins with a fill is drawn as the backend asks.
class UnseenPasses {
public:
    UnseenPasses();
    ~UnseenPasses();
    UnseenPasses(const UnseenPasses&) = delete;
    UnseenPasses& operator=(const UnseenPasses&) = delete;
};

// For power_on: no painter, pictures painted at every vertical blank, and
// with draw_every_pass the kit draws every call at once, as a reference for
// tests that compare the two ways.
void reset_display(bool draw_every_pass);

// Called by WPAD_ScanPads: asks the backend about the picture of the pass
// that begins.
void begin_pass_picture(s64 pass);

// Called by VIDEO_WaitVSync: paints the frame for a backend that reads it
// on its own (Backend::Picture::Painted).
void paint_for_vsync();

}  // namespace console::core
