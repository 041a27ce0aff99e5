// The console's start-up: reads the command line, picks the backend and then
// runs the game. It does not include console/system.h, which renames main.
#include "core/ending.h"
#include "core/exit_status.h"
#include "core/power.h"
#include "core/recorder.h"
#include "core/savestate.h"
#include "headless/headless.h"
#include "online/keys.h"
#include "online/online.h"
#include "program/command_line.h"
#include "program/exit.h"
#include "program/online_start.h"
#include "program/replay.h"
#include "program/window.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int console_game_main();

int main(int argc, char** argv) {
    using namespace console;
    core::Options opts;
    std::string error;
    if (!program::parse_options(argc, argv, opts, error)) {
        std::fprintf(stderr, "tarv: %s\n", error.c_str());
        return core::kStatusBadInput;
    }
    if (opts.help) {
        std::fputs(program::usage_text().c_str(), stdout);
        std::string why;
        if (const std::string controls = program::window_controls_text(why); !controls.empty()) {
            std::fputs("\n", stdout);
            std::fputs(controls.c_str(), stdout);
        } else if (!why.empty()) {
            std::fprintf(stderr, "tarv: the window's controls are not listed: %s\n", why.c_str());
        }
        return core::kStatusDone;
    }
    if (opts.version) {
        std::puts("tarv " TARV_VERSION);
        return core::kStatusDone;
    }
    // Before anything is opened: no output may overwrite the script or another output.
    if (!program::check_files_distinct(opts, error)) {
        std::fprintf(stderr, "tarv: %s\n", error.c_str());
        return core::kStatusBadInput;
    }
    program::adopt_recording_settings(opts);
    if (!program::check_frames_in_run(opts, error) || !program::take_password_from_environment(opts, error) ||
        !program::ask_password_for_link(opts, error)) {
        std::fprintf(stderr, "tarv: %s\n", error.c_str());
        return core::kStatusBadInput;
    }

    // A stop signal must be answered while a long script is checked, and not
    // lost while the outputs are opened.
    program::install_exit_handling();
    core::StartFailure failure;
    // Only the online backend sees the password: the local one keeps a copy
    // of the options.
    std::string password;
    password.swap(opts.password);
    std::unique_ptr<core::Backend> backend = opts.headless ? headless::make_headless_backend(opts, failure)
                                                           : program::make_window_backend(opts, failure);
    if (backend && opts.online != core::Options::Online::Off) {
        opts.password.swap(password);
        backend = online::make_online_backend(std::move(backend), opts, failure);
    }
    // A window begun offline can go online from its "Play online" panel.
    else if (backend && !opts.headless && !opts.sync_test)
        backend = program::make_online_starter(std::move(backend), opts);
    // The online backend keeps the one copy it needs.
    online::wipe(opts.password);
    online::wipe(password);
    if (!backend) {
        // A stop signal during start-up ends it without a word, as later on.
        if (!failure.message.empty()) std::fprintf(stderr, "tarv: %s\n", failure.message.c_str());
        return failure.status;
    }
    // An output that cannot be opened says so; a stop signal that came while
    // one waited (a FIFO with no reader yet) ends the run without a word.
    auto cannot_open = [&] {
        if (const int signal = core::stop_signal(); signal && error.empty()) return core::kStatusSignalBase + signal;
        std::fprintf(stderr, "tarv: %s\n", error.c_str());
        return core::kStatusCannotRun;
    };
    // Hidden, for the tests: the kit draws every pass at once, the way that
    // drawing on demand must match byte for byte.
    const char* every_pass = std::getenv("TARV_DRAW_EVERY_PASS");
    const bool draw_every_pass = every_pass && std::string(every_pass) == "1";
    if (!core::power_on(std::move(backend), {opts.video_hz, opts.events_path, draw_every_pass}, error))
        return cannot_open();
    if (!opts.record_path.empty() && !core::start_recording(opts.record_path, error)) return cannot_open();
    return core::run_game(console_game_main);
}
