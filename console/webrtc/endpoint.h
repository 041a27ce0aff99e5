// A browser peer's UDP address, as the socket gave it: IPv4 or IPv6, with
// its port. Peers are told apart by it; same_address ignores the port, for
// the limit of peers per machine.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace console::webrtc {

struct Endpoint {
    sockaddr_storage storage{};
    socklen_t length = 0;

    Endpoint() = default;
    // Copies what recvfrom gave; a family other than IPv4 or IPv6 gives an
    // endpoint that is not valid().
    Endpoint(const sockaddr* address, socklen_t length);
    // "192.0.2.1", "2001:db8::1" and a port; an address that does not read
    // gives an endpoint that is not valid().
    static Endpoint parse(const std::string& address, std::uint16_t port);

    bool valid() const { return family() == AF_INET || family() == AF_INET6; }
    int family() const { return storage.ss_family; }
    std::uint16_t port() const;
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&storage); }
    // The address's bytes, 4 or 16 of them, in network order.
    const std::uint8_t* address_bytes() const;
    std::size_t address_size() const { return family() == AF_INET6 ? 16 : family() == AF_INET ? 4 : 0; }
    bool same_address(const Endpoint& other) const;

    // "192.0.2.1:5000", "[2001:db8::1]:5000".
    std::string text() const;
    // The address alone, as a candidate line in SDP has it.
    std::string address_text() const;

    friend bool operator==(const Endpoint& a, const Endpoint& b) { return compare(a, b) == 0; }
    friend bool operator<(const Endpoint& a, const Endpoint& b) { return compare(a, b) < 0; }

private:
    static int compare(const Endpoint& a, const Endpoint& b);
};

}  // namespace console::webrtc
