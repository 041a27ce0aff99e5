// The joiner's side of the protocol, by hand, for tests that play the other
// side themselves: a socket toward the host on 127.0.0.1, Hellos until the
// host starts the session, an Echo for every Ping and a StartAck for every
// Start; every other packet of the session goes to the test.
#pragma once

#include "online/protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace online_test {

inline u64 steady_ns() {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

class HandJoiner {
public:
    HandJoiner(int host_port, u32 session) : session_(session) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        host_.sin_family = AF_INET;
        host_.sin_port = htons(static_cast<uint16_t>(host_port));
        host_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~HandJoiner() { close(fd_); }
    HandJoiner(const HandJoiner&) = delete;
    HandJoiner& operator=(const HandJoiner&) = delete;

    u64 begin = 0;   // the instant of pass 0, once the Start came
    int delay = -1;  // the input delay the Start named

    void send(console::online::Packet p) {
        p.session = session_;
        p.seq = seq_++;
        const auto bytes = console::online::encode_packet(p);
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&host_), sizeof host_);
    }

    // Says hello when due, waits up to wait_ms for packets, answers the
    // handshake's and hands the others to take(packet).
    template <class Take>
    void pump(int wait_ms, Take take) {
        namespace online = console::online;
        const u64 t = steady_ns();
        if (begin == 0 && t >= next_hello_) {
            online::Packet hello;
            hello.kind = online::Kind::Hello;
            hello.version = online::version_field(TARV_VERSION);
            hello.video_hz = 60;
            send(hello);
            next_hello_ = t + 200'000'000;
        }
        pollfd pfd{fd_, POLLIN, 0};
        poll(&pfd, 1, wait_ms);
        u8 buf[128];
        long n;
        while ((n = recv(fd_, buf, sizeof buf, 0)) >= 0) {
            online::Packet p;
            if (online::parse_packet(buf, static_cast<size_t>(n), {session_, 0, true}, p) != online::Verdict::Ok)
                continue;
            if (p.kind == online::Kind::Ping) {
                online::Packet echo = p;
                echo.kind = online::Kind::Echo;
                echo.t1 = steady_ns();
                send(echo);
            } else if (p.kind == online::Kind::Start) {
                begin = p.t0;
                delay = p.delay;
                online::Packet ack = p;
                ack.kind = online::Kind::StartAck;
                send(ack);
            } else {
                take(p);
            }
        }
    }

private:
    u32 session_;
    int fd_ = -1;
    sockaddr_in host_{};
    u32 seq_ = 1;
    u64 next_hello_ = 0;
};

}  // namespace online_test
