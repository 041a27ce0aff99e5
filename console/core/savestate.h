// Savestates: the whole machine at a scan of the remotes, kept aside and
// brought back.
//
// A state holds the console's part (the video clock, the remotes' latch, the
// module player's control and, where the game's thread mixes, its voices and
// song position), the game's variables marked CONSOLE_SAVED
// (console/saved.h), and the game's place in its own code: the game's loops
// block in the console's calls, so where it stands is on its stack. The
// game runs on the program's own stack (run_game); a state keeps the part of
// that stack the game uses at the scan, a few hundred bytes, and the
// registers. Bringing a state back copies that part into place and jumps
// there, so the game goes on from the scan as it was. On the page, whose
// calls are not in memory, the game runs in a fiber instead, and a state
// keeps the fiber's C stack and its record of calls (core/game_fiber.h).
//
// Both ends are clean points in WPAD_ScanPads: a state is saved after the
// pass count moved and before the backend polls, and brought back only once
// the backend's poll has returned. No frame above the game's then holds
// memory of its own, so nothing is lost or freed twice by going back.
//
// A state holds addresses of this process: it is for this process only.
// Its digest (state_digest) covers what decides the game, with the module
// player's addresses taken relative to the program, so that two machines
// running the same program can compare it.
#pragma once

#include "console/types.h"
#include "core/wpad.h"
#include "modplayer/player.h"

#include <array>
#include <csetjmp>
#include <string>
#include <vector>

namespace console::core {

// The console's part of a state.
struct MachineState {
    s64 pass = -1;
    std::array<Remote, 4> remotes;
    u32 idle_timeout_seconds = 0;
    bool sound_call_pending = false;  // a MODPlay_ call the mixer has not taken yet
    bool mixer_saved = false;         // the mixing half below is kept (the game's thread mixes)
    bool mixer_playing = false;
    modplayer::Player player;
    s64 sound_started_at = -1;        // the pass of the last MODPlay_Start that started
    // Where the recording stands: its shadow remotes and the last pass it
    // took. Not what decides the game, so not in the digest.
    std::array<Remote, 2> record_shadow;
    s64 record_last_scan = -1;
};

struct Savestate {
    MachineState machine;
    std::vector<u8> game;             // the game's CONSOLE_SAVED variables
    std::vector<u64> stack;           // the game's stack at the scan, from its lowest word up
    const void* stack_at = nullptr;   // where that image goes back
    std::jmp_buf place;               // the registers at the scan
    std::vector<u8> calls;            // the page: the game's fiber and its record of calls
};

// Runs the game's main on this stack, noting where its frames begin, so
// that states can be saved (on the page, in a fiber of its own). The
// program's start-up calls the game through it; it returns only if the
// game's main does.
int run_game(int (*game_main)());

// True when the game runs through run_game and its variables can be found.
bool savestates_possible();

// Keeps states: the one backend that wants them (online play, the sync
// test) sets itself here at video_init; power_on clears it.
class Rewind {
public:
    virtual ~Rewind() = default;
    // At the scan of `pass`, before the backend polls: where to save the
    // machine, or null for no state at this scan.
    virtual Savestate* slot_for(s64 pass) = 0;
    // Right after the backend polled: a state to go back to, or null. The
    // machine is then back at that state's scan, before its poll; came_back
    // says so.
    virtual const Savestate* going_back() = 0;
    virtual void came_back(s64 pass) = 0;
    // A keeper that plays passes ahead to show the last (core/run_ahead.h):
    // how many, whether the pass under way is one of them, and whether it
    // is the one whose picture is shown.
    virtual int ahead() const { return 0; }
    virtual bool playing_ahead() const { return false; }
    virtual bool shows(s64 /*pass*/) const { return false; }
};
void set_rewind(Rewind* rewind);

// While passes are played again (after going back), the events log, the
// recording and the backends' outputs leave them out: they were had once.
bool replaying();
void set_replaying(bool on);

// WPAD_ScanPads' two clean points.
void scan_point();
void after_poll();

// The game's variables as a state holds them: the bytes of its section.
// Empty when there is none.
std::vector<u8> game_variables();

// What decides the game, in parts, as digests: equal parts, equal games.
struct StateDigest {
    u64 game = 0;     // the game's variables
    u64 clock = 0;    // the pass
    u64 remotes = 0;  // the latch of every remote
    u64 sound = 0;    // the module player: the game's record as the console took it, and the
                      // voices and song position where a state keeps them
    u64 all() const;
    // What two machines playing one game must agree on whatever hosts them:
    // the game, the clock and the remotes. The sound part holds the mixer
    // only where the game's thread mixes, and whether a call waits for a
    // mixer on a thread of its own is a matter of timing.
    u64 shared_game() const;
    // "" when equal; else the parts that differ, named.
    std::string differs_from(const StateDigest& other) const;
};
StateDigest state_digest(const Savestate& s);

// The digest of the machine as it stands now, at a scan before the backend
// polls, as state_digest gives it for a state saved there; for a program
// that cannot save states.
StateDigest digest_now();

// Saves the machine now; for tests and figures that call it where
// WPAD_ScanPads would (the clean point). Returns false after saving, true
// when load_state brought the machine back here.
bool save_state(Savestate& s);
[[noreturn]] void load_state(const Savestate& s);

}  // namespace console::core
