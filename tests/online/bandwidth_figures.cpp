// Prints what online play sends on the host's links: to the joiner and to
// each of two viewers, each way, in bytes per second with the UDP and IPv4
// headers counted (28 bytes a datagram), over a match of random input on
// both sides. Each link goes through a relay of its own on 127.0.0.1 that
// only counts (no delay, no loss).
//
// Usage: online_bandwidth_figures [SECONDS]   (default 20)
#include "relay.h"
#include "tarv_run.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr long kHeaders = 28;  // IPv4 20, UDP 8

struct Count {
    std::atomic<long> to_host{0}, from_host{0}, datagrams_to{0}, datagrams_from{0};
};

// Random presses: a new state every 1 to 30 passes, as hands on keys do.
std::string random_script(int remote, int from, int passes, unsigned seed) {
    static const char* kStates[] = {"-", "UP", "DOWN", "A", "UP+A", "DOWN+B", "-", "UP", "DOWN"};
    std::mt19937 random(seed);
    std::string s;
    for (int p = from; p < passes; p += 1 + static_cast<int>(random() % 30))
        s += std::to_string(p) + " " + std::to_string(remote) + " " + kStates[random() % 9] + "\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (seconds < 1 || seconds > 600) {
        std::fprintf(stderr, "usage: online_bandwidth_figures [SECONDS from 1 to 600]\n");
        return 2;
    }
    const int passes = 60 * seconds + 60;
    tarv_test::TempDir dir;
    // Into a two-player match, then random input on both remotes.
    tarv_test::write_text(dir.file("host.txt"),
                          "10 1 A\n12 1 -\n20 1 DOWN\n22 1 -\n30 1 A\n31 1 -\n" + random_script(1, 60, passes, 1));
    tarv_test::write_text(dir.file("join.txt"), "0 2 -\n" + random_script(2, 60, passes, 2));

    const int port = online_test::free_udp_port();
    online_test::Impairment none{.delay_ms = 0, .jitter_ms = 0, .loss = 0, .duplicate = 0, .seconds = seconds + 60};
    const char* names[] = {"joiner", "viewer 1", "viewer 2"};
    std::vector<std::unique_ptr<Count>> counts;
    std::vector<std::unique_ptr<online_test::Relay>> relays;
    for (int i = 0; i < 3; ++i) {
        counts.push_back(std::make_unique<Count>());
        Count* c = counts.back().get();
        relays.push_back(std::make_unique<online_test::Relay>(
            port, none, [c](bool from_host, const std::vector<uint8_t>& data) {
                const long bytes = static_cast<long>(data.size()) + kHeaders;
                (from_host ? c->from_host : c->to_host) += bytes;
                ++(from_host ? c->datagrams_from : c->datagrams_to);
            }));
    }
    const std::string p = std::to_string(passes);
    tarv_test::Running host = tarv_test::start_tarv(
        {"--headless", "--passes", p, "--input", dir.file("host.txt"), "--host", "127.0.0.1:" + std::to_string(port)});
    std::vector<tarv_test::Running> viewers;
    for (int i = 1; i < 3; ++i)
        viewers.push_back(tarv_test::start_tarv(
            {"--headless", "--passes", p, "--watch", "127.0.0.1:" + std::to_string(relays[i]->port())}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tarv_test::Running join = tarv_test::start_tarv({"--headless", "--passes", p, "--input", dir.file("join.txt"),
                                                     "--join", "127.0.0.1:" + std::to_string(relays[0]->port())});
    const auto started = std::chrono::steady_clock::now();
    tarv_test::RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (tarv_test::Running& v : viewers) tarv_test::wait_tarv(v);
    if (h.status != 0 || j.status != 0) {
        std::fprintf(stderr, "the session failed:\n%s\n%s\n", h.err.c_str(), j.err.c_str());
        return 1;
    }
    std::printf("%d s of play (%d passes) with random input, 2 viewers; bytes per second on the host's links, "
                "28 bytes of UDP/IPv4 headers a datagram counted:\n",
                seconds, passes);
    std::printf("%-10s %14s %14s %12s %12s\n", "link", "host -> it", "it -> host", "datagrams/s", "");
    for (int i = 0; i < 3; ++i) {
        const Count& c = *counts[static_cast<size_t>(i)];
        std::printf("%-10s %11.2f KB/s %9.2f KB/s %6.1f out %5.1f in\n", names[i],
                    static_cast<double>(c.from_host) / 1000.0 / wall, static_cast<double>(c.to_host) / 1000.0 / wall,
                    static_cast<double>(c.datagrams_from) / wall, static_cast<double>(c.datagrams_to) / wall);
    }
    return 0;
}
