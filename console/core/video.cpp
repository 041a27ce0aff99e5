/*
 * Answers clock queries from the console's state and passes the game's video calls to the backend.
 */
#include "console/video.h"

#include "core/backend.h"
#include "core/display.h"
#include "core/state.h"
#include "core/video.h"

namespace console::core {

int video_rate() { return state().video.rate; }

s64 pass_index() { return state().video.pass; }

}  // namespace console::core

void VIDEO_Init() { console::core::backend().video_init(); }

void VIDEO_WaitVSync() {
    // Painting comes before the backend's wait.
    console::core::paint_for_vsync();
    console::core::backend().wait_vsync();
}
