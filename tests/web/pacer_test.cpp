// The browser's vertical blank against simulated animation-frame clocks: the
// game keeps its own rate whatever the monitor, and a stall costs no burst.
#include "web/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace console::web {
namespace {

// A run of the game's frame loop on an animation-frame clock: frames every
// frame_ms (moved by a small fixed jitter pattern), none between stall_from
// and stall_from + stall_ms. Each pass takes no time and waits again at once,
// so every pass that may go in a frame does.
struct ClockRun {
    std::vector<int> per_frame;  // passes run in each animation frame
    s64 passes = 0;
    s64 skipped = 0;
    size_t after_stall = 0;      // index of the first frame after the stall
};

ClockRun run(int rate, double frame_ms, double seconds, double jitter_ms = 0, double stall_from = -1,
        double stall_ms = 0) {
    FramePacer pacer(rate);
    ClockRun r;
    const double start = 5000;  // pages start with the clock well past zero
    pacer.begin_wait();
    for (int i = 0;; ++i) {
        double tick = start + i * frame_ms + ((i % 3) - 1) * jitter_ms;
        if (stall_from >= 0 && tick >= start + stall_from) {
            if (tick < start + stall_from + stall_ms) continue;
            if (r.after_stall == 0) r.after_stall = r.per_frame.size();
        }
        if (tick > start + seconds * 1000) break;
        int n = 0;
        while (pacer.may_go(tick)) {
            ++n;
            pacer.begin_wait();
        }
        r.per_frame.push_back(n);
    }
    for (int n : r.per_frame) r.passes += n;
    r.skipped = pacer.skipped();
    return r;
}

struct Case {
    const char* name;
    int rate;
    double frame_ms;
    int min_per_frame;  // after the first frame
    int max_per_frame;
};

TEST(FramePacer, KeepsTheGameRateOnAnyMonitor) {
    const Case cases[] = {
        {"60 Hz game, 60 Hz monitor", 60, 1000.0 / 60, 1, 1},
        {"60 Hz game, 144 Hz monitor", 60, 1000.0 / 144, 0, 1},
        {"60 Hz game, 120 Hz monitor", 60, 1000.0 / 120, 0, 1},
        {"60 Hz game, 30 Hz frames", 60, 1000.0 / 30, 2, 2},
        {"50 Hz game, 60 Hz monitor", 50, 1000.0 / 60, 0, 1},
        {"50 Hz game, 144 Hz monitor", 50, 1000.0 / 144, 0, 1},
    };
    for (const Case& c : cases) {
        for (double jitter : {0.0, 1.5}) {
            SCOPED_TRACE(std::string(c.name) + (jitter > 0 ? ", jittery stamps" : ""));
            const ClockRun r = run(c.rate, c.frame_ms, 10, jitter);
            // Ten seconds: rate * 10 passes, the first one at time 0 included.
            EXPECT_NEAR(static_cast<double>(r.passes), c.rate * 10 + 1, 1.0);
            EXPECT_EQ(r.skipped, 0);
            const auto [lo, hi] = std::minmax_element(r.per_frame.begin() + 1, r.per_frame.end());
            EXPECT_GE(*lo, c.min_per_frame);
            EXPECT_LE(*hi, c.max_per_frame);
        }
    }
}

TEST(FramePacer, SkipsAheadAfterAStallWithoutABurst) {
    for (double frame_ms : {1000.0 / 60, 1000.0 / 144, 1000.0 / 30}) {
        SCOPED_TRACE(frame_ms);
        // A two-second stall (a hidden tab, a busy page) from second 3.
        const ClockRun r = run(60, frame_ms, 10, 0, 3000, 2000);
        // The frame after the stall runs one pass: no catching up.
        ASSERT_GT(r.after_stall, 0u);
        EXPECT_EQ(r.per_frame[r.after_stall], 1);
        EXPECT_LE(*std::max_element(r.per_frame.begin() + 1, r.per_frame.end()), frame_ms > 20 ? 2 : 1);
        // The blanks of the stall were passed over, not run: the game's time
        // (passes run and blanks skipped) still matches the clock.
        EXPECT_NEAR(static_cast<double>(r.skipped), 120, 3);
        EXPECT_NEAR(static_cast<double>(r.passes + r.skipped), 601, 2);
    }
}

// Where lateness stops being made up: up to two periods late the owed
// passes run on the grid; from two periods on the grid skips ahead to now,
// so that a page that was busy for a moment does not run a burst of passes.
TEST(FramePacer, TwoPeriodsLateIsAStall) {
    const struct {
        double late_periods;
        bool skips;
    } cases[] = {{0.5, false}, {1.9, false}, {2.1, true}, {3.0, true}, {7.5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.late_periods);
        FramePacer pacer(60);
        pacer.begin_wait();
        ASSERT_TRUE(pacer.may_go(0));
        pacer.begin_wait();  // blank 1
        const double tick = pacer.period() * (1 + c.late_periods);
        ASSERT_TRUE(pacer.may_go(tick));
        EXPECT_EQ(pacer.skipped() > 0, c.skips);
        // Made up: the owed blanks go in this same animation frame.
        int more = 0;
        for (pacer.begin_wait(); pacer.may_go(tick) && more < 20; pacer.begin_wait()) ++more;
        EXPECT_EQ(more, c.skips ? 0 : static_cast<int>(c.late_periods + 0.5));
    }
}

TEST(FramePacer, ShortLatenessIsMadeUpOnTheGrid) {
    // One animation frame comes 23 ms late (a slow frame): the pass it owed
    // runs then, and the next pass stays on the grid, so no time is lost.
    FramePacer pacer(60);
    pacer.begin_wait();
    ASSERT_TRUE(pacer.may_go(0));
    pacer.begin_wait();                 // blank 1, due at 16.7 ms
    EXPECT_FALSE(pacer.may_go(8.0));    // too early: more than half a period before
    EXPECT_TRUE(pacer.may_go(40.0));    // late by 23 ms: goes
    pacer.begin_wait();                 // blank 2, due at 33.3 ms: goes in the same frame
    EXPECT_TRUE(pacer.may_go(40.0));
    pacer.begin_wait();                 // blank 3, due at 50 ms
    EXPECT_FALSE(pacer.may_go(40.0));
    EXPECT_TRUE(pacer.may_go(50.0));
    EXPECT_EQ(pacer.skipped(), 0);
}

}  // namespace
}  // namespace console::web
