#include "frame_clock.h"

#include <cerrno>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

namespace console::desktop {

namespace {
// How long before a deadline the sleep ends and the clock is watched instead.
// Sleeps on Linux wake within tens of microseconds once the timer slack is
// cut; this leaves room for a busy machine without costing much CPU.
constexpr Nanos kWatchMargin = 300'000;
}  // namespace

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
    const Nanos wake = deadline - kWatchMargin;
    if (steady_now() < wake) {
        timespec ts{static_cast<time_t>(wake / kSecond), static_cast<long>(wake % kSecond)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            if (stop && stop()) return false;
        }
    }
    while (steady_now() < deadline) {
        if (stop && stop()) return false;
        sched_yield();
    }
    return true;
}

void sharpen_timers() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

}  // namespace console::desktop
