// The module player's two threads at once: the game's thread sets, starts
// and stops modules at random while a mixing thread of its own pulls minutes
// of sound through the console, faster than real time. Built with
// -DTARV_SANITIZE=thread this is the race check; in every build it checks
// what the mixer plays against what the calls asked for:
//
// - a block that the mixer starts after a Stop (or a SetMOD, or an Init)
//   has returned, with no call under way, is silent;
// - a block that it starts after a successful Start, with no call under way,
//   is the module's own sound, at the same place as a single-threaded
//   rendering of that module from its beginning (so no block is torn between
//   two states, dropped or played twice).
//
// Now and then the game's thread plays passes ahead (run-ahead): between
// sound_hold and sound_reconcile its calls must not be heard, and the record
// goes back as it stood; the mixer judges those blocks by the calls before.
//
// The game's thread says when each call begins and ends; the mixer reads
// those marks just before and just after each 64-frame block (the size at
// which it takes calls), and judges only blocks that no call overlapped.
#include "bar_bounce_mod.h"
#include "bounce_mod.h"
#include "console/modplay.h"
#include "core/modplay.h"
#include "core/power.h"
#include "modplayer/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = 64;  // frames the mixer plays between two looks at the calls
constexpr std::int64_t kAudioMinutes = 3;
constexpr std::int64_t kBlocks = kAudioMinutes * 60 * console::core::kAudioRate / kBlock;
constexpr std::size_t kMaxCalls = 1 << 18;
// The mixer runs at most this many times faster than real time, so that the
// game's thread, pausing between calls as a game does between frames, makes
// thousands of calls in the minutes of sound.
constexpr std::int64_t kSpeedUp = 20;

struct Module {
    const u8* bytes;
    u32 size;
};
const Module kModules[] = {{bounce_mod, bounce_mod_size}, {bar_bounce_mod, bar_bounce_mod_size}};

// What the record holds after a call, as the game's thread works it out
// from the calls and their results.
struct Expect {
    bool playing = false;
    int module = -1;            // index into kModules, or -1
    std::uint64_t start = 0;    // number of the call that started what plays
};

// A single-threaded rendering of one module from its start, made as far as
// it is asked for.
class Reference {
public:
    explicit Reference(const Module& m) {
        modplayer::load_trusted(module_, m.bytes);
        modplayer::start(player_, module_, modplayer::Clock::ntsc);
    }
    // Block k of the module's sound; null past what the test keeps.
    const s16* block(std::int64_t k) {
        constexpr std::int64_t kKeptBlocks = 60 * console::core::kAudioRate / kBlock;  // a minute
        if (k < 0 || k >= kKeptBlocks) return nullptr;
        while (static_cast<std::int64_t>(frames_.size()) < (k + 1) * 2 * kBlock) {
            const std::size_t at = frames_.size();
            frames_.resize(at + 2 * kBlock * 256);
            modplayer::render(player_, frames_.data() + at, kBlock * 256);
        }
        return frames_.data() + k * 2 * kBlock;
    }

private:
    modplayer::Module module_;
    modplayer::Player player_;
    std::vector<s16> frames_;
};

