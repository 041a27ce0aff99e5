// Windows: a sleep to an absolute time of the monotonic clock, which the
// window's frame clock makes at every vertical blank (the C library's
// returns at once for one), on a waitable timer.
#pragma once
#include_next <time.h>
#include <pthread_time.h>
#include <windows.h>

static inline int tarv_clock_nanosleep(clockid_t clock, int flags, const struct timespec* until,
                                       struct timespec* left) {
    if (!(flags & TIMER_ABSTIME)) return clock_nanosleep(clock, flags, until, left);
    struct timespec now;
    clock_gettime(clock, &now);
    const long long ns = (until->tv_sec - now.tv_sec) * 1000000000LL + (until->tv_nsec - now.tv_nsec);
    if (ns <= 0) return 0;
    HANDLE timer = CreateWaitableTimerW(NULL, TRUE, NULL);
    if (!timer) {
        Sleep((DWORD)(ns / 1000000));
        return 0;
    }
    LARGE_INTEGER due;
    due.QuadPart = -(ns / 100);  // relative, in 100 ns
    if (SetWaitableTimer(timer, &due, 0, NULL, NULL, FALSE)) WaitForSingleObject(timer, INFINITE);
    CloseHandle(timer);
    return 0;
}
#define clock_nanosleep tarv_clock_nanosleep
