/*
 * Answers rate and pass queries from the console's shared state, and forwards the video calls to
 * the backend.
 */
#include "console/video.h"

#include "console/backend.h"
#include "console/services.h"
#include "state.h"

namespace console {

int video_rate() { return state().video.rate; }

s64 pass_index() { return state().video.pass; }

}  // namespace console

void VIDEO_Init() { console::backend().video_init(); }

void VIDEO_WaitVSync() { console::backend().wait_vsync(); }
