// A player at a keyboard, for the online tests: the game online, as
// `tarv --host` or `tarv --join` runs it in a window, but with a local
// backend of this program's own whose keys come at random moments of real
// time, not at chosen passes: taps shorter than a pass, keys held for a
// while (across the passes that wait for the other side too, when the
// online backend polls meanwhile), several at once. It keeps the video rate
// itself, as a window does, and ends after SECONDS as a closed window does.
// The events log and the recording are the outputs the tests compare.
//
// Usage: online_live_player host|join PORT SEED SECONDS EVENTS RECORD
//
// The host's player never presses A but at the end of moves that keep the
// title menu's cursor off "Exit", so the session never ends by itself. The
// host mixes its sound on the game's thread, as the headless console does,
// and the joiner leaves it to a mixer that plays on by itself, as a window
// does: the two keep different parts of the module player in their states.
#include "console/wpad.h"
#include "core/backend.h"
#include "core/ending.h"
#include "core/exit_status.h"
#include "core/modplay.h"
#include "core/options.h"
#include "core/power.h"
#include "core/recorder.h"
#include "core/savestate.h"
#include "core/state.h"
#include "core/video.h"
#include "core/wpad.h"
#include "online/online.h"
#include "program/exit.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

int console_game_main();

namespace {

using namespace console;
using Nanos = long long;
constexpr Nanos kMs = 1'000'000;

Nanos now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class LiveKeys final : public core::Backend {
public:
    LiveKeys(bool host, unsigned seed, double seconds)
        : host_(host), random_(seed), seconds_(static_cast<Nanos>(seconds * 1e9)) {}

    // Remote 1 is on the keyboard from the start, as in a window.
    void video_init() override {
        core::wpad_connect(0);
        core::state().sound.mixer_on_game_thread = host_;
        start_ = now();
        next_ = start_ + 300 * kMs;
        if (host_) {
            // Into a two-player match: New game, 1P VS 2P.
            plan({"A", "DOWN", "A"}, start_ + 400 * kMs);
            next_game_ = start_ + 20'000 * kMs;
        }
    }
    void display_open() override {}
    void display_attach(const u16*) override {}
    void present(const u16*) override {}

    void wait_vsync() override {
        if (host_) core::audio_mix(sound_.data(), core::kAudioRate / core::video_rate());
        const Nanos period = 1'000'000'000 / core::video_rate();
        if (origin_ == 0) origin_ = now();
        ++blanks_;
        Nanos due = origin_ + blanks_ * period;
        const Nanos t = now();
        // After a stall the clock skips ahead, as the window's does.
        if (t > due + period) {
            origin_ += t - due;
            due = t;
        }
        const timespec ts{static_cast<time_t>(due / 1'000'000'000), static_cast<long>(due % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (int signo = core::stop_signal()) core::end_run(core::kStatusSignalBase + signo);
    }

    void poll_input() override {
        const Nanos t = now();
        if (t - start_ >= seconds_) core::end_run(core::kStatusDone);  // the window closed
        // The planned taps first: nothing else of remote 1 meanwhile.
        while (!taps_.empty() && taps_.front().at <= t) {
            core::wpad_report(0, taps_.front().buttons);
            taps_.erase(taps_.begin());
        }
        if (host_ && t >= next_game_ && taps_.empty()) {
            // From anywhere but a match, a new two-player match; in a match
            // these only move the bar.
            plan({"UP", "UP", "UP", "A", "UP", "UP", "DOWN", "A"}, t);
            next_game_ = t + 20'000 * kMs;
        }
        while (next_ <= t) {
            act();
            next_ += static_cast<Nanos>(random_() % 90) * kMs;
        }
    }
    void shutdown(int) override {}

private:
    struct Tap {
        Nanos at;
        u32 buttons;
    };

    static u32 named(const std::string& name) {
        return name == "A" ? WPAD_BUTTON_A : name == "UP" ? WPAD_BUTTON_UP : WPAD_BUTTON_DOWN;
    }

    // Each a press of 30 ms, 70 ms apart.
    void plan(std::vector<std::string> keys, Nanos from) {
        for (const std::string& k : keys) {
            taps_.push_back({from, named(k)});
            taps_.push_back({from + 30 * kMs, 0});
            from += 70 * kMs;
        }
    }

    void act() {
        // The host's player steers its bar and the menus' cursor, never
        // choosing; the joiner's may press anything, on either layout.
        static const u32 host_words[] = {0, WPAD_BUTTON_UP, WPAD_BUTTON_DOWN, WPAD_BUTTON_UP | WPAD_BUTTON_B,
                                         WPAD_BUTTON_DOWN | WPAD_BUTTON_LEFT, WPAD_BUTTON_RIGHT, WPAD_BUTTON_B,
                                         WPAD_BUTTON_HOME};
        static const u32 join_words[] = {0, WPAD_BUTTON_UP, WPAD_BUTTON_DOWN, WPAD_BUTTON_A, WPAD_BUTTON_PLUS,
                                         WPAD_BUTTON_UP | WPAD_BUTTON_A, WPAD_BUTTON_DOWN | WPAD_BUTTON_B,
                                         WPAD_BUTTON_LEFT | WPAD_BUTTON_RIGHT};
        if (host_ && !taps_.empty()) return;
        const int chan = host_ ? 0 : static_cast<int>(random_() % 2);
        const u32 word = host_ ? host_words[random_() % 8] : join_words[random_() % 8];
        core::wpad_report(chan, word);
        // A tap shorter than a pass: down and up before the next scan.
        if (random_() % 3 == 0) core::wpad_report(chan, 0);
    }

    bool host_;
    std::mt19937 random_;
    Nanos seconds_;
    Nanos start_ = 0, next_ = 0, next_game_ = 0;
    std::vector<Tap> taps_;
    Nanos origin_ = 0;
    long long blanks_ = 0;
    std::vector<s16> sound_ = std::vector<s16>(2 * core::kAudioRate / 50);
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fputs("usage: online_live_player host|join PORT SEED SECONDS EVENTS RECORD\n", stderr);
        return 2;
    }
    const bool host = std::string(argv[1]) == "host";
    core::Options opts;
    opts.online = host ? core::Options::Online::Host : core::Options::Online::Join;
    opts.online_address = "127.0.0.1";
    opts.online_port = std::atoi(argv[2]);
    opts.headless = false;  // polled while a pass waits, paced by its own clock
    program::install_exit_handling();
    core::StartFailure failure;
    auto backend = online::make_online_backend(
        std::make_unique<LiveKeys>(host, static_cast<unsigned>(std::atol(argv[3])), std::atof(argv[4])), opts,
        failure);
    if (!backend) {
        std::fprintf(stderr, "online_live_player: %s\n", failure.message.c_str());
        return failure.status;
    }
    std::string error;
    if (!core::power_on(std::move(backend), {60, argv[5]}, error) || !core::start_recording(argv[6], error)) {
        std::fprintf(stderr, "online_live_player: %s\n", error.c_str());
        return 1;
    }
    return core::run_game(console_game_main);
}
