/*
 * Passes datagrams between a host and one joiner over a single loopback socket, spoiling the link
 * on the way. A background thread reads each datagram, tells host from joiner by source address,
 * lets the tap see it, then drops it or queues one or two copies with a due time; the same loop
 * sends whatever has fallen due. Callers on other threads share only the joiner's port, under a
 * mutex, and a few atomics.
 */
#include "relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>
#include <vector>

namespace online_test {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

// Port 0 lets the kernel choose, so the real number is read back with getsockname. The socket is
// non-blocking because the relay's loop reads until nothing is left.
int bound_socket(int port, int& bound_port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa = loopback(port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        throw std::runtime_error("relay: cannot bind a socket on 127.0.0.1");
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    bound_port = ntohs(sa.sin_port);
    return fd;
}

struct Pending {
    Clock::time_point due;
    sockaddr_in to;
    std::vector<uint8_t> data;
};

}  // namespace

// The port is released before returning, so another process can take it before the caller binds
// it.
int free_udp_port() {
    int port = 0;
    const int fd = bound_socket(0, port);
    close(fd);
    return port;
}

// The socket is bound before the thread starts, so port() is right as soon as the constructor
// returns.
Relay::Relay(int host_port, Impairment impairment, Tap tap)
    : host_port_(host_port), impairment_(impairment), delay_ms_(impairment.delay_ms), tap_(std::move(tap)) {
    fd_ = bound_socket(0, port_);
    thread_ = std::thread([this] { run(); });
}

// The thread must have ended before the socket closes, since its loop still uses it. The loop
// waits 1 ms at a time in poll, so the join is short.
Relay::~Relay() {
    stop_ = true;
    thread_.join();
    close(fd_);
}

// Goes straight out: no tap, delay, loss or counter applies. Toward a joiner not yet known it does
// nothing.
void Relay::inject(bool to_host, const std::vector<uint8_t>& data) {
    int port = host_port_;
    if (!to_host) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (joiner_port_ == 0) return;
        port = joiner_port_;
    }
    const sockaddr_in to = loopback(port);
    sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void Relay::run() {
    // A fixed seed repeats the sequence of draws, though which datagram meets which draw still
    // depends on arrival order.
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> jitter(-impairment_.jitter_ms, impairment_.jitter_ms);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const sockaddr_in host = loopback(host_port_);
    sockaddr_in joiner{};
    bool joiner_known = false;
    Clock::time_point joined{};
    std::vector<Pending> pending;
    // Bounded in time and in count, whatever the two sides do.
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(impairment_.seconds);
    long handled = 0;
    while (!stop_ && Clock::now() < give_up && handled < 200000) {
        pollfd p{fd_, POLLIN, 0};
        // Waiting at most 1 ms lets queued datagrams leave close to their due time even when
        // nothing arrives.
        poll(&p, 1, 1);
        uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n;
        // An empty datagram gives 0 and is still relayed; only a negative result, as when the
        // socket is drained, ends the loop.
        while ((n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len)) >= 0) {
            ++handled;
            const bool from_host = from.sin_port == host.sin_port && from.sin_addr.s_addr == host.sin_addr.s_addr;
            if (!from_host && !joiner_known) {
                joiner = from;
                joiner_known = true;
                joined = Clock::now();
                std::lock_guard<std::mutex> lock(mutex_);
                joiner_port_ = ntohs(from.sin_port);
            }
            if (!from_host && (from.sin_port != joiner.sin_port)) continue;  // only the two sides
            // Until the joiner has sent something there is no address to pass the host's datagrams
            // to.
            if (from_host && !joiner_known) continue;
            if (tap_) tap_(from_host, std::vector<uint8_t>(buf, buf + n));
            if (impairment_.outage_every_ms > 0) {
                const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - joined).count();
                // The outage closes each period: with 1000 and 200, datagrams 800 to 999 ms into
                // every second are lost, and the first 800 ms after joining get through.
                if (since % impairment_.outage_every_ms >= impairment_.outage_every_ms - impairment_.outage_ms) {
                    ++lost_in_outages;
                    continue;
                }
            }
            if (chance(random) < impairment_.loss) {
                ++dropped;
                continue;
            }
            const int copies = chance(random) < impairment_.duplicate ? 2 : 1;
            if (copies == 2) ++duplicated;
            for (int c = 0; c < copies; ++c) {
                // Each copy draws its own jitter: with 50 and 20 it waits 30 to 70 ms, so a later
                // datagram can overtake an earlier one.
                const auto due = Clock::now() + std::chrono::milliseconds(delay_ms_.load() + jitter(random));
                pending.push_back({due, from_host ? joiner : host, std::vector<uint8_t>(buf, buf + n)});
            }
            // Junk is due at once and skips loss and delay, but comes only beside a joiner's
            // datagram that survived them.
            for (int j = 0; j < impairment_.junk && !from_host; ++j) {
                std::vector<uint8_t> junk(1 + random() % 200);
                for (uint8_t& b : junk) b = static_cast<uint8_t>(random());
                pending.push_back({Clock::now(), host, std::move(junk)});
            }
            len = sizeof from;
        }
        const auto now = Clock::now();
        for (size_t i = 0; i < pending.size();) {
            if (pending[i].due <= now) {
                sendto(fd_, pending[i].data.data(), pending[i].data.size(), 0,
                       reinterpret_cast<const sockaddr*>(&pending[i].to), sizeof pending[i].to);
                ++forwarded;
                // The next entry slides into this index, so i stays put.
                pending.erase(pending.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }
}

}  // namespace online_test
