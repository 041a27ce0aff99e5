// A host that echoes every message on every browser's channel: the live
// tests' far end (see live_netns.py).
//
//   webrtc_echo_host ADDRESS PORT SECONDS [BROWSERS]
//
// Binds ADDRESS:PORT (IPv4 or IPv6), prints the link's info as one line of
// JSON on standard output ({"address", "port", "ufrag", "pwd",
// "fingerprint"}), then serves for SECONDS at most, telling each browser
// that opens or closes on standard error. Ends early, with status 0, once
// BROWSERS (1 unless given) have opened and all have closed again.
#include "webrtc/host.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace console::webrtc;

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: webrtc_echo_host ADDRESS PORT SECONDS [BROWSERS]\n");
        return 2;
    }
    char* end = nullptr;
    long port = std::strtol(argv[2], &end, 10);
    long seconds = std::strtol(argv[3], nullptr, 10);
    long browsers = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 1;
    Endpoint self = Endpoint::parse(argv[1], static_cast<std::uint16_t>(port));
    if (!self.valid() || *end != '\0' || port < 1 || port > 65535 || seconds < 1 || browsers < 1) {
        std::fprintf(stderr, "webrtc_echo_host: \"%s\" port \"%s\" is not an address and port\n", argv[1], argv[2]);
        return 2;
    }
    int fd = socket(self.family(), SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, self.address(), self.length) != 0) {
        std::fprintf(stderr, "webrtc_echo_host: cannot bind %s: %s\n", self.text().c_str(), std::strerror(errno));
        return 1;
    }

    Host* host_ptr = nullptr;
    int open_now = 0, ever = 0;
    Host host(Host::Callbacks{
        [fd](const Endpoint& to, Bytes d) { sendto(fd, d.data(), d.size(), 0, to.address(), to.length); },
        [&](const Endpoint& peer) {
            ++open_now;
            ++ever;
            std::fprintf(stderr, "echo host: %s opened its channel\n", peer.text().c_str());
        },
        [&](const Endpoint& peer, Bytes message) { host_ptr->send(peer, message); },
        [&](const Endpoint& peer) {
            --open_now;
            std::fprintf(stderr, "echo host: %s closed\n", peer.text().c_str());
        },
        [](const std::string& line) { std::fprintf(stderr, "echo host: %s\n", line.c_str()); },
    });
    host_ptr = &host;
    const LinkInfo& link = host.link();
    std::printf("{\"address\": \"%s\", \"port\": %ld, \"ufrag\": \"%s\", \"pwd\": \"%s\", \"fingerprint\": \"%s\"}\n",
                self.address_text().c_str(), port, link.ufrag.c_str(), link.password.c_str(),
                link.fingerprint.c_str());
    std::fflush(stdout);

    auto deadline = Host::Clock::now() + std::chrono::seconds(seconds);
    std::uint8_t buffer[65536];
    while (Host::Clock::now() < deadline && !(ever >= browsers && open_now == 0)) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 10);
        for (;;) {
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) break;
            if (Host::takes(buffer[0]))
                host.feed(Endpoint(reinterpret_cast<sockaddr*>(&from), length), Bytes(buffer, static_cast<std::size_t>(n)),
                          Host::Clock::now());
        }
        host.tick(Host::Clock::now());
    }
    close(fd);
    if (ever < browsers) {
        std::fprintf(stderr, "echo host: %d of %ld browsers opened a channel in %ld s\n", ever, browsers, seconds);
        return 1;
    }
    return 0;
}
