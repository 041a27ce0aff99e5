// A non-blocking IPv4 UDP socket, and the addresses it talks to.
#pragma once

#include "console/types.h"

#include <netinet/in.h>

#include <string>

namespace console::online {

struct Address {
    sockaddr_in sa{};
    bool operator==(const Address& o) const {
        return sa.sin_addr.s_addr == o.sa.sin_addr.s_addr && sa.sin_port == o.sa.sin_port;
    }
    std::string text() const;
};

// Resolves "NAME" or a dotted address to an IPv4 address with this port.
bool resolve(const std::string& host, int port, Address& out, std::string& error);

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds to this address (port 0: any free port).
    bool open(const Address& local, std::string& error);
    int port() const;

    // False when the datagram could not be handed to the system; a lost
    // datagram is the network's business, not an error.
    bool send(const Address& to, const u8* data, size_t size);
    // One datagram, or -1 when none is waiting. Longer datagrams are cut to
    // `capacity` and reported with their full size, so the reader refuses them.
    long receive(u8* data, size_t capacity, Address& from);
    // Waits up to timeout_ms for a datagram; true when one is waiting.
    bool wait_readable(int timeout_ms);

private:
    int fd_ = -1;
};

}  // namespace console::online
