// The one console of this process, and power_on, which sets it.
#include "core/state.h"

#include "core/display.h"
#include "core/events.h"
#include "core/modplay.h"
#include "core/power.h"
#include "core/recorder.h"
#include "core/savestate.h"

#include <cstdio>
#include <cstdlib>

namespace console::core {

State the_console;

Backend& backend() {
    if (!the_console.backend) {
        // A service called before start-up chose a backend: a fault in the
        // program itself, not in anything the user gave.
        std::fputs("tarv: console service used before start-up\n", stderr);
        std::abort();
    }
    return *the_console.backend;
}

bool power_on(std::unique_ptr<Backend> backend, const Settings& settings, std::string& error) {
    State& s = the_console;
    events_close();
    record_close();
    s.video = Video{};
    s.video.rate = settings.video_hz;
    reset_display(settings.draw_every_pass);
    s.wpad = Wpad{};
    reset_sound();
    s.ending.on_console_account = false;
    s.ending.exiting = false;
    s.ending.failed_while_exiting = false;
    s.rewind = nullptr;
    s.held = Held{};
    set_replaying(false);
    s.sound.mixer_on_game_thread = false;
    s.ending.status_at_end = 0;
    s.ending.stopped_while_exiting = false;
    s.ending.failure_said = false;
    s.backend = std::move(backend);
    if (!settings.events_path.empty()) return events_open(settings.events_path, error);
    return true;
}

}  // namespace console::core
