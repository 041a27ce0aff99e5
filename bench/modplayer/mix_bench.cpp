// CPU time to mix 600 s of output, reported as CPU time per second of audio:
// the module player on its own and through the console's audio_mix, and, on
// the same busy module, libxmp (linear interpolation, its default) and
// libopenmpt (its default 8-tap filter, and linear) when the build found them.
// All render 48 kHz 16-bit stereo in blocks of 1,024 frames.
//
//   build/bench/modplayer/modplayer_bench
#include "bar_bounce_mod.h"
#include "console/modplay.h"
#include "modplayer/player.h"
#include "core/modplay.h"

#include <benchmark/benchmark.h>
#if TARV_BENCH_LIBXMP
#include <xmp.h>
#endif
#if TARV_BENCH_LIBOPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kSeconds = 600;
constexpr std::uint32_t kBlock = 1024;  // frames per call, as a sound callback asks

// A busy module: four channels of looped samples, a note on every channel on
// every row, with vibrato, volume slides, arpeggio, portamento and tremolo.
std::vector<std::uint8_t> busy_module() {
    constexpr int kPatterns = 4;
    constexpr int kSamples = 4;
    constexpr int kSampleBytes = 4096;
    std::vector<std::uint8_t> b(1084 + 1024 * kPatterns, 0);
    for (int i = 0; i < kSamples; ++i) {
        std::uint8_t* r = &b[20 + 30 * i];
        r[22] = (kSampleBytes / 2) >> 8;
        r[23] = (kSampleBytes / 2) & 0xFF;
        r[25] = 64;
        r[26] = 1;  // loop from 256 words in to the end
        r[28] = ((kSampleBytes / 2) - 256) >> 8;
        r[29] = ((kSampleBytes / 2) - 256) & 0xFF;
    }
    b[950] = kPatterns;
    for (int i = 0; i < kPatterns; ++i) b[952 + i] = static_cast<std::uint8_t>(i);
    b[1080] = 'M';
    b[1081] = '.';
    b[1082] = 'K';
    b[1083] = '.';
    const int periods[] = {428, 381, 339, 320, 285, 254, 226, 214, 190, 170};
    const std::uint8_t effects[][2] = {{0x4, 0x46}, {0xA, 0x02}, {0x0, 0x37}, {0x1, 0x02},
                                       {0x7, 0x34}, {0x6, 0x01}, {0x2, 0x01}, {0x3, 0x08}};
    for (int p = 0; p < kPatterns; ++p)
        for (int row = 0; row < 64; ++row)
            for (int ch = 0; ch < 4; ++ch) {
                std::uint8_t* c = &b[1084 + p * 1024 + row * 16 + ch * 4];
                int sample = 1 + (row + ch) % kSamples;
                int period = periods[(row * 3 + ch * 5 + p) % 10];
                const std::uint8_t* e = effects[(row + ch * 3 + p) % 8];
                c[0] = static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8));
                c[1] = static_cast<std::uint8_t>(period & 0xFF);
                c[2] = static_cast<std::uint8_t>(((sample & 0x0F) << 4) | e[0]);
                c[3] = e[1];
            }
    // Sample sounds: a few harmonics, each sample its own mix.
    for (int s = 0; s < kSamples; ++s)
        for (int i = 0; i < kSampleBytes; ++i) {
            double t = 2.0 * M_PI * i / 64.0;
            double v = 60 * std::sin(t * (s + 1)) + 30 * std::sin(3.0 * t) + 20 * std::sin(7.0 * t + s);
            b.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(v))));
        }
    return b;
}