class GameAndMixerThreads : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(console::core::power_on(nullptr, {60, ""}, error)) << error;
        MODPlay_Init(&record_);
        expects_.resize(kMaxCalls);
    }
    void TearDown() override {
        MODPlay_Stop(&record_);
        std::string error;
        console::core::power_on(nullptr, {}, error);
    }

    // The game's thread: random calls with random pauses until the mixer is
    // done. Returns the number of calls made.
    std::uint64_t game(std::uint32_t seed) {
        std::mt19937 random(seed);
        Expect now;  // after call 0, the Init of SetUp
        std::uint64_t call = 0;
        while (!mixer_done_.load() && call + 1 < kMaxCalls) {
            if (random() % 25 == 0) {
                play_ahead(random);
                continue;
            }
            const std::uint64_t n = ++call;
            began_.store(n);
            const int what = static_cast<int>(random() % 100);
            const int which = static_cast<int>(random() % 2);
            if (what < 30) {
                const s32 result = MODPlay_Start(&record_);
                const bool should = now.module >= 0 && !now.playing;
                if ((result == 0) != should) wrong("Start", result, n);
                if (result == 0) now = {true, now.module, n};
            } else if (what < 60) {
                const s32 result = MODPlay_Stop(&record_);
                if ((result == 0) != now.playing) wrong("Stop", result, n);
                now.playing = false;
            } else if (what < 75) {
                MODPlay_SetMOD(&record_, kModules[which].bytes);
                now = {false, which, 0};
            } else if (what < 90) {
                const char* reason = nullptr;
                const s32 result = MODPlay_SetMODChecked(&record_, kModules[which].bytes,
                                                         kModules[which].size, &reason);
                if (result != 0) wrong("SetMODChecked", result, n);
                now = {false, which, 0};
            } else if (what < 93) {
                // A module that the check refuses changes nothing.
                const char* reason = nullptr;
                const s32 result = MODPlay_SetMODChecked(&record_, kModules[which].bytes, 1000, &reason);
                if (result != -1) wrong("SetMODChecked of a cut module", result, n);
            } else {
                MODPlay_Init(&record_);
                now = {};
            }
            expects_[n] = now;
            ended_.store(n);
            // Mostly a pause of up to a few milliseconds, sometimes calls
            // back to back.
            if (random() % 4 != 0)
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        }
        return call;
    }

    // Calls in passes played ahead and thrown away, with pauses; then the
    // record as it stood, as a saved state puts it back.
    void play_ahead(std::mt19937& random) {
        console::core::sound_hold();
        const s64 from = ++ahead_pass_;
        const MODPlay kept = record_;
        for (int i = 0, calls = 1 + static_cast<int>(random() % 4); i < calls; ++i) {
            switch (random() % 3) {
            case 0: MODPlay_Start(&record_); break;
            case 1: MODPlay_Stop(&record_); break;
            default: MODPlay_SetMOD(&record_, kModules[random() % 2].bytes); break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
        }
        record_ = kept;
        console::core::sound_reconcile(from);
        ++played_ahead_;
    }

    void wrong(const char* call, s32 result, std::uint64_t n) {
        if (first_wrong_.empty())
            first_wrong_ = std::string(call) + " returned " + std::to_string(result) + " at call " +
                           std::to_string(n);
    }

    // The mixing thread: kBlocks blocks, each judged when no call overlapped it.
    void mixer() {
        s16 out[2 * kBlock];
        std::vector<Reference> references(kModules, kModules + 2);
        std::deque<std::pair<std::int64_t, std::uint64_t>> begun_by;  // block, began_ after it
        std::uint64_t judged_start = 0;
        std::vector<std::int64_t> candidates;  // blocks in which that start may have been taken
        const auto t0 = std::chrono::steady_clock::now();
        for (std::int64_t block = 0; block < kBlocks && failure_.empty(); ++block) {
            if (block % 64 == 0) {
                const auto due = t0 + std::chrono::microseconds(block * kBlock * 1'000'000 /
                                                                 console::core::kAudioRate / kSpeedUp);
                std::this_thread::sleep_until(due);
            }
            const std::uint64_t b1 = began_.load(), e1 = ended_.load();
            console::core::audio_mix(out, kBlock);
            const std::uint64_t b2 = began_.load();
            begun_by.emplace_back(block, b2);
            if (begun_by.size() > 4096) begun_by.pop_front();
            if (b1 != e1 || b2 != b1) {
                ++overlapped_;
                continue;
            }
            const Expect& e = expects_[e1];
            if (!e.playing) {
                if (std::any_of(out, out + 2 * kBlock, [](s16 v) { return v != 0; }))
                    failure_ = "block " + std::to_string(block) + " sounds after call " +
                               std::to_string(e1) + " left nothing playing";
                ++silent_judged_;
                continue;
            }
            if (e.start != judged_start) {
                // A start not judged yet: the mixer took it at the top of a
                // block that ended after the Start had begun.
                judged_start = e.start;
                candidates.clear();
                for (const auto& [b, began] : begun_by)
                    if (began >= e.start) candidates.push_back(b);
            }
            Reference& ref = references[e.module];
            if (candidates.empty() || ref.block(block - candidates.front()) == nullptr) {
                ++overlapped_;  // played on past what the test keeps of its reference
                continue;
            }
            std::erase_if(candidates, [&](std::int64_t taken) {
                return std::memcmp(ref.block(block - taken), out, sizeof out) != 0;
            });
            if (candidates.empty()) {
                failure_ = "block " + std::to_string(block) + " is not the sound of module " +
                           std::to_string(e.module) + " as started by call " +
                           std::to_string(e.start) + " (torn, dropped or repeated)";
                break;
            }
            ++playing_judged_;
        }
        mixer_done_.store(true);
    }

    MODPlay record_{};
    std::vector<Expect> expects_;
    std::atomic<std::uint64_t> began_{0}, ended_{0};
    std::atomic<bool> mixer_done_{false};
    std::string first_wrong_;  // the game's thread's
    std::string failure_;      // the mixer's
    std::int64_t overlapped_ = 0, silent_judged_ = 0, playing_judged_ = 0;
    std::int64_t played_ahead_ = 0;
    s64 ahead_pass_ = 0;
};

TEST_F(GameAndMixerThreads, MinutesOfRandomCallsNeverTearWhatTheMixerPlays) {
    std::thread mixing([this] { mixer(); });
    const std::uint64_t calls = game(20261215);
    mixing.join();

    EXPECT_EQ(first_wrong_, "");
    EXPECT_EQ(failure_, "");
    // The run must have judged both kinds of block many times over, or it
    // proves little.
    EXPECT_GT(calls, 1000u);
    EXPECT_GT(silent_judged_, 10000);
    EXPECT_GT(playing_judged_, 10000);
    EXPECT_GT(played_ahead_, 100);
    std::printf("%lld blocks (%lld minutes of sound), %llu calls: %lld silent and %lld playing "
                "blocks judged, %lld overlapped a call\n",
                static_cast<long long>(kBlocks), static_cast<long long>(kAudioMinutes),
                static_cast<unsigned long long>(calls), static_cast<long long>(silent_judged_),
                static_cast<long long>(playing_judged_), static_cast<long long>(overlapped_));
}

}  // namespace
