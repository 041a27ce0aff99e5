// The vertical blank of the desktop: a steady clock with absolute deadlines.
//
// A desktop monitor may refresh at 60, 75 or 144 Hz, and a virtual display
// has no vertical blank at all, so the game's clock never comes from the
// display. Deadline k lies at origin + k / rate seconds, computed afresh from
// the origin each time, so no rounding error builds up over a long run.
#pragma once

#include "console/types.h"

namespace console::sdl {

using Nanos = s64;

inline constexpr Nanos kSecond = 1'000'000'000;

// The deadlines of successive vertical blanks.
class VsyncSchedule {
public:
    VsyncSchedule(int rate_hz, Nanos origin);

    // A pass asks, at time now, for its vertical blank: returns the instant
    // at which the wait ends. A pass that overran its deadline by less than
    // a period returns at once and the next one keeps to the grid. After a
    // longer stall the grid skips ahead to now instead of running fast to
    // catch up on the blanks it missed.
    Nanos next(Nanos now);

    // Passes that reached their wait after their deadline.
    s64 late() const { return late_; }
    // Vertical blanks passed over after stalls.
    s64 skipped() const { return skipped_; }
    int rate() const { return rate_; }

private:
    Nanos deadline(s64 k) const { return origin_ + k * kSecond / rate_; }

    int rate_;
    Nanos origin_;
    s64 index_ = 0;
    s64 late_ = 0;
    s64 skipped_ = 0;
};

// Now, on the steady clock.
Nanos steady_now();

// Waits until the steady clock reaches deadline, asleep. Returns early,
// false, once stop() is non-zero (a signal arrived).
bool wait_until(Nanos deadline, int (*stop)());

// Lets the calling thread's timers fire close to the instant asked for.
void sharpen_timers();

}  // namespace console::sdl
