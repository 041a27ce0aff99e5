#include "online/browser_transport.h"

#include "webrtc/host.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace console::online {

namespace {

constexpr size_t kLargest = 65536;  // a UDP datagram's most, so that nothing the socket gives is cut here

webrtc::Endpoint endpoint_of(const Address& a) { return webrtc::Endpoint(a.system(), a.system_length()); }

// The browsers' host keeps its own clock of retransmits; a tick every few
// milliseconds is as good as one on every read, and cheaper under a flood.
constexpr auto kTickEvery = std::chrono::milliseconds(2);

}  // namespace

BrowserTransport::BrowserTransport(Transport& socket, Log log)
    : socket_(socket), log_(std::move(log)), buffer_(kLargest) {
    webrtc::Host::Callbacks callbacks;
    callbacks.send = [this](const webrtc::Endpoint& to, webrtc::Bytes datagram) {
        Address a;
        if (Address::from_system(to.address(), to.length, a)) socket_.send(a, datagram.data(), datagram.size());
    };
    callbacks.message = [this](const webrtc::Endpoint& peer, webrtc::Bytes message) {
        Address a;
        if (!Address::from_system(peer.address(), peer.length, a)) return;
        ++counters_.from_channels;
        keep(a.through_channel(), message.data(), message.size());
    };
    callbacks.log = [this](const std::string& line) {
        if (log_) log_(line);
    };
    host_ = std::make_unique<webrtc::Host>(std::move(callbacks));
}

BrowserTransport::~BrowserTransport() = default;

const webrtc::LinkInfo& BrowserTransport::link() const { return host_->link(); }

bool BrowserTransport::send(const Address& to, const u8* data, size_t size) {
    if (!to.channel()) return socket_.send(to, data, size);
    if (!host_->send(endpoint_of(to), webrtc::Bytes(data, size))) {
        ++counters_.unsent;
        return false;
    }
    ++counters_.to_channels;
    return true;
}

void BrowserTransport::keep(const Address& from, const u8* data, size_t size) {
    if (waiting_.size() >= kMostWaiting) {
        ++counters_.crowded;
        return;
    }
    waiting_.push_back({from, std::vector<u8>(data, data + size)});
}

int BrowserTransport::read_socket(size_t& size, Address& from) {
    const long n = socket_.receive(buffer_.data(), buffer_.size(), from);
    if (n < 0) return -1;
    size = std::min(static_cast<size_t>(n), buffer_.size());
    if (size == 0 || !webrtc::Host::takes(buffer_[0])) return 0;
    ++counters_.to_browsers;
    host_->feed(endpoint_of(from), webrtc::Bytes(buffer_.data(), size), Clock::now());
    return 1;
}

void BrowserTransport::tick() {
    const Clock::time_point now = Clock::now();
    if (now - last_tick_ < kTickEvery) return;
    last_tick_ = now;
    host_->tick(now);
}

long BrowserTransport::receive(u8* data, size_t capacity, Address& from) {
    tick();
    if (waiting_.empty()) {
        // What the browsers' host takes is not ours to return: read on to
        // the next of ours, or to an empty socket.
        size_t size = 0;
        for (int reads = 0; reads < kReadsPerWait; ++reads) {
            const int got = read_socket(size, from);
            if (got < 0) break;
            if (got == 0) {
                std::memcpy(data, buffer_.data(), std::min(capacity, size));
                return static_cast<long>(size);
            }
            // A browser's message may have come of it.
            if (!waiting_.empty()) break;
        }
        if (waiting_.empty()) return -1;
    }
    Waiting& w = waiting_.front();
    from = w.from;
    // An empty datagram is a datagram too, with nothing to copy.
    if (!w.bytes.empty()) std::memcpy(data, w.bytes.data(), std::min(capacity, w.bytes.size()));
    const long n = static_cast<long>(w.bytes.size());
    waiting_.pop_front();
    return n;
}

bool BrowserTransport::wait_readable(int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    int reads = 0;
    for (;;) {
        tick();
        if (!waiting_.empty()) return true;
        // The socket's datagrams are read here, for only a browser's may be
        // waiting in them; ours are kept to be returned in order.
        size_t size = 0;
        Address from;
        int got;
        while (reads < kReadsPerWait && (got = read_socket(size, from)) >= 0) {
            ++reads;
            if (got == 0) keep(from, buffer_.data(), size);
        }
        if (!waiting_.empty()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || reads >= kReadsPerWait) return false;
        // Woken at least every few milliseconds for the browsers' timers.
        socket_.wait_readable(static_cast<int>(std::min<long long>(left, 5)));
    }
}

std::unique_ptr<Transport> open_browsers(Transport& socket, BrowserTransport::Log log, webrtc::LinkInfo& link,
                                         std::string& error) {
    try {
        auto browsers = std::make_unique<BrowserTransport>(socket, std::move(log));
        link = browsers->link();
        return browsers;
    } catch (const std::runtime_error& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace console::online
