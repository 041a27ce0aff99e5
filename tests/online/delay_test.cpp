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
    // Worked by hand: one way = worst / 2 + (worst - best) / 4; passes = one
    // way / pass + 3/4, rounded up, from 1 to 30.
    const Case cases[] = {
        {100 * us, 300 * us, 60, 1},  // one machine: 0.2 ms, 0.76 passes
        {8333 * us, 8333 * us, 60, 1},  // 4.17 ms: exactly 1.00 pass
        {8400 * us, 8400 * us, 60, 2},  // a hair more
        {65 * ms, 130 * ms, 60, 6},     // 81.25 ms: 4.88 + 0.75 = 5.63
        {100 * ms, 100 * ms, 50, 4},    // 50 ms at 20 ms a pass: 3.25
        {100 * ms, 100 * ms, 60, 4},    // 50 ms at 16.7 ms a pass: 3.75
        {2000 * ms, 2000 * ms, 60, 30}, // never more than 30
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_delay(c.best, c.worst, c.hz), c.delay) << c.best << " " << c.worst << " " << c.hz;
}

}  // namespace
