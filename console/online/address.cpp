// Addresses, apart from the socket: the page has addresses (the host's, as
// its link names them) but no UDP socket of its own.
#include "online/udp_socket.h"

#include <netdb.h>

#include <cstring>

namespace console::online {

namespace {

bool is_mapped_v4(const in6_addr& a) { return IN6_IS_ADDR_V4MAPPED(&a); }

}  // namespace

// On false, out is a default Address, never a half-filled one. sa must not be null.
bool Address::from_system(const sockaddr* sa, socklen_t length, Address& out) {
    out = Address();
    if (sa->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        std::memcpy(&out.storage_, sa, sizeof(sockaddr_in));
        return true;
    }
    if (sa->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 v6;
        std::memcpy(&v6, sa, sizeof v6);
        // An IPv4 peer on a dual-stack socket arrives as ::ffff:a.b.c.d. Its last four bytes and
        // its port are kept as plain IPv4, so that the same peer compares equal whichever kind of
        // socket saw it.
        if (is_mapped_v4(v6.sin6_addr)) {
            sockaddr_in v4{};
            v4.sin_family = AF_INET;
            v4.sin_port = v6.sin6_port;
            std::memcpy(&v4.sin_addr, &v6.sin6_addr.s6_addr[12], 4);
            std::memcpy(&out.storage_, &v4, sizeof v4);
        } else {
            std::memcpy(&out.storage_, &v6, sizeof v6);
        }
        return true;
    }
    return false;
}

// Any family other than AF_INET6 gives IPv4. The family must be set before set_port, which picks
// the field by it.
Address Address::any(int family, int port) {
    Address a;
    a.storage_.ss_family = static_cast<sa_family_t>(family == AF_INET6 ? AF_INET6 : AF_INET);
    a.set_port(port);  // the address itself is all zeros in either family
    return a;
}

Address Address::loopback(int family, int port) {
    Address a = any(family, port);
    if (family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&a.storage_)->sin6_addr = in6addr_loopback;
    } else {
        reinterpret_cast<sockaddr_in*>(&a.storage_)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    return a;
}

int Address::port() const {
    if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
    if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
    return 0;
}

// Does nothing on an address without a family. The cast keeps the low 16 bits, so 65616 would
// become 80: callers pass 0 to 65535.
void Address::set_port(int port) {
    const u16 p = htons(static_cast<u16>(port));
    if (family() == AF_INET) reinterpret_cast<sockaddr_in*>(&storage_)->sin_port = p;
    if (family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&storage_)->sin6_port = p;
}

bool Address::is_any() const {
    if (family() == AF_INET) return reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr.s_addr == INADDR_ANY;
    if (family() == AF_INET6)
        return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr);
    return false;
}

// Returns a marked copy and leaves this one as it was; an empty address stays unmarked.
Address Address::through_channel() const {
    Address a = *this;
    a.channel_ = !empty();
    return a;
}

socklen_t Address::system_length() const {
    if (family() == AF_INET) return sizeof(sockaddr_in);
    if (family() == AF_INET6) return sizeof(sockaddr_in6);
    return 0;
}

// Lays the address out as fixed bytes: family and channel bit, port with the high byte first (8080
// gives 0x1F, 0x90), the address from byte 3, and for IPv6 the scope from byte 19 with the low
// byte first. Unused bytes stay zero, so equal addresses give equal arrays. same_host and the web
// server's budget both count on the address starting at byte 3.
std::array<u8, Address::kIdentitySize> Address::identity() const {
    std::array<u8, kIdentitySize> id{};
    // The families' numbers are small: the top bit is free for the channel.
    id[0] = static_cast<u8>(family() | (channel_ ? 0x80 : 0));
    const u16 p = static_cast<u16>(port());
    id[1] = static_cast<u8>(p >> 8);
    id[2] = static_cast<u8>(p);
    if (family() == AF_INET) {
        std::memcpy(&id[3], &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, 4);
    } else if (family() == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage_);
        std::memcpy(&id[3], &v6->sin6_addr, 16);
        const u32 scope = v6->sin6_scope_id;
        for (int i = 0; i < 4; ++i) id[19 + i] = static_cast<u8>(scope >> (8 * i));
    }
    return id;
}

// Ignores the port and the channel bit, and for IPv6 compares only the first 8 bytes, the /64,
// since one host can change the rest at will. An empty address matches nothing, not even another
// empty one.
bool Address::same_host(const Address& o) const {
    if (family() != o.family() || empty()) return false;
    const auto a = identity(), b = o.identity();
    const size_t bytes = family() == AF_INET ? 4 : 8;
    return std::equal(a.begin() + 3, a.begin() + 3 + static_cast<long>(bytes), b.begin() + 3);
}

std::string Address::text() const {
    if (empty()) return "(no address)";
    char host[NI_MAXHOST] = "?";
    // NI_NUMERICHOST keeps this from asking a name server, which could block.
    getnameinfo(system(), system_length(), host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    const std::string port_text = std::to_string(port());
    const std::string by = channel_ ? " (browser)" : "";
    if (family() == AF_INET6) return "[" + std::string(host) + "]:" + port_text + by;
    return std::string(host) + ":" + port_text + by;
}

}  // namespace console::online
