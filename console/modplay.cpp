#include "console/modplay.h"
#include "console/services.h"

#include <cstring>

s32 MODPlay_Init(MODPlay* mod) {
    std::memset(mod, 0, sizeof *mod);
    return 0;
}
s32 MODPlay_SetMOD(MODPlay*, const void*) { return 0; }
s32 MODPlay_Start(MODPlay*) { return -1; }
s32 MODPlay_Stop(MODPlay*) { return -1; }

namespace console {
void audio_mix(s16* out, int frames) { std::memset(out, 0, sizeof(s16) * 2 * frames); }
}  // namespace console
