// The desktop's clock and sound device, measured on the real thing.
//
// TitleMenuPacing runs the game itself on the desktop backend and watches its
// vertical blanks for 60 s (TARV_BENCH_SECONDS to change) while the title
// menu waits: passes per second against the target, late passes (back from
// the blank more than 1 ms after its deadline), blanks skipped after stalls,
// and the CPU time of the whole process per second.
// SoundStartLatency times MODPlay_Start to the effect's first sample in the
// sound device's buffer. Both need a display and a sound device: run.sh
// beside this file gives them Xvfb and SDL's real-time disk audio driver.
#include "sdl/audio_out.h"
#include "sdl/sdl.h"
#include "console/modplay.h"

#include "core/power.h"
#include "sdl/frame_clock.h"

#include "bounce_mod.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

int console_game_main();

namespace {

using console::sdl::kSecond;
using console::sdl::Nanos;
using console::sdl::steady_now;

Nanos cpu_now() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<Nanos>(ts.tv_sec) * kSecond + ts.tv_nsec;
}

// Thrown out of the game's endless loop once the measurement is done.
struct MeasurementOver {};

// A pass returns from its vertical blank more than this after its deadline: late.
constexpr Nanos kLateBy = 1'000'000;

// Stands between the game and the desktop backend and times every blank.
class Watch final : public console::core::Backend {
public:
    Watch(std::unique_ptr<console::core::Backend> inner, int rate, s64 passes)
        : inner_(std::move(inner)), rate_(rate), passes_(passes) {}

    void video_init() override { inner_->video_init(); }
    void display_open() override { inner_->display_open(); }
    void display_attach(const u16* frame) override { inner_->display_attach(frame); }
    void present(const u16* frame) override { inner_->present(frame); }
    Picture picture(s64 pass) override { return inner_->picture(pass); }
    void poll_input() override { inner_->poll_input(); }
    void shutdown(int status) override { inner_->shutdown(status); }

    void wait_vsync() override {
        inner_->wait_vsync();
        const Nanos now = steady_now();
        if (count_ == 0) {
            start_ = now;
            cpu_start_ = cpu_now();
        } else {
            const Nanos due = start_ + (count_ + skipped_) * kSecond / rate_;
            const Nanos lateness = now - due;
            if (lateness > kLateBy) ++late_;
            worst_ = std::max(worst_, lateness);
            // After a stall the clock skips the blanks it missed; so does the
            // grid that later passes are measured against.
            skipped_ += lateness * rate_ / kSecond;
        }
        if (count_ == passes_) {
            end_ = now;
            cpu_end_ = cpu_now();
            throw MeasurementOver{};
        }
        ++count_;
    }

    s64 passes() const { return passes_; }
    double seconds() const { return static_cast<double>(end_ - start_) / kSecond; }
    double cpu_seconds() const { return static_cast<double>(cpu_end_ - cpu_start_) / kSecond; }
    s64 late() const { return late_; }
    s64 skipped() const { return skipped_; }
    double worst_ms() const { return static_cast<double>(worst_) / 1e6; }

private:
    std::unique_ptr<console::core::Backend> inner_;
    int rate_;
    s64 passes_;
    s64 count_ = 0;
    Nanos start_ = 0, end_ = 0, cpu_start_ = 0, cpu_end_ = 0;
    s64 late_ = 0;
    s64 skipped_ = 0;
    Nanos worst_ = 0;
};

int bench_seconds() {
    const char* s = std::getenv("TARV_BENCH_SECONDS");
    const int n = s ? std::atoi(s) : 60;
    return n > 0 ? n : 60;
}

void TitleMenuPacing(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    for (auto _ : state) {
        console::core::Options opts;
        opts.video_hz = rate;
        console::core::StartFailure failure;
        auto desktop = console::sdl::make_sdl_backend(opts, failure);
        if (!desktop) {
            state.SkipWithError(failure.message.c_str());
            return;
        }
        auto watch = std::make_unique<Watch>(std::move(desktop), rate, static_cast<s64>(rate) * bench_seconds());
        Watch* w = watch.get();
        std::string error;
        console::core::power_on(std::move(watch), {rate, ""}, error);
        try {
            console_game_main();  // the title menu, untouched
        } catch (const MeasurementOver&) {
        }
        const double per_second = w->passes() / w->seconds();
        state.SetIterationTime(w->seconds());
        state.counters["target_hz"] = rate;
        state.counters["passes_per_s"] = per_second;
        state.counters["error_pct"] = 100.0 * (per_second - rate) / rate;
        state.counters["late_passes"] = static_cast<double>(w->late());
        state.counters["worst_late_ms"] = w->worst_ms();
        state.counters["skipped_blanks"] = static_cast<double>(w->skipped());
        state.counters["cpu_pct_of_core"] = 100.0 * w->cpu_seconds() / w->seconds();
        w->shutdown(0);
        console::core::power_on(nullptr, {}, error);
    }
}
BENCHMARK(TitleMenuPacing)->Arg(60)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The audio thread's view: when the started effect first shows in a buffer.
std::atomic<bool> armed{false};
std::atomic<Nanos> first_sound{0};

void watch_buffer(const s16* samples, int frames, void*) {
    if (!armed.load() || first_sound.load() != 0) return;
    for (int i = 0; i < 2 * frames; ++i) {
        if (samples[i] != 0) {
            first_sound.store(steady_now());
            return;
        }
    }
}

MODPlay snd;

void SoundStartLatency(benchmark::State& state) {
    console::sdl::AudioOut audio;
    std::string why;
    if (!audio.open(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    audio.set_probe(&watch_buffer, nullptr);
    MODPlay_Init(&snd);
    MODPlay_SetMOD(&snd, bounce_mod);
    std::mt19937 rng(1);
    std::vector<double> ms;
    for (auto _ : state) {
        // Start at any moment relative to the device's buffers.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 10000));
        first_sound.store(0);
        armed.store(true);
        const Nanos start = steady_now();
        MODPlay_Start(&snd);
        while (first_sound.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double seconds = static_cast<double>(first_sound.load() - start) / kSecond;
        armed.store(false);
        MODPlay_Stop(&snd);
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1e3);
    }
    audio.close();
    std::sort(ms.begin(), ms.end());
    state.counters["max_ms"] = ms.back();
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
}
BENCHMARK(SoundStartLatency)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
