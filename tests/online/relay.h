// A UDP relay on 127.0.0.1 that makes a link worse: delay with jitter (and
// so reordering), loss, outages, duplicates and rubbish from the joiner's address. The first address other than the
// host's to send becomes the joiner; each side's datagrams go to the other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace online_test {

struct Impairment {
    int delay_ms = 50;      // each way
    int jitter_ms = 20;     // spread, uniform in [-jitter, +jitter]
    double loss = 0.05;
    double duplicate = 0.02;
    int seconds = 120;      // the relay stops by itself after this long
    int junk = 0;           // rubbish datagrams sent to the host beside each of the joiner's
    // Outages, as a Wi-Fi hiccup makes them: every `outage_every_ms` from the
    // joiner's first datagram on, nothing passes either way for `outage_ms`.
    int outage_every_ms = 0;
    int outage_ms = 0;
};

class Relay {
public:
    // What passes through, for a test that reads the session as anyone on
    // the path could: called on the relay's thread, before the impairment.
    using Tap = std::function<void(bool from_host, const std::vector<uint8_t>& data)>;
    Relay(int host_port, Impairment impairment, Tap tap = {});
    ~Relay();
    int port() const { return port_; }
    // Sends from the relay's own address: to the host, as if the joiner sent
    // it; to the joiner (once it is known), as if the host did.
    void inject(bool to_host, const std::vector<uint8_t>& data);

    // The delay each way from now on, for a link that changes mid-run.
    void set_delay(int ms) { delay_ms_.store(ms); }

    std::atomic<long> forwarded{0}, dropped{0}, duplicated{0}, lost_in_outages{0};

private:
    void run();

    int fd_ = -1;
    int port_ = 0;
    int host_port_;
    Impairment impairment_;
    std::atomic<int> delay_ms_;
    Tap tap_;
    std::mutex mutex_;
    int joiner_port_ = 0;  // 0 until the joiner's first datagram
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A UDP port on 127.0.0.1 that was free a moment ago.
int free_udp_port();

}  // namespace online_test
