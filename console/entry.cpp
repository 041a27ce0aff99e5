// The console's start-up: reads the command line, picks the backend and then
// runs the game. It does not include console/system.h, which renames main.
#include "console/backend.h"
#include "console/exit_handling.h"
#include "console/headless/headless.h"
#include "console/options.h"
#include "console/sdl/desktop.h"
#include "console/services.h"

#include <cstdio>
#include <string>

int console_game_main();

namespace {

constexpr int kStatusCannotRun = 1;
constexpr int kStatusBadInput = 2;

}  // namespace

int main(int argc, char** argv) {
    console::Options opts;
    std::string error;
    if (!console::parse_options(argc, argv, opts, error)) {
        std::fprintf(stderr, "tarv: %s\n", error.c_str());
        return kStatusBadInput;
    }
    if (opts.help) {
        std::fputs(console::usage_text().c_str(), stdout);
        std::fputs("\n", stdout);
        std::fputs(console::desktop_controls_text(), stdout);
        return 0;
    }
    if (opts.version) {
        std::puts("tarv " TARV_VERSION);
        return 0;
    }

    console::set_video_rate(opts.video_hz);

    std::unique_ptr<console::Backend> backend;
    if (opts.headless) {
        backend = console::make_headless_backend(opts, error);
        if (!backend) {
            std::fprintf(stderr, "tarv: %s\n", error.c_str());
            return kStatusBadInput;
        }
    } else {
        backend = console::make_desktop_backend(opts, error);
        if (!backend) {
            std::fprintf(stderr, "tarv: %s\n", error.c_str());
            return kStatusCannotRun;
        }
    }
    console::set_backend(std::move(backend));
    console::install_exit_handling();
    return console_game_main();
}
