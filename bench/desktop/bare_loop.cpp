// The least an SDL2 program does to keep a 640 x 480 picture in a window at
// 60 Hz: read its events, sleep to the next sixtieth of a second on the
// same absolute clock the game's window keeps, and send a picture only when
// it changes. Any key turns the picture from black to white or back, sent
// in the very pass the key is read: the yardstick for key to screen. With
// --sound it also plays silence through the sound device, 48 kHz stereo in
// buffers of 256 frames as the game's are.
//
//   bare_loop [--sound] [--seconds N]     (runs until closed, or N seconds)
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr long long kSecond = 1'000'000'000;

long long now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * kSecond + ts.tv_nsec;
}

void sleep_until(long long deadline) {
    const timespec ts{static_cast<time_t>(deadline / kSecond), static_cast<long>(deadline % kSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

void silence(void*, Uint8* stream, int len) { std::memset(stream, 0, static_cast<size_t>(len)); }

}  // namespace

int main(int argc, char** argv) {
    bool sound = false;
    double seconds = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sound") {
            sound = true;
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bare_loop [--sound] [--seconds N]\n");
            return 2;
        }
    }
    if (SDL_Init(SDL_INIT_VIDEO | (sound ? SDL_INIT_AUDIO : 0)) != 0) {
        std::fprintf(stderr, "bare_loop: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("bare loop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                          kHeight, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565,
                                                        SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                                    : nullptr;
    if (!texture) {
        std::fprintf(stderr, "bare_loop: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_AudioDeviceID device = 0;
    if (sound) {
        SDL_AudioSpec want{};
        want.freq = 48000;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 256;
        want.callback = silence;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device) SDL_PauseAudioDevice(device, 0);
        else std::fprintf(stderr, "bare_loop: no sound (%s)\n", SDL_GetError());
    }

    std::vector<std::uint16_t> picture(static_cast<size_t>(kWidth) * kHeight, 0);
    bool changed = true;
    bool white = false;
    const long long start = now_ns();
    for (long long k = 1;; ++k) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) goto done;
            if (e.type == SDL_KEYDOWN && !e.key.repeat) {
                white = !white;
                std::fill(picture.begin(), picture.end(), white ? 0xFFFF : 0x0000);
                changed = true;
            }
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) changed = true;
        }
        if (changed) {
            SDL_UpdateTexture(texture, nullptr, picture.data(), kWidth * 2);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
            changed = false;
        }
        const long long due = start + k * kSecond / 60;
        if (seconds >= 0 && due - start > static_cast<long long>(seconds * kSecond)) break;
        sleep_until(due);
    }
done:
    if (device) SDL_CloseAudioDevice(device);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
