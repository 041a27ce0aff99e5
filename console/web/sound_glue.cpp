// The module player's calls, passed on to the page's sound worklet.
//
// The console's own MODPlay_* functions keep the record and the events log;
// the link step routes the game's calls through these wrappers
// (-Wl,--wrap=<mangled name>), which forward the record's new state whenever
// a call changed it, just as the desktop's mixing thread takes it up. The
// worklet then mixes with the same engine on the audio thread.
#include "console/modplay.h"
#include "web.h"

#include "modplayer/module.h"


// MODPlay_Init(MODPlay*), MODPlay_SetMOD(MODPlay*, const void*),
// MODPlay_Start(MODPlay*), MODPlay_Stop(MODPlay*).
extern "C" {
s32 __real__Z12MODPlay_InitP7MODPlay(MODPlay*);
s32 __real__Z14MODPlay_SetMODP7MODPlayPKv(MODPlay*, const void*);
s32 __real__Z13MODPlay_StartP7MODPlay(MODPlay*);
s32 __real__Z12MODPlay_StopP7MODPlay(MODPlay*);
}

namespace {

void forward(const MODPlay* mod) {
    u32 size = mod->size;
    if (mod->mod != nullptr && size == 0) {
        // A trusted module spans what its header says.
        modplayer::Module m;
        modplayer::load_trusted(m, mod->mod);
        size = m.size;
    }
    console::web::send_sound_state(mod->mod, size, mod->size == 0, mod->playing != 0, mod->pal_clock != 0);
}

}  // namespace

extern "C" {

s32 __wrap__Z12MODPlay_InitP7MODPlay(MODPlay* mod) {
    const s32 r = __real__Z12MODPlay_InitP7MODPlay(mod);
    forward(mod);
    return r;
}

s32 __wrap__Z14MODPlay_SetMODP7MODPlayPKv(MODPlay* mod, const void* mem) {
    const s32 r = __real__Z14MODPlay_SetMODP7MODPlayPKv(mod, mem);
    forward(mod);
    return r;
}

s32 __wrap__Z13MODPlay_StartP7MODPlay(MODPlay* mod) {
    const s32 r = __real__Z13MODPlay_StartP7MODPlay(mod);
    if (r == 0) forward(mod);
    return r;
}

s32 __wrap__Z12MODPlay_StopP7MODPlay(MODPlay* mod) {
    const s32 r = __real__Z12MODPlay_StopP7MODPlay(mod);
    if (r == 0) forward(mod);
    return r;
}

}  // extern "C"
