// The sound device: the module player's output, pulled by SDL's callback.
//
// The callback runs on SDL's audio thread and only calls the console's mixer;
// it takes no lock of ours, so the game's thread never waits on it.
#pragma once

#include "console/types.h"

#include <SDL.h>

#include <atomic>
#include <string>

namespace console::sdl {

// About 5 ms a buffer: a sound starts within one callback of MODPlay_Start.
inline constexpr int kBufferFrames = 256;

class AudioOut {
public:
    AudioOut() = default;
    ~AudioOut();
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // Brings up SDL's audio on its own, so that a broken audio driver cannot
    // take the window down with it, and starts the device. On failure returns
    // false and says why in one line.
    bool open(std::string& why);

    // Stops the callback and releases the device. Safe to call twice.
    void close();

    bool is_open() const { return device_ != 0; }

    // Silence while the game is held, and sound again after; nothing is
    // mixed meanwhile, so the music goes on where it stopped.
    void pause(bool paused) {
        if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
    }

    // The device went away (unplugged, server gone): play on in silence.
    // Returns true when it was ours.
    bool device_removed(SDL_AudioDeviceID id);

    // The player's volume, 0 to 100, from the next buffer on.
    void set_volume(int percent) { volume_.store(percent); }

    // Watches every buffer right after it is mixed, on the audio thread.
    // For measurements; null to stop.
    using Probe = void (*)(const s16* samples, int frames, void* context);
    void set_probe(Probe probe, void* context);

private:
    static void callback(void* self, Uint8* stream, int len);

    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    std::atomic<int> volume_{100};
    std::atomic<Probe> probe_{nullptr};
    std::atomic<void*> probe_context_{nullptr};
};

}  // namespace console::sdl
