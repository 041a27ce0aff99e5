// A host as the port-mapping test needs one: maps its UDP port on the
// router, says what it got in one line, answers every datagram until a
// signal (SIGINT, SIGTERM, SIGHUP) or 60 s, then removes the mapping and
// says "closed".
//
// Usage: port_mapping_probe PORT [natpmp|upnp|both|none]
//
// Run only inside a network namespace that a test made: it asks whatever
// router the machine has.
#include "online/port_mapping.h"
#include "online/udp_socket.h"

#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile std::sig_atomic_t g_signal = 0;
void on_signal(int signo) { g_signal = signo; }

}  // namespace

int main(int argc, char** argv) {
    using namespace console::online;
    if (argc < 2) {
        std::fprintf(stderr, "usage: port_mapping_probe PORT [natpmp|upnp|both|none]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    PortMapping::Setup setup;
    const std::string methods = argc > 2 ? argv[2] : "both";
    setup.methods = methods == "natpmp" ? PortMapping::NatPmp : methods == "upnp" ? PortMapping::Upnp : PortMapping::Both;
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigaction(signo, &sa, nullptr);
    }

    UdpSocket socket;
    std::string error;
    if (!open_for_hosting(socket, "", port, error)) {
        std::printf("cannot host: %s\n", error.c_str());
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    PortMapping mapping;
    PortMapping::Result r;
    r.reason = "not asked for";
    if (methods != "none") r = mapping.open(port, setup);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (r.ok) std::printf("mapped %s %s%s%s\n", r.method.c_str(), r.public_address.text().c_str(),
                          r.reason.empty() ? "" : "; ", r.reason.c_str());
    else std::printf("unmapped %s\n", r.reason.c_str());
    std::printf("took %lld ms\n", static_cast<long long>(took.count()));
    std::fflush(stdout);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!g_signal && std::chrono::steady_clock::now() < until) {
        if (!socket.wait_readable(50)) continue;
        u8 buf[512];
        Address from;
        const long n = socket.receive(buf, sizeof buf - 5, from);
        if (n < 0 || n > static_cast<long>(sizeof buf - 5)) continue;
        u8 reply[512];
        std::memcpy(reply, "echo:", 5);
        std::memcpy(reply + 5, buf, static_cast<size_t>(n));
        socket.send(from, reply, static_cast<size_t>(n) + 5);
    }
    mapping.close();
    std::printf("closed after signal %d\n", static_cast<int>(g_signal));
    return 0;
}
