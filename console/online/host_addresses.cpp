#include "online/host_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace console::online {

namespace {

bool worth_giving(const Address& a) {
    const sockaddr* sa = a.system();
    if (sa->sa_family == AF_INET) {
        const u32 ip = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
        return (ip >> 24) != 127 && (ip >> 16) != 0xA9FE;  // loopback, link-local
    }
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
    return !IN6_IS_ADDR_LOOPBACK(&ip) && !IN6_IS_ADDR_LINKLOCAL(&ip) && !IN6_IS_ADDR_UNSPECIFIED(&ip) &&
           !IN6_IS_ADDR_V4MAPPED(&ip);
}

}  // namespace

std::vector<Address> host_addresses(const std::string& bound, int port) {
    std::vector<Address> out;
    if (!bound.empty()) {
        std::string error;
        resolve(bound, port, out, error);
        return out;
    }
    std::vector<Address> v4, v6;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
            const int family = i->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6) continue;
            Address a;
            const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
            if (!Address::from_system(i->ifa_addr, length, a) || !worth_giving(a)) continue;
            a.set_port(port);
            bool seen = false;
            for (const Address& b : family == AF_INET ? v4 : v6) seen = seen || b == a;
            if (!seen) (family == AF_INET ? v4 : v6).push_back(a);
        }
        freeifaddrs(list);
    }
    out = v4;
    out.insert(out.end(), v6.begin(), v6.end());
    if (out.empty()) out.push_back(Address::loopback(AF_INET, port));
    return out;
}

}  // namespace console::online
