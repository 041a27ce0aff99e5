// The game's start in a window, timed to its first frame: the program's own
// start-up (a window backend with the default options, the console powered
// on, then the game) until the title's first drawn frame has been presented.
// Prints the milliseconds from TARV_T0 (the launch time in nanoseconds of
// CLOCK_REALTIME, set by whoever starts it) to then, and exits.
//
//   TARV_T0=$(date +%s%N) build/bench/startup/first_frame
#include "sdl/sdl.h"
#include "console/frame.h"
#include "program/command_line.h"
#include "core/power.h"
#include "since_launch.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

int console_game_main();

namespace {

// Thrown out of the game's endless loop once the first frame is up.
struct FirstFrameShown {};

// Passes everything on to the window, and stops the run after the first
// frame of the game has been handed to it.
class FirstFrame final : public console::core::Backend {
public:
    explicit FirstFrame(std::unique_ptr<console::core::Backend> inner) : inner_(std::move(inner)) {}

    void video_init() override { inner_->video_init(); }
    void display_open() override { inner_->display_open(); }
    void display_attach(const u16* frame) override { inner_->display_attach(frame); }
    // The game presents its black frame once before it has drawn anything.
    void present(const u16* frame) override {
        inner_->present(frame);
        if (frame && std::any_of(frame, frame + console::kFramePixels, [](u16 w) { return w != 0; }))
            throw FirstFrameShown{};
    }
    Picture picture(s64 pass) override { return inner_->picture(pass); }
    void poll_input() override { inner_->poll_input(); }
    void wait_vsync() override { inner_->wait_vsync(); }
    void shutdown(int status) override { inner_->shutdown(status); }

private:
    std::unique_ptr<console::core::Backend> inner_;
};

}  // namespace

int main() {
    console::core::Options opts;
    console::core::StartFailure failure;
    auto window = console::sdl::make_sdl_backend(opts, failure);
    if (!window) {
        std::fprintf(stderr, "first_frame: %s\n", failure.message.c_str());
        return 1;
    }
    auto watch = std::make_unique<FirstFrame>(std::move(window));
    console::core::Backend* backend = watch.get();
    std::string error;
    if (!console::core::power_on(std::move(watch), {opts.video_hz, opts.events_path}, error)) {
        std::fprintf(stderr, "first_frame: %s\n", error.c_str());
        return 1;
    }
    try {
        console_game_main();
    } catch (const FirstFrameShown&) {
        std::printf("%.1f\n", ms_since_launch());
    }
    backend->shutdown(0);
    console::core::power_on(nullptr, {}, error);
    return 0;
}
