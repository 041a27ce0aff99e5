// A module from outside on any bytes: the check refuses it with a reason, or
// takes it, and then a second of it plays through the console's mixer without
// a read outside its bytes (the sanitizers watch every one).
#include "console/modplay.h"
#include "core/modplay.h"
#include "core/power.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

MODPlay record;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "checked module: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    console::core::power_on(nullptr, {60, ""}, error);
    MODPlay_Init(&record);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1u << 20) return 0;  // far beyond any module the check could take
    const char* reason = nullptr;
    if (MODPlay_SetMODChecked(&record, data, static_cast<u32>(size), &reason) != 0) {
        if (reason == nullptr || reason[0] == '\0') broken("refused without a reason");
        if (std::strchr(reason, '\n') != nullptr) broken("the reason is more than one line");
        return 0;
    }
    if (MODPlay_Start(&record) != 0) broken("an accepted module does not start");
    // One second in the desktop's block size, which is not a multiple of the
    // mixer's own 64 frames.
    static s16 block[2 * 1000];
    for (int done = 0; done < console::core::kAudioRate; done += 1000) console::core::audio_mix(block, 1000);
    MODPlay_Stop(&record);
    // The bytes go away after this call: let the mixer drop them now.
    console::core::audio_mix(block, 1);
    return 0;
}
