#include "console/video.h"

#include "console/backend.h"
#include "console/services.h"

namespace console {

namespace {
int rate = 60;
}

int video_rate() { return rate; }
void set_video_rate(int hz) { rate = hz; }

}  // namespace console

void VIDEO_Init() { console::backend().video_init(); }

void VIDEO_WaitVSync() { console::backend().wait_vsync(); }
