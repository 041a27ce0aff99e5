// The desktop's vertical blank: absolute deadlines at 60 or 50 a second, a
// late pass absorbed, a stall skipped over. Times are given, never measured.
#include "sdl/frame_clock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace console::sdl {
namespace {

constexpr Nanos kOrigin = 5 * kSecond;  // any steady-clock reading
constexpr Nanos kMs = 1'000'000;

// A pass whose work takes `work` nanoseconds, waiting each time until the deadline.
Nanos run_passes(VsyncSchedule& s, int passes, Nanos start, Nanos work) {
    Nanos t = start;
    for (int i = 0; i < passes; ++i) {
        const Nanos due = s.next(t + work);
        t = std::max(due, t + work);
    }
    return t;
}

TEST(VsyncSchedule, KeepsExactRateWithNoDriftOverAMinute) {
    for (int hz : {60, 50}) {
        VsyncSchedule s(hz, kOrigin);
        const Nanos end = run_passes(s, hz * 60, kOrigin, 3 * kMs);
        EXPECT_EQ(end, kOrigin + 60 * kSecond) << hz;
        EXPECT_EQ(s.late(), 0) << hz;
        EXPECT_EQ(s.skipped(), 0) << hz;
    }
}

TEST(VsyncSchedule, DeadlinesStandOnTheGridOfTheRate) {
    VsyncSchedule s(60, kOrigin);
    EXPECT_EQ(s.next(kOrigin), kOrigin + 16'666'666);
    EXPECT_EQ(s.next(kOrigin + 16'666'666), kOrigin + 33'333'333);
    EXPECT_EQ(s.next(kOrigin + 40 * kMs), kOrigin + 50 * kMs);
    EXPECT_EQ(s.late(), 0);
}

TEST(VsyncSchedule, ALatePassReturnsAtOnceAndTheNextKeepsTheGrid) {
    VsyncSchedule s(50, kOrigin);
    EXPECT_EQ(s.next(kOrigin + 25 * kMs), kOrigin + 25 * kMs);  // due at 20 ms
    EXPECT_EQ(s.late(), 1);
    EXPECT_EQ(s.next(kOrigin + 27 * kMs), kOrigin + 40 * kMs);
    EXPECT_EQ(s.next(kOrigin + 41 * kMs), kOrigin + 60 * kMs);  // still on the grid
    EXPECT_EQ(s.late(), 1);
    EXPECT_EQ(s.skipped(), 0);
}

TEST(VsyncSchedule, AfterAStallSkipsAheadInsteadOfRunningFast) {
    VsyncSchedule s(50, kOrigin);
    s.next(kOrigin + 1 * kMs);  // pass 1, due at 20 ms
    // The machine stalls for a second.
    const Nanos resumed = kOrigin + 1005 * kMs;
    EXPECT_EQ(s.next(resumed), resumed);
    EXPECT_EQ(s.skipped(), 48);  // blanks 2 to 49 were never seen; 50 stood at 1000 ms
    // From there on every pass waits a whole period again: no burst of passes.
    EXPECT_EQ(s.next(resumed + kMs), kOrigin + 1020 * kMs);
    EXPECT_EQ(s.next(kOrigin + 1021 * kMs), kOrigin + 1040 * kMs);
    EXPECT_EQ(s.late(), 1);
}

}  // namespace
}  // namespace console::sdl
