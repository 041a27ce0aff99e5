// The MODPlay_* calls and the mixing the backends pull through audio_mix.
#include "bar_bounce_mod.h"
#include "bounce_mod.h"
#include "console/modplay.h"
#include "modplayer/player.h"
#include "core/modplay.h"
#include "core/power.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// The console's events log, written to a file of the test's own and read
// back without the pass number that starts each line.
class EventsLog {
public:
    // Members are initialised before this body runs, so path_ is already built when clear hands it
    // to the console.
    EventsLog() { clear(); }
    ~EventsLog() {
        std::string error;
        // Powers on again with settings that do not name path_ before the file goes, since a log
        // whose file is removed under it ends the run.
        console::core::power_on(nullptr, {}, error);
        std::remove(path_.c_str());
    }

    // Switches the console on afresh, at this video rate, with an empty log.
    void clear(int rate = 60) {
        std::string error;
        if (!console::core::power_on(nullptr, {rate, path_}, error)) ADD_FAILURE() << error;
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(path_);
        // Drops everything up to the first space: "12 mod-start 0" gives "mod-start 0". A line
        // without a space is kept whole, because npos + 1 wraps to 0.
        for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
        return out;
    }

private:
    // One per process: ctest runs these tests side by side, and a log whose
    // file another one removes ends the run.
    std::string path_ = testing::TempDir() + "modplay_calls_events-" + std::to_string(getpid()) + ".log";
};

// One log shared by the whole process, built at the first call rather than during static
// initialisation, so the console is first switched on from inside a running test.
EventsLog& events() {
    static EventsLog log;
    return log;
}

// Goes through clear, so changing the rate also empties the log; lines wanted from before must be
// read first.
void set_rate(int hz) { events().clear(hz); }

}  // namespace

