// Placeholder until the game lands: brings the console up and idles.
#include "GRRLIB.h"
#include "console/system.h"
#include "console/video.h"
#include "console/wpad.h"

#include <cstdlib>

int main() {
    GRRLIB_buffer = static_cast<u16*>(std::malloc(640 * 480 * 2));
    VIDEO_Init();
    WPAD_Init();
    GRRLIB_InitVideo();
    GRRLIB_Start();
    for (;;) {
        GRRLIB_Render();
        WPAD_ScanPads();
        GRRLIB_FillScreen(0x0000);
        VIDEO_WaitVSync();
    }
}
