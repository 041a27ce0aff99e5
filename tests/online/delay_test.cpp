// The input delay chosen from the round trips that the handshake measured.
#include "online/link.h"

#include <gtest/gtest.h>

namespace {

using console::online::choose_delay;
constexpr console::online::Nanos ms = console::online::kMillisecond;
constexpr console::online::Nanos us = 1000;

TEST(InputDelay, ChosenFromTheRoundTrip) {
    struct Case {
        console::online::Nanos best, worst;
        int hz;
        int delay;
    };
    // Worked by hand: a third of the fastest one-way trip, in passes,
    // rounded to the nearest, from 0 to 2; the slowest trip is rollback's.
    const Case cases[] = {
        {100 * us, 300 * us, 60, 0},     // one machine: 0.003 passes
        {48 * ms, 48 * ms, 60, 0},       // 24 ms: 1.44 passes, a third 0.48
        {52 * ms, 52 * ms, 60, 1},       // 26 ms: 1.56 passes, a third 0.52
        {100 * ms, 100 * ms, 60, 1},     // 50 ms: 3 passes
        {100 * ms, 400 * ms, 60, 1},     // the same, however slow the slowest
        {100 * ms, 100 * ms, 50, 1},     // 50 ms at 20 ms a pass: 2.5 passes
        {148 * ms, 148 * ms, 60, 1},     // 74 ms: 4.44 passes, a third 1.48
        {152 * ms, 152 * ms, 60, 2},     // 76 ms: 4.56 passes, a third 1.52
        {2000 * ms, 2000 * ms, 60, 2},   // never more than 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_delay(c.best, c.worst, c.hz), c.delay) << c.best << " " << c.worst << " " << c.hz;
}

}  // namespace
