// The host's port for desktops and browsers at once: the host's socket, and
// on it the browsers' host (webrtc/host.h), which takes the datagrams of
// STUN and DTLS (first byte 0-3, 20-63). Everything else, ours beginning
// with 0x54, is read as the socket gave it.
//
// A browser is one peer: its UDP address seen through its channel
// (Address::through_channel), so that what arrives on the channel and a
// datagram of ours from that same address are two peers, never confused.
// What the browser's channel carries are our own datagrams, the handshake's
// and the session's sealed ones, so the listener and the session take a
// browser as they take a desktop: the same cookie, password and keys.
#pragma once

#include "online/udp_socket.h"
#include "webrtc/host.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace console::online {

class BrowserTransport final : public Transport {
public:
    // What the browsers' host says about strangers (at most a line a second).
    using Log = std::function<void(const std::string& line)>;
    // Throws std::runtime_error when the browsers' host cannot start
    // (OpenSSL or usrsctp); the socket must outlive this.
    BrowserTransport(Transport& socket, Log log);
    ~BrowserTransport() override;
    BrowserTransport(const BrowserTransport&) = delete;
    BrowserTransport& operator=(const BrowserTransport&) = delete;

    // What a page needs besides the address and port.
    const webrtc::LinkInfo& link() const;

    bool send(const Address& to, const u8* data, size_t size) override;
    long receive(u8* data, size_t capacity, Address& from) override;
    bool wait_readable(int timeout_ms) override;

    // Datagrams waiting to be read at most: past it, what comes is dropped
    // (a flood costs a bounded queue, and the socket's own buffer is no
    // larger a share of the host).
    static constexpr size_t kMostWaiting = 256;
    // Datagrams read from the socket in one wait at most, so that a flood
    // cannot keep a wait from its end.
    static constexpr int kReadsPerWait = 512;

    struct Counters {
        u64 to_browsers = 0;     // datagrams the socket gave to the browsers' host
        u64 from_channels = 0;   // messages that came on browsers' channels
        u64 to_channels = 0;     // sent on them
        u64 unsent = 0;          // for a browser whose channel is not open
        u64 crowded = 0;         // dropped: kMostWaiting were waiting
    };
    const Counters& counters() const { return counters_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        Address from;
        std::vector<u8> bytes;
    };
    // One datagram from the socket into buffer_: the browsers' host's is fed
    // to it (1), ours is left there, `size` long (0); -1 when none was waiting.
    int read_socket(size_t& size, Address& from);
    void keep(const Address& from, const u8* data, size_t size);
    void tick();

    Transport& socket_;
    Log log_;
    std::unique_ptr<webrtc::Host> host_;
    std::vector<u8> buffer_;
    std::deque<Waiting> waiting_;
    Clock::time_point last_tick_{};
    Counters counters_;
};

// The browsers' host on a host's socket, and what a page needs to reach it
// (besides the address and port); none, with why, when it cannot start
// (OpenSSL or usrsctp): desktops join all the same.
std::unique_ptr<Transport> open_browsers(Transport& socket, BrowserTransport::Log log, webrtc::LinkInfo& link,
                                         std::string& error);

}  // namespace console::online
