// Prints the figures of online play over a link like a real one: two
// headless tarv programs on 127.0.0.1 through the relay (50 ms each way,
// 20 ms of jitter, 5% loss, duplicates), each with its own script, for a
// number of passes. Each side prints its input delay, the passes that
// waited, its rollbacks (how many, how long, what a pass played again
// costs) and the bytes per second each way. Then the CPU each side took per
// second of play, against one headless program playing the same match
// offline.
//
// Usage: online_link_figures [PASSES] [DELAY_MS JITTER_MS LOSS | direct]
// ("direct": no relay, the two programs talk straight to each other)
#include "relay.h"
#include "tarv_run.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::string passes = argc > 1 ? argv[1] : "3600";
    online_test::Impairment impairment;
    const bool direct = argc > 2 && std::string(argv[2]) == "direct";
    if (argc > 4) {
        impairment.delay_ms = std::atoi(argv[2]);
        impairment.jitter_ms = std::atoi(argv[3]);
        impairment.loss = std::atof(argv[4]);
    }
    tarv_test::TempDir dir;
    // Into a two-player match, then both bars moving now and then.
    std::string host = "10 1 A\n12 1 -\n20 1 DOWN\n22 1 -\n30 1 A\n31 1 -\n";
    std::string join;
    for (int pass = 60; pass < std::atoi(passes.c_str()); pass += 90) {
        host += std::to_string(pass) + " 1 UP\n" + std::to_string(pass + 30) + " 1 DOWN\n" +
                std::to_string(pass + 60) + " 1 -\n";
        join += std::to_string(pass + 15) + " 2 DOWN\n" + std::to_string(pass + 50) + " 2 UP\n" +
                std::to_string(pass + 80) + " 2 -\n";
    }
    tarv_test::write_text(dir.file("host.txt"), host);
    tarv_test::write_text(dir.file("join.txt"), join);
    const int port = online_test::free_udp_port();
    online_test::Relay relay(port, impairment);
    const int join_port = direct ? port : relay.port();
    auto h = tarv_test::start_tarv({"--headless", "--passes", passes, "--input", dir.file("host.txt"), "--host",
                                    "127.0.0.1:" + std::to_string(port)});
    auto j = tarv_test::start_tarv({"--headless", "--passes", passes, "--input", dir.file("join.txt"), "--join",
                                    "127.0.0.1:" + std::to_string(join_port)});
    // The CPU of each side: the children's, as each is reaped.
    auto children_cpu = [] {
        rusage r{};
        getrusage(RUSAGE_CHILDREN, &r);
        return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    const double cpu0 = children_cpu();
    const auto hr = tarv_test::wait_tarv(h);
    const double cpu1 = children_cpu();
    const auto jr = tarv_test::wait_tarv(j);
    const double cpu2 = children_cpu();
    // The same match offline: both scripts as one, remote 2 on from the start.
    std::string merged = "0 2 connect\n";
    {
        std::istringstream a(host), b(join);
        std::vector<std::pair<long, std::string>> lines;
        for (std::string line; std::getline(a, line);) lines.push_back({std::atol(line.c_str()), line});
        for (std::string line; std::getline(b, line);) lines.push_back({std::atol(line.c_str()), line});
        std::stable_sort(lines.begin(), lines.end(), [](auto& x, auto& y) { return x.first < y.first; });
        for (const auto& l : lines) merged += l.second + "\n";
    }
    tarv_test::write_text(dir.file("merged.txt"), merged);
    const auto offline = tarv_test::run_tarv({"--headless", "--passes", passes, "--input", dir.file("merged.txt")});
    const double cpu3 = children_cpu();
    if (direct) std::printf("link: direct on 127.0.0.1\n");
    else std::printf("link: %d ms each way, %d ms jitter, %.0f%% loss; relay forwarded %ld, dropped %ld, duplicated %ld\n",
                impairment.delay_ms, impairment.jitter_ms, impairment.loss * 100, relay.forwarded.load(),
                relay.dropped.load(), relay.duplicated.load());
    std::printf("host (status %d):\n%s", hr.status, hr.err.c_str());
    std::printf("joiner (status %d):\n%s", jr.status, jr.err.c_str());
    const double seconds = std::atof(passes.c_str()) / 60.0;
    const double off = (cpu3 - cpu2) / seconds;
    std::printf("CPU per second of play: offline %.2f ms, online host %.2f ms (%.2fx), joiner %.2f ms (%.2fx)\n",
                off * 1e3, (cpu1 - cpu0) / seconds * 1e3, (cpu1 - cpu0) / seconds / off,
                (cpu2 - cpu1) / seconds * 1e3, (cpu2 - cpu1) / seconds / off);
    return hr.status == 0 && jr.status == 0 && offline.status == 0 ? 0 : 1;
}
