// Milliseconds from TARV_T0, the launch time in nanoseconds of
// CLOCK_REALTIME set by whoever starts the program, to now; -1 without it.
#pragma once

#include <cstdlib>
#include <ctime>

inline double ms_since_launch() {
    const char* t0 = std::getenv("TARV_T0");
    if (!t0) return -1.0;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const long long now = static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
    return static_cast<double>(now - std::atoll(t0)) / 1e6;
}
