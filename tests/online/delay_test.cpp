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
    // Worked by hand: a quarter of the fastest one-way trip, in passes,
    // rounded down, from 0 to 2; the slowest trip is rollback's.
    const Case cases[] = {
        {100 * us, 300 * us, 60, 0},     // one machine: 0.003 passes
        {100 * ms, 100 * ms, 60, 0},     // 50 ms: 3 passes, a quarter 0.75
        {100 * ms, 400 * ms, 60, 0},     // the same, however slow the slowest
        {133 * ms, 133 * ms, 60, 0},     // 66.5 ms: 3.99 passes
        {134 * ms, 134 * ms, 60, 1},     // 67 ms: 4.02 passes
        {160 * ms, 160 * ms, 50, 1},     // 80 ms at 20 ms a pass: 4 passes
        {155 * ms, 155 * ms, 50, 0},     // 77.5 ms at 20 ms a pass: 3.88 passes
        {266 * ms, 266 * ms, 60, 1},     // 133 ms: 7.98 passes
        {268 * ms, 268 * ms, 60, 2},     // 134 ms: 8.04 passes
        {2000 * ms, 2000 * ms, 60, 2},   // never more than 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_delay(c.best, c.worst, c.hz), c.delay) << c.best << " " << c.worst << " " << c.hz;
}

}  // namespace
