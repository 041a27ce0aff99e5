#include "online/host_addresses.h"

#include "online/invite.h"

namespace console::online {

namespace {

// Lower is more likely to reach this host from another machine; -1: never.
int rank(const Address& a) {
    const sockaddr* sa = a.system();
    if (sa->sa_family == AF_INET) {
        const u32 ip = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
        const u32 top = ip >> 24;
        if (top == 0 || top == 127 || top >= 224) return -1;  // this network, loopback, multicast and above
        if ((ip >> 16) == 0xA9FE) return -1;                  // link-local
        const bool private_ = top == 10 || (ip >> 20) == 0xAC1 || (ip >> 16) == 0xC0A8 ||
                              (ip >> 22) == (100u << 2 | 1u);  // 10/8, 172.16/12, 192.168/16, 100.64/10
        return private_ ? 3 : 1;
    }
    if (sa->sa_family != AF_INET6) return -1;
    const u8* b = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr.s6_addr;
    // Global unicast is 2000::/3; loopback, link-local, unique-local,
    // multicast and IPv4-mapped all lie outside it.
    return (b[0] & 0xE0) == 0x20 ? 2 : -1;
}

bool loopback(const Address& a) {
    const sockaddr* sa = a.system();
    if (sa->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr) >> 24) == 127;
    return sa->sa_family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
}

}  // namespace

std::vector<Address> rank_addresses(const std::vector<Address>& local, const Address& outside, int port) {
    std::vector<Address> out;
    const auto add = [&](Address a) {
        a.set_port(port);
        for (const Address& b : out)
            if (b == a) return;
        if (out.size() < kInviteMostAddresses) out.push_back(a);
    };
    // The router's port may differ from ours: it is kept as the router said.
    if (!outside.empty() && rank(outside) >= 0) out.push_back(outside);
    for (int r = 1; r <= 3; ++r)
        for (const Address& a : local)
            if (rank(a) == r) add(a);
    if (out.empty()) {
        for (const Address& a : local)
            if (loopback(a)) add(a);
        if (out.empty()) add(Address::loopback(AF_INET, port));
    }
    return out;
}

std::vector<Address> host_addresses(const std::string& bound, int port, const Address& outside) {
    std::vector<Address> out;
    if (!bound.empty()) {
        std::string error;
        resolve(bound, port, out, error);
        return out;
    }
    return rank_addresses(interface_addresses(), outside, port);
}

}  // namespace console::online
