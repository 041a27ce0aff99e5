// The lossy relay as a program of its own, for the window tests:
//   online_relay HOST_PORT DELAY_MS JITTER_MS LOSS SECONDS
// prints the port to join on one line, relays between the host on
// 127.0.0.1:HOST_PORT and the first other sender for SECONDS at most (or
// until standard input closes), then prints what it did. A line
// "delay MS" on standard input changes the delay each way from then on.
#include "relay.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: online_relay HOST_PORT DELAY_MS JITTER_MS LOSS SECONDS\n");
        return 2;
    }
    online_test::Impairment impairment;
    impairment.delay_ms = std::atoi(argv[2]);
    impairment.jitter_ms = std::atoi(argv[3]);
    impairment.loss = std::atof(argv[4]);
    impairment.seconds = std::atoi(argv[5]);
    online_test::Relay relay(std::atoi(argv[1]), impairment);
    std::printf("%d\n", relay.port());
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(impairment.seconds);
    std::string line;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            char c;
            if (read(0, &c, 1) <= 0) break;
            if (c != '\n') {
                if (line.size() < 64) line += c;
                continue;
            }
            if (line.rfind("delay ", 0) == 0) {
                const int ms = std::atoi(line.c_str() + 6);
                relay.set_delay(ms);
                std::printf("relay: delay %d ms each way from now\n", ms);
                std::fflush(stdout);
            }
            line.clear();
        }
    }
    std::printf("relay: forwarded %ld, dropped %ld, duplicated %ld\n", relay.forwarded.load(), relay.dropped.load(),
                relay.duplicated.load());
    return 0;
}
