// The console's start-up: reads the command line, picks the backend and then
// runs the game. It does not include console/system.h, which renames main.
#include "console/backends.h"
#include "console/exit_status.h"
#include "console/online.h"
#include "console/options.h"
#include "console/recording.h"
#include "console/start.h"

#include <cstdio>
#include <string>

int console_game_main();

int main(int argc, char** argv) {
    console::Options opts;
    std::string error;
    if (!console::parse_options(argc, argv, opts, error)) {
        std::fprintf(stderr, "tarv: %s\n", error.c_str());
        return console::kStatusBadInput;
    }
    if (opts.help) {
        std::fputs(console::usage_text().c_str(), stdout);
        if (const char* controls = console::window_controls_text(); *controls) {
            std::fputs("\n", stdout);
            std::fputs(controls, stdout);
        }
        return console::kStatusDone;
    }
    if (opts.version) {
        std::puts("tarv " TARV_VERSION);
        return console::kStatusDone;
    }
    // Before anything is opened: no output may overwrite the script or another output.
    if (!console::check_files_distinct(opts, error)) {
        std::fprintf(stderr, "tarv: %s\n", error.c_str());
        return console::kStatusBadInput;
    }
    console::adopt_recording_settings(opts);

    // A stop signal must be answered while a long script is checked, and not
    // lost while the outputs are opened.
    console::install_exit_handling();
    console::StartFailure failure;
    std::unique_ptr<console::Backend> backend = opts.headless
                                                    ? console::make_headless_backend(opts, failure)
                                                    : console::make_window_backend(opts, failure);
    if (backend && opts.online != console::Options::Online::Off)
        backend = console::make_online_backend(std::move(backend), opts, failure);
    if (!backend) {
        // A stop signal during start-up ends it without a word, as later on.
        if (!failure.message.empty()) std::fprintf(stderr, "tarv: %s\n", failure.message.c_str());
        return failure.status;
    }
    if (!console::power_on(std::move(backend), {opts.video_hz, opts.events_path}, error)) {
        std::fprintf(stderr, "tarv: %s\n", error.c_str());
        return console::kStatusCannotRun;
    }
    if (!opts.record_path.empty() && !console::start_recording(opts.record_path, error)) {
        std::fprintf(stderr, "tarv: %s\n", error.c_str());
        return console::kStatusCannotRun;
    }
    return console_game_main();
}
