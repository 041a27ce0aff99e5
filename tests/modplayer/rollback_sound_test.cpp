// The sound of a rollback, where the mixer runs on a thread of its own (the
// window's): the passes played again make their MODPlay_ calls on the game's
// record only, and then the mixer is brought in line with what they left,
// changing only what differs. A pass is 800 frames of sound here; the mixer
// plays one pass's worth after every pass, as real time would have it, and
// nothing while passes are played again (they take no time).
//
// Each case plays passes 95 to 104 with the calls first made, goes back to
// pass 100 at the scan of pass 105 (as a state brought back: the game's
// record and the pass of its last start as they were at pass 100), plays 100
// to 104 again with the corrected calls, and listens to pass 105.
#include "bar_bounce_mod.h"
#include "bounce_mod.h"
#include "console/modplay.h"
#include "core/modplay.h"
#include "core/power.h"
#include "core/state.h"
#include "modplayer/player.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using console::core::state;

constexpr int kPassFrames = 800;
constexpr s64 kBack = 100;    // the first pass played again
constexpr s64 kPresent = 105;  // the pass whose scan found the wrong guess

// A call of the game's at a pass: start an effect (SetMOD and Start, as
// the game does), or stop.
enum class Call { Bar, Wall, Stop };
using Calls = std::multimap<s64, Call>;

void make(MODPlay& snd, Call c) {
    if (c == Call::Stop) {
        MODPlay_Stop(&snd);
        return;
    }
    MODPlay_SetMOD(&snd, c == Call::Bar ? bar_bounce_mod : bounce_mod);
    MODPlay_Start(&snd);
}

std::vector<s16> mix(int frames) {
    std::vector<s16> out(2 * static_cast<std::size_t>(frames));
    console::core::audio_mix(out.data(), frames);
    return out;
}

// What the engine alone makes of a module, `skip` frames from its start on.
std::vector<s16> module_from(const u8* bytes, int skip) {
    modplayer::Module m;
    modplayer::load_trusted(m, bytes);
    modplayer::Player p;
    modplayer::start(p, m, modplayer::Clock::ntsc);
    std::vector<s16> out(2 * static_cast<std::size_t>(skip + kPassFrames));
    modplayer::render(p, out.data(), static_cast<std::uint32_t>(skip + kPassFrames));
    return std::vector<s16>(out.end() - 2 * kPassFrames, out.end());
}

// Plays the case and returns the sound of the present pass.
std::vector<s16> play(const Calls& first, const Calls* again) {
    std::string error;
    console::core::power_on(nullptr, {60, ""}, error);
    state().sound.mixer_on_game_thread = false;
    static MODPlay snd;
    MODPlay_Init(&snd);
    MODPlay kept{};
    s64 kept_start = -1;
    for (s64 pass = 95; pass < kPresent; ++pass) {
        state().video.pass = pass;
        if (pass == kBack) {
            kept = snd;
            kept_start = state().sound.started_at;
        }
        for (auto [at, end] = first.equal_range(pass); at != end; ++at) make(snd, at->second);
        mix(kPassFrames);
    }
    if (again) {
        console::core::sound_hold();
        snd = kept;
        state().sound.started_at = kept_start;
        for (s64 pass = kBack; pass < kPresent; ++pass) {
            state().video.pass = pass;
            for (auto [at, end] = again->equal_range(pass); at != end; ++at) make(snd, at->second);
        }
        console::core::sound_reconcile(kBack);
    }
    state().video.pass = kPresent;
    return mix(kPassFrames);
}

bool silent(const std::vector<s16>& v) {
    for (s16 x : v)
        if (x != 0) return false;
    return true;
}

TEST(RollbackSound, OnlyWhatTheCorrectedPassesChangeChanges) {
    struct Case {
        const char* what;
        Calls first, again;
        enum { Goes, Starts, Silence } heard;
        const u8* module;  // for Starts
    };
    const Case cases[] = {
        {"an effect started before the passes played again plays on", {{98, Call::Bar}}, {}, Case::Goes, nullptr},
        {"started again at the same pass, it plays on: not started twice",
         {{102, Call::Wall}}, {{102, Call::Wall}}, Case::Goes, nullptr},
        {"started again a few passes off, it plays on",
         {{101, Call::Bar}}, {{103, Call::Bar}}, Case::Goes, nullptr},
        {"started again at the same pass after another, it plays on",
         {{99, Call::Wall}, {102, Call::Bar}}, {{102, Call::Bar}}, Case::Goes, nullptr},
        {"no longer started: stopped", {{102, Call::Bar}}, {}, Case::Silence, nullptr},
        {"no longer started, and what it cut off is not brought back in the middle",
         {{99, Call::Wall}, {101, Call::Bar}}, {}, Case::Silence, nullptr},
        {"started only by the corrected passes: starts now", {}, {{103, Call::Wall}}, Case::Starts, bounce_mod},
        {"another effect instead: the other starts now",
         {{101, Call::Bar}}, {{101, Call::Wall}}, Case::Starts, bounce_mod},
        {"stopped by the corrected passes: stopped", {{98, Call::Wall}}, {{102, Call::Stop}}, Case::Silence, nullptr},
        {"nothing either way", {}, {}, Case::Silence, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<s16> heard = play(c.first, &c.again);
        switch (c.heard) {
        case Case::Goes: {
            // As if the passes had never been played again.
            const std::vector<s16> straight = play(c.first, nullptr);
            EXPECT_FALSE(silent(straight));
            EXPECT_EQ(heard, straight);
            break;
        }
        case Case::Starts: EXPECT_EQ(heard, module_from(c.module, 0)); break;
        case Case::Silence: EXPECT_TRUE(silent(heard)); break;
        }
    }
    std::string error;
    console::core::power_on(nullptr, {60, ""}, error);
}

}  // namespace
