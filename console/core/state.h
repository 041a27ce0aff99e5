// The console's run-time state: one record of plain data.
//
// Every service keeps what it must remember between calls here and nowhere
// else, so that power_on() (core/power.h) can put the whole console back to how
// the machine starts, and a reader can see at a glance all that the console
// holds. The game's own globals are the game's, not part of this.
//
// Threads: everything belongs to the game's thread except Sound, whose
// control half is shared under its lock and whose mixing half belongs to the
// thread that mixes (core/modplay.cpp). A stop signal is the process's, not
// the machine's, and is kept outside this record (io/stop.h).
#pragma once

#include "console/modplay.h"
#include "console/wpad.h"
#include "core/backend.h"
#include "core/confirmed.h"
#include "core/wpad.h"
#include "io/file.h"
#include "modplayer/player.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace console::core {

// The video clock: the rate, and how many scans the game has made.
struct Video {
    int rate = 60;  // vertical blanks per second: 60, or 50
    s64 pass = -1;  // the pass in progress: scans so far minus one
};

// The kit's picture (core/display.h).
struct Display {
    u64 (*paint)() = nullptr;                          // the kit's painter, from GRRLIB_Start
    Backend::Picture picture = Backend::Picture::Painted;  // the pass in progress, as the backend said
    int unseen = 0;                                    // UnseenPasses alive
    bool every_pass = false;                           // the kit draws every call at once
    u64 unpainted = 0;                                 // generations given without a painter
};

struct Wpad {
    std::array<Remote, WPAD_MAX_WIIMOTES> remotes;
    u32 idle_timeout_seconds = 0;  // 0: never disconnect for idleness
    // A wrapping backend's capture of what the backends report (core/wpad.h).
    bool capturing = false;
    std::array<std::vector<RemoteInput>, WPAD_MAX_WIIMOTES> captured;
    // The last pass in which the game probed each channel and found no
    // remote there, or -1 (wpad_missed_probe).
    std::array<s64, WPAD_MAX_WIIMOTES> missed_probe{-1, -1, -1, -1};
};

// The module player. The game's calls change the game's record and hand a
// copy of it to the mixer (shared) under the lock, bumping the generation;
// the mixing thread copies it when the generation moved and plays from its
// own half, without the lock. It never reads the game's record, which a
// savestate may rewrite at any scan.
struct Sound {
    std::mutex control_lock;
    MODPlay* active = nullptr;            // the game's record (game thread)
    MODPlay shared{};                     // the record as the mixer takes it; guarded by control_lock
    std::atomic<u64> generation{0};       // bumped under control_lock by every change of shared

    // Game thread. The pass of the last MODPlay_Start that started (kept by
    // savestates), and that of the start the mixer last heard of.
    s64 started_at = -1;
    s64 shared_started_at = -1;
    // While passes are played again, a mixer on a thread of its own hears
    // nothing of their calls (core/modplay.h: sound_hold).
    bool held = false;

    modplayer::Player player;             // mixing thread only
    u64 seen = 0;                         // mixing thread only: generation last taken
    bool playing = false;                 // mixing thread only
    // The mixing thread is the game's own (headless): a savestate keeps the
    // mixing half too.
    bool mixer_on_game_thread = false;
};

class Rewind;

// The recording of the session as an input script (core/recorder.cpp). The shadow
// remotes are the latch as a replay of the lines written so far sets it, so
// a line is written exactly when a replay would otherwise part from the run.
struct Recording {
    io::LineFile file;             // not open: not recording, or closed
    std::array<Remote, 2> shadow;  // remotes 1 and 2: the only ones a script names
    s64 last_scan = -1;            // the last pass whose scan was latched
    s64 ends_before = -1;          // the outputs end before this pass's scan, whatever was played after; -1: none
};

// Outputs of passes not yet confirmed (core/confirmed.h).
struct Held {
    struct Write {
        s64 pass;
        std::function<void()> write;
    };
    s64 confirmed_before = kEveryPass;
    std::deque<Write> writes;
};

struct EventsLog {
    io::LineFile file;  // not open: no log, or closed
};

// How the run ends.
struct Ending {
    bool on_console_account = false;     // end_run rather than the game's exit
    bool exiting = false;                // the exit handler is finishing the outputs
    bool failed_while_exiting = false;   // ... and one of them could not be written
    int status_at_end = 0;               // a fault found only at the end (fail_at_end), or 0
    std::atomic<int> pending_signal{0};  // a stop signal not yet acted on
    bool stopped_while_exiting = false;  // ... or a stop signal ended a wait for one
    bool failure_said = false;           // the run's one line about a failed output is out
};

struct State {
    Video video;
    Display display;
    Wpad wpad;
    Sound sound;
    EventsLog events;
    Recording recording;
    Ending ending;
    Held held;
    Rewind* rewind = nullptr;  // the keeper of savestates (core/savestate.h), if any
    std::unique_ptr<Backend> backend;
};

// The one console of this process. Every service reaches it on every call,
// so the way to it is inline.
extern State the_console;
inline State& state() { return the_console; }

}  // namespace console::core
