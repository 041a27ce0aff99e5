#include "sdl/audio_out.h"

#include "core/modplay.h"

#include <dlfcn.h>

namespace console::sdl {

namespace {

// The ALSA library prints its own lines (eight of them where there is no
// sound card) through an error handler that SDL leaves at the default. The
// program says what matters in one line of its own, so the library's are
// silenced: its handler is set before SDL loads it, in the same instance
// (the library stays loaded, as SDL loads it by the same name).
extern "C" void alsa_says_nothing(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa() {
    static const bool done = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!alsa) return true;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&alsa_says_nothing);
        return true;
    }();
    (void)done;
}

}  // namespace

AudioOut::~AudioOut() { close(); }

bool AudioOut::open(std::string& why) {
    if (device_) return true;
    if (!subsystem_) {
        silence_alsa();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = std::string("no sound driver (") + SDL_GetError() + ")";
            return false;
        }
        subsystem_ = true;
    }
    SDL_AudioSpec want{};
    want.freq = core::kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    want.callback = &AudioOut::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device wants, so the
    // mixer always writes 48 kHz stereo 16-bit.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
        why = std::string("no sound device (") + SDL_GetError() + ")";
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioOut::close() {
    // Closing waits for a callback in progress, so nothing of ours runs on
    // the audio thread once this returns.
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
}

bool AudioOut::device_removed(SDL_AudioDeviceID id) {
    if (!device_ || id != device_) return false;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    return true;
}

void AudioOut::set_probe(Probe probe, void* context) {
    probe_context_.store(context);
    probe_.store(probe);
}

void AudioOut::callback(void* self, Uint8* stream, int len) {
    auto* out = static_cast<AudioOut*>(self);
    auto* samples = reinterpret_cast<s16*>(stream);
    const int frames = len / static_cast<int>(2 * sizeof(s16));
    core::audio_mix(samples, frames);
    if (const int volume = out->volume_.load(); volume < 100) {
        for (int i = 0; i < 2 * frames; ++i) samples[i] = static_cast<s16>(samples[i] * volume / 100);
    }
    if (Probe probe = out->probe_.load()) probe(samples, frames, out->probe_context_.load());
}

}  // namespace console::sdl
