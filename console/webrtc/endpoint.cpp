/*
 * Holds an IPv4 or IPv6 address with its port in one sockaddr_storage and reads it by family. An
 * endpoint of neither family is the invalid one: it has no address bytes, its port is 0 and its
 * text is a placeholder. Ordering and equality both rest on compare(), so endpoints can serve as
 * map keys.
 */
#include "webrtc/endpoint.h"

#include <arpa/inet.h>

#include <cstring>

namespace console::webrtc {

Endpoint::Endpoint(const sockaddr* address, socklen_t size) {
    if (address == nullptr) return;
    // The size is checked before the copy, so a truncated address is never read past its end.
    // Anything refused leaves storage zeroed and length 0.
    if (address->sa_family == AF_INET && size >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        std::memcpy(&storage, address, sizeof(sockaddr_in));
        length = sizeof(sockaddr_in);
    } else if (address->sa_family == AF_INET6 && size >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        std::memcpy(&storage, address, sizeof(sockaddr_in6));
        length = sizeof(sockaddr_in6);
    }
}

Endpoint Endpoint::parse(const std::string& text, std::uint16_t port) {
    Endpoint e;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    // inet_pton takes numeric addresses only, so a host name matches neither branch and e stays
    // invalid.
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        e = Endpoint(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    } else if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        e = Endpoint(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
    }
    return e;
}

std::uint16_t Endpoint::port() const {
    if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return 0;
}

// The pointer leads into this object's storage and lasts no longer than the endpoint does.
const std::uint8_t* Endpoint::address_bytes() const {
    if (family() == AF_INET)
        return reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr);
    if (family() == AF_INET6)
        return reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr);
    return nullptr;
}

bool Endpoint::same_address(const Endpoint& other) const {
    // valid() is tested before memcmp because address_bytes() is null otherwise. Two invalid
    // endpoints therefore do not count as the same address.
    return family() == other.family() && valid() &&
           std::memcmp(address_bytes(), other.address_bytes(), address_size()) == 0;
}

std::string Endpoint::address_text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (!valid() || inet_ntop(family(), address_bytes(), buffer, sizeof buffer) == nullptr) return "(no address)";
    return buffer;
}

std::string Endpoint::text() const {
    if (!valid()) return "(no address)";
    std::string a = address_text();
    // The brackets keep the address's own colons apart from the one before the port.
    if (family() == AF_INET6) a = "[" + a + "]";
    return a + ":" + std::to_string(port());
}

int Endpoint::compare(const Endpoint& a, const Endpoint& b) {
    if (a.family() != b.family()) return a.family() < b.family() ? -1 : 1;
    if (!a.valid()) return 0;
    if (int c = std::memcmp(a.address_bytes(), b.address_bytes(), a.address_size()); c != 0) return c;
    if (a.port() != b.port()) return a.port() < b.port() ? -1 : 1;
    return 0;
}

}  // namespace console::webrtc
