// Prints the figures of online play over a link like a real one: two
// headless tarv programs on 127.0.0.1 through the relay (50 ms each way,
// 20 ms of jitter, 5% loss, duplicates), each with its own script, for a
// number of passes. Each side prints its input delay, the passes that
// waited and the bytes per second each way.
//
// Usage: online_link_figures [PASSES] [DELAY_MS JITTER_MS LOSS | direct]
// ("direct": no relay, the two programs talk straight to each other)
#include "relay.h"
#include "tarv_run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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
    const auto hr = tarv_test::wait_tarv(h), jr = tarv_test::wait_tarv(j);
    if (direct) std::printf("link: direct on 127.0.0.1\n");
    else std::printf("link: %d ms each way, %d ms jitter, %.0f%% loss; relay forwarded %ld, dropped %ld, duplicated %ld\n",
                impairment.delay_ms, impairment.jitter_ms, impairment.loss * 100, relay.forwarded.load(),
                relay.dropped.load(), relay.duplicated.load());
    std::printf("host (status %d):\n%s", hr.status, hr.err.c_str());
    std::printf("joiner (status %d):\n%s", jr.status, jr.err.c_str());
    return hr.status == 0 && jr.status == 0 ? 0 : 1;
}