namespace {

// One picture's worth of stereo frames at 60 Hz: 60 * 800 = 48000 a second, the same total as the
// 50 * 960 used for the slower rate.
constexpr int kPassFrames = 800;

std::vector<s16> mix(int frames) {
    // Filled with a nonzero pattern, so frames that audio_mix leaves unwritten fail the silence
    // checks instead of passing as zeros.
    std::vector<s16> out(2 * static_cast<std::size_t>(frames), 0x5555);
    console::core::audio_mix(out.data(), frames);
    return out;
}

// Exact zeros only, with no tolerance; an empty vector counts as silent.
bool silent(const std::vector<s16>& v) {
    for (s16 x : v)
        if (x != 0) return false;
    return true;
}

// What the engine alone makes of a module from its start.
std::vector<s16> fresh(const u8* bytes, int frames, modplayer::Clock clock) {
    // Bypasses the MODPlay calls and audio_mix. Tests compare the result sample for sample, so
    // they also require the mix to pass the engine's output through unscaled.
    modplayer::Module m;
    modplayer::load_trusted(m, bytes);
    modplayer::Player p;
    modplayer::start(p, m, clock);
    std::vector<s16> out(2 * static_cast<std::size_t>(frames));
    modplayer::render(p, out.data(), static_cast<std::uint32_t>(frames));
    return out;
}

// Gives each test a console freshly switched on at 60 Hz, an empty log and an initialised record.
// audio_mix takes no record, so what sounds is state shared across the process; Init in SetUp
// keeps one test's playback out of the next.
class ModPlayCalls : public testing::Test {
protected:
    void SetUp() override {
        events().clear();
        set_rate(60);
        MODPlay_Init(&snd);
    }
    MODPlay snd;
};

TEST_F(ModPlayCalls, NothingSoundsUntilStarted) {
    EXPECT_TRUE(silent(mix(kPassFrames)));
    EXPECT_EQ(MODPlay_Start(&snd), -1);  // no module yet
    EXPECT_EQ(MODPlay_SetMOD(&snd, bar_bounce_mod), 0);
    EXPECT_TRUE(silent(mix(kPassFrames)));
    EXPECT_EQ(MODPlay_Stop(&snd), -1);
    // Failed starts and stops are logged with their result, in call order; Init and mixing add no
    // line.
    EXPECT_EQ(events().lines(), (std::vector<std::string>{"mod-start -1", "mod-set bar_bounce.wav", "mod-stop -1"}));
}

TEST_F(ModPlayCalls, StartPlaysFromTheBeginningAndTwiceGivesMinusOne) {
    MODPlay_SetMOD(&snd, bar_bounce_mod);
    EXPECT_EQ(MODPlay_Start(&snd), 0);
    EXPECT_EQ(MODPlay_Start(&snd), -1);
    // Mixed after both starts, so a match with a fresh render shows that the refused second start
    // left the first one's playback intact.
    std::vector<s16> got = mix(3 * kPassFrames);
    EXPECT_EQ(got, fresh(bar_bounce_mod, 3 * kPassFrames, modplayer::Clock::ntsc));
    EXPECT_EQ(events().lines(), (std::vector<std::string>{"mod-set bar_bounce.wav", "mod-start 0", "mod-start -1"}));
}

TEST_F(ModPlayCalls, StopSilencesFromTheNextSample) {
    MODPlay_SetMOD(&snd, bounce_mod);
    MODPlay_Start(&snd);
    std::vector<s16> before = mix(kPassFrames);
    // The last 200 values are 100 stereo frames. Without this check, a pause in the music could
    // pass for the effect of the stop.
    EXPECT_FALSE(silent(std::vector<s16>(before.end() - 200, before.end())));  // sounding at the stop
    EXPECT_EQ(MODPlay_Stop(&snd), 0);
    EXPECT_TRUE(silent(mix(kPassFrames)));
    EXPECT_EQ(MODPlay_Stop(&snd), -1);
    EXPECT_EQ(events().lines().back(), "mod-stop -1");
}

TEST_F(ModPlayCalls, ANewStartAfterStopBeginsAtRowZero) {
    MODPlay_SetMOD(&snd, bounce_mod);
    MODPlay_Start(&snd);
    // Moves playback well past the beginning, so that a start which merely resumed would differ
    // from the fresh render below.
    mix(5 * kPassFrames);
    MODPlay_Stop(&snd);
    EXPECT_EQ(MODPlay_Start(&snd), 0);
    EXPECT_EQ(mix(2 * kPassFrames), fresh(bounce_mod, 2 * kPassFrames, modplayer::Clock::ntsc));
}

TEST_F(ModPlayCalls, SetModDuringPlaybackStopsItAndANewStartRestartsFromRowZero) {
    MODPlay_SetMOD(&snd, bar_bounce_mod);
    MODPlay_Start(&snd);
    // 923 frames, so the module is changed at a point that is not a multiple of a pass.
    mix(kPassFrames + 123);
    EXPECT_EQ(MODPlay_SetMOD(&snd, bounce_mod), 0);
    EXPECT_TRUE(silent(mix(kPassFrames)));  // SetMOD alone does not start
    EXPECT_EQ(MODPlay_Start(&snd), 0);      // nothing plays now, so this starts
    EXPECT_EQ(mix(2 * kPassFrames), fresh(bounce_mod, 2 * kPassFrames, modplayer::Clock::ntsc));
    // The same module again, as the game does on every hit.
    MODPlay_SetMOD(&snd, bounce_mod);
    // Succeeds with no Stop in between because SetMOD has already ended playback; that implicit
    // stop writes no "mod-stop" line, as the list below shows.
    MODPlay_Start(&snd);
    EXPECT_EQ(mix(kPassFrames), fresh(bounce_mod, kPassFrames, modplayer::Clock::ntsc));
    EXPECT_EQ(events().lines(), (std::vector<std::string>{"mod-set bar_bounce.wav", "mod-start 0", "mod-set bounce.wav",
                                                "mod-start 0", "mod-set bounce.wav", "mod-start 0"}));
}

TEST_F(ModPlayCalls, TheClockFollowsThePictureRateAtStart) {
    set_rate(50);
    MODPlay_Init(&snd);
    MODPlay_SetMOD(&snd, bar_bounce_mod);
    MODPlay_Start(&snd);
    EXPECT_EQ(mix(4 * 960), fresh(bar_bounce_mod, 4 * 960, modplayer::Clock::pal));
    MODPlay_Stop(&snd);
    set_rate(60);
    MODPlay_Init(&snd);
    MODPlay_SetMOD(&snd, bar_bounce_mod);
    MODPlay_Start(&snd);
    EXPECT_EQ(mix(4 * 800), fresh(bar_bounce_mod, 4 * 800, modplayer::Clock::ntsc));
}

TEST_F(ModPlayCalls, InitZeroesTheRecordAndStopsPlay) {
    MODPlay_SetMOD(&snd, bar_bounce_mod);
    MODPlay_Start(&snd);
    mix(kPassFrames);
    MODPlay_Init(&snd);
    EXPECT_EQ(snd.mod, nullptr);
    EXPECT_EQ(snd.playing, 0u);
    EXPECT_TRUE(silent(mix(kPassFrames)));
    EXPECT_EQ(MODPlay_Start(&snd), -1);
}

// --- modules from outside --------------------------------------------------------

std::vector<u8> copy_of(const u8* bytes, u32 size) { return std::vector<u8>(bytes, bytes + size); }

struct RefusalCase {
    const char* name;
    void (*spoil)(std::vector<u8>&);
    const char* reason;
};

// Each entry spoils a fresh copy of bar_bounce_mod in one place. Sample records are 30 bytes each
// from offset 20, the song length is at 950, the 128 orders start at 952 and the tag ends at 1083.
// The order changed is the last, 952 + 127 = 1079, so entries beyond the song length count too. In
// a record, bytes 22 and 23 hold the length in words, high byte first, so offset 20 + 30 + 23
// makes the second sample one word, or two bytes, long.
const RefusalCase kRefusals[] = {
    {"too_short", [](std::vector<u8>& b) { b.resize(1000); }, "too short for a module header"},
    {"wrong_tag", [](std::vector<u8>& b) { b[1083] = '!'; },
     "not a 4-channel, 31-sample module (tag is not \"M.K.\")"},
    {"song_length_zero", [](std::vector<u8>& b) { b[950] = 0; }, "song length outside 1 to 128"},
    {"song_length_129", [](std::vector<u8>& b) { b[950] = 129; }, "song length outside 1 to 128"},
    {"pattern_past_the_end", [](std::vector<u8>& b) { b[952 + 127] = 9; },
     "the patterns named in the order table run past the end"},
    {"sample_past_the_end", [](std::vector<u8>& b) { b.pop_back(); }, "sample data runs past the end"},
    {"second_sample_past_the_end", [](std::vector<u8>& b) { b[20 + 30 + 23] = 1; },
     "sample data runs past the end"},
    {"loop_past_the_sample", [](std::vector<u8>& b) {
         b[20 + 26] = 0x0A;  // loop start 2570 words, the sample's end,
         b[20 + 27] = 0x0A;
         b[20 + 29] = 12;    // and 12 words of loop beyond it
     },
     "sample loop runs past the sample's end"},
};

class CheckedModules : public testing::TestWithParam<RefusalCase> {};

// Another module is playing before the refused call, so there is a pointer, a playing flag and a
// log that a partial change would disturb.
TEST_P(CheckedModules, RefusedWithAReasonAndNothingChanges) {
    events().clear();
    MODPlay snd;
    MODPlay_Init(&snd);
    MODPlay_SetMOD(&snd, bounce_mod);
    MODPlay_Start(&snd);
    const std::vector<std::string> logged = events().lines();
    std::vector<u8> bad = copy_of(bar_bounce_mod, bar_bounce_mod_size);
    GetParam().spoil(bad);
    const char* reason = nullptr;
    EXPECT_EQ(MODPlay_SetMODChecked(&snd, bad.data(), static_cast<u32>(bad.size()), &reason), -1);
    EXPECT_STREQ(reason, GetParam().reason);
    EXPECT_EQ(snd.mod, bounce_mod);
    EXPECT_EQ(snd.playing, 1u);
    EXPECT_EQ(events().lines(), logged);
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Refusals, CheckedModules, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckedModule, AFitModulePlaysLikeATrustedOne) {
    events().clear();
    MODPlay snd;
    MODPlay_Init(&snd);
    std::vector<u8> copy = copy_of(bar_bounce_mod, bar_bounce_mod_size);
    // A marker value: acceptance must leave the caller's reason pointer alone, not set it to null.
    const char* reason = "untouched";
    EXPECT_EQ(MODPlay_SetMODChecked(&snd, copy.data(), static_cast<u32>(copy.size()), &reason), 0);
    EXPECT_STREQ(reason, "untouched");
    EXPECT_EQ(MODPlay_Start(&snd), 0);
    EXPECT_EQ(mix(3 * kPassFrames), fresh(bar_bounce_mod, 3 * kPassFrames, modplayer::Clock::ntsc));
    EXPECT_EQ(events().lines(), (std::vector<std::string>{"mod-set bar_bounce.wav", "mod-start 0"}));
    // Ends playback before the copy is destroyed, since the record keeps the caller's pointer and
    // the module's bytes must outlive their use.
    MODPlay_Stop(&snd);
}

// --- two threads ---------------------------------------------------------------------

TEST(ModPlayThreads, CallsFromTheGameWhileAnotherThreadMixes) {
    MODPlay snd;
    MODPlay_Init(&snd);
    std::atomic<bool> done{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> blocks_after_stop{0};
    std::atomic<int> sounding_after_stop{0};
    std::thread mixer([&] {
        std::vector<s16> out(2 * 256);
        while (!done.load()) {
            // Read before mixing. A block already under way when Stop returns may rightly hold
            // sound, so only blocks begun after the flag was seen are judged.
            bool after = stopped.load();
            console::core::audio_mix(out.data(), 256);
            if (after) {
                blocks_after_stop.fetch_add(1);
                if (!silent(out)) sounding_after_stop.fetch_add(1);
            }
        }
    });
    // Two rounds in three leave the module playing, so the next SetMOD has to stop it while the
    // mixer may be in the middle of a block.
    for (int i = 0; i < 300; ++i) {
        MODPlay_SetMOD(&snd, (i & 1) ? bounce_mod : bar_bounce_mod);
        MODPlay_Start(&snd);
        if (i % 3 == 0) MODPlay_Stop(&snd);
        std::this_thread::yield();
    }
    // Sets and starts once more so that the Stop below surely has something to end and must return
    // 0.
    MODPlay_SetMOD(&snd, bar_bounce_mod);
    MODPlay_Start(&snd);
    EXPECT_EQ(MODPlay_Stop(&snd), 0);
    stopped = true;
    // Every block the mixer begins after the stop returned is silence.
    while (blocks_after_stop.load() < 20) std::this_thread::yield();
    done = true;
    // The block count rises before the block is checked for sound, so the total is final only once
    // the thread has been joined.
    mixer.join();
    EXPECT_EQ(sounding_after_stop.load(), 0);
}

}  // namespace