void mix_module(benchmark::State& state, const std::uint8_t* bytes, std::uint32_t size) {
    modplayer::Module module;
    if (const char* why = modplayer::load_checked(module, bytes, size)) {
        state.SkipWithError(why);
        return;
    }
    std::vector<std::int16_t> out(2 * kBlock);
    for (auto _ : state) {
        modplayer::Player player;
        modplayer::start(player, module, modplayer::Clock::pal);
        for (std::uint32_t left = kSeconds * modplayer::kOutputRate; left > 0;) {
            std::uint32_t n = left < kBlock ? left : kBlock;
            modplayer::render(player, out.data(), n);
            benchmark::DoNotOptimize(out.data());
            left -= n;
        }
        benchmark::ClobberMemory();
    }
    // Shown as CPU time per second of audio.
    state.counters["cpu_per_audio_second"] =
        benchmark::Counter(double(kSeconds) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MixBarBounce(benchmark::State& state) { mix_module(state, bar_bounce_mod, bar_bounce_mod_size); }

void BM_MixBusyModule(benchmark::State& state) {
    static const std::vector<std::uint8_t> busy = busy_module();
    mix_module(state, busy.data(), static_cast<std::uint32_t>(busy.size()));
}

// The busy module through the console's calls and audio_mix, which looks
// for new calls every 64 frames, in blocks of 1,024 frames as a sound
// callback asks for them.
void BM_AudioMixBusyModule(benchmark::State& state) {
    static const std::vector<std::uint8_t> busy = busy_module();
    static MODPlay snd;
    MODPlay_Init(&snd);
    const char* why = nullptr;
    if (MODPlay_SetMODChecked(&snd, busy.data(), static_cast<u32>(busy.size()), &why) != 0) {
        state.SkipWithError(why);
        return;
    }
    std::vector<s16> out(2 * kBlock);
    for (auto _ : state) {
        MODPlay_Stop(&snd);
        MODPlay_Start(&snd);
        for (std::uint32_t left = kSeconds * modplayer::kOutputRate; left > 0;) {
            std::uint32_t n = left < kBlock ? left : kBlock;
            console::core::audio_mix(out.data(), static_cast<int>(n));
            benchmark::DoNotOptimize(out.data());
            left -= n;
        }
    }
    MODPlay_Stop(&snd);
    state.counters["cpu_per_audio_second"] =
        benchmark::Counter(double(kSeconds) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void set_rate(benchmark::State& state) {
    state.counters["cpu_per_audio_second"] = benchmark::Counter(
        double(kSeconds) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#if TARV_BENCH_LIBXMP
void BM_LibxmpBusyModule(benchmark::State& state) {
    static std::vector<std::uint8_t> busy = busy_module();
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, busy.data(), long(busy.size())) != 0) {
        xmp_free_context(ctx);
        return state.SkipWithError("libxmp cannot load the busy module");
    }
    std::vector<std::int16_t> out(2 * kBlock);
    for (auto _ : state) {
        xmp_start_player(ctx, int(modplayer::kOutputRate), 0);
        for (std::uint32_t left = kSeconds * modplayer::kOutputRate; left > 0;) {
            std::uint32_t n = left < kBlock ? left : kBlock;
            // Loop 0: the module wraps and plays on, as ours does.
            if (xmp_play_buffer(ctx, out.data(), int(n * 2 * sizeof(std::int16_t)), 0) != 0)
                return state.SkipWithError("libxmp stopped playing");
            benchmark::DoNotOptimize(out.data());
            left -= n;
        }
        xmp_end_player(ctx);
    }
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    set_rate(state);
}
BENCHMARK(BM_LibxmpBusyModule)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

#if TARV_BENCH_LIBOPENMPT
// Argument: the interpolation filter's length in taps, 0 for its default.
void BM_LibopenmptBusyModule(benchmark::State& state) {
    static std::vector<std::uint8_t> busy = busy_module();
    std::vector<std::int16_t> out(2 * kBlock);
    for (auto _ : state) {
        openmpt_module* mod = openmpt_module_create_from_memory2(
            busy.data(), busy.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!mod) return state.SkipWithError("libopenmpt cannot load the busy module");
        openmpt_module_set_repeat_count(mod, -1);
        if (state.range(0) > 0)
            openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                            std::int32_t(state.range(0)));
        for (std::uint32_t left = kSeconds * modplayer::kOutputRate; left > 0;) {
            std::uint32_t n = left < kBlock ? left : kBlock;
            if (openmpt_module_read_interleaved_stereo(mod, std::int32_t(modplayer::kOutputRate), n,
                                                       out.data()) != n) {
                openmpt_module_destroy(mod);
                return state.SkipWithError("libopenmpt stopped playing");
            }
            benchmark::DoNotOptimize(out.data());
            left -= n;
        }
        openmpt_module_destroy(mod);
    }
    set_rate(state);
}
BENCHMARK(BM_LibopenmptBusyModule)->ArgName("taps")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

BENCHMARK(BM_MixBarBounce)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MixBusyModule)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AudioMixBusyModule)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
