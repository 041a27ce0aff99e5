// How long a program takes from being started to its end, as a shell or a
// test runner sees it: starts it COUNT times, one after the other, its output
// thrown away, and prints the median and lowest wall time and the median CPU
// time (user and system) of one run, in microseconds, on one line:
//   spawn_times COUNT PROGRAM [ARGUMENT...]
//   wall_median_us wall_lowest_us cpu_median_us
// A run that does not end with status 0 stops it with status 1.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

double now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const long count = argc >= 3 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc < 3 || !end || *end || count < 1 || count > 100000) {
        std::fprintf(stderr, "usage: spawn_times COUNT PROGRAM [ARGUMENT...]  (COUNT from 1 to 100000)\n");
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<double> wall, cpu;
    for (long i = 0; i < count; ++i) {
        const double start = now_us();
        pid_t pid = 0;
        if (const int e = posix_spawn(&pid, argv[2], &actions, nullptr, argv + 2, environ); e != 0) {
            std::fprintf(stderr, "spawn_times: cannot start %s: %s\n", argv[2], std::strerror(e));
            return 1;
        }
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "spawn_times: %s did not end with status 0\n", argv[2]);
            return 1;
        }
        wall.push_back(now_us() - start);
        cpu.push_back(double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec));
    }
    std::printf("%.1f %.1f %.1f\n", median(wall), *std::min_element(wall.begin(), wall.end()), median(cpu));
    return 0;
}
