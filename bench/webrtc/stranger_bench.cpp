// What a stranger's datagram costs the browsers' host, and what a browser's
// check does: CPU time per datagram fed, on one thread.
//
//   build/bench/webrtc/webrtc_bench
#include "webrtc/host.h"
#include "webrtc/stun.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace console::webrtc;

namespace {

Host::Callbacks quiet() {
    return Host::Callbacks{[](const Endpoint&, Bytes) {}, nullptr, nullptr, nullptr, nullptr};
}

// A check with the wrong password, from a new address each time.
void BM_WrongPassword(benchmark::State& state) {
    Host host(quiet());
    auto request = make_binding_request(host.link().ufrag, "brow", "not the password, not at all", {1});
    std::uint32_t n = 0;
    auto now = Host::Clock::now();
    for (auto _ : state) {
        ++n;
        Endpoint from = Endpoint::parse("10.1.0.1", static_cast<std::uint16_t>(1024 + n % 60000));
        host.feed(from, request, now);
    }
    state.counters["peers"] = static_cast<double>(host.counters().peers);
}
BENCHMARK(BM_WrongPassword);

// A DTLS ClientHello's first bytes from an address that passed no check.
void BM_UncheckedDtls(benchmark::State& state) {
    Host host(quiet());
    std::vector<std::uint8_t> hello(180, 0);
    hello[0] = 22;
    hello[1] = 0xFE;
    hello[2] = 0xFD;
    auto now = Host::Clock::now();
    Endpoint from = Endpoint::parse("10.1.0.2", 5000);
    for (auto _ : state) host.feed(from, hello, now);
    state.counters["sessions"] = static_cast<double>(host.counters().sessions);
}
BENCHMARK(BM_UncheckedDtls);

// A browser's right check, answered.
void BM_RightCheck(benchmark::State& state) {
    Host host(quiet());
    auto request = make_binding_request(host.link().ufrag, "brow", host.link().password, {2});
    auto now = Host::Clock::now();
    Endpoint from = Endpoint::parse("10.1.0.3", 5000);
    for (auto _ : state) host.feed(from, request, now);
}
BENCHMARK(BM_RightCheck);

}  // namespace
