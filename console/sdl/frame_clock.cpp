#include "sdl/frame_clock.h"

#include <cerrno>
#include <sys/prctl.h>
#include <time.h>

namespace console::sdl {

VsyncSchedule::VsyncSchedule(int rate_hz, Nanos origin) : rate_(rate_hz > 0 ? rate_hz : 60), origin_(origin) {}

Nanos VsyncSchedule::next(Nanos now) {
    ++index_;
    const Nanos due = deadline(index_);
    if (now <= due) return due;
    ++late_;
    if (now < deadline(index_ + 1)) return now;
    // A stall: stand on the last blank before now and go on from there.
    const s64 k = (now - origin_) * rate_ / kSecond;
    skipped_ += k - index_;
    index_ = k;
    return now;
}

Nanos steady_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Nanos>(ts.tv_sec) * kSecond + ts.tv_nsec;
}

bool wait_until(Nanos deadline, int (*stop)()) {
    // One absolute sleep to the deadline itself. With the timer slack cut
    // (sharpen_timers) the thread wakes within tens of microseconds of it,
    // well inside a period; watching the clock for the last fraction of a
    // millisecond instead cost more CPU than the rest of a waiting menu.
    const timespec ts{static_cast<time_t>(deadline / kSecond), static_cast<long>(deadline % kSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        if (stop && stop()) return false;
    }
    return true;
}

void sharpen_timers() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

}  // namespace console::sdl
