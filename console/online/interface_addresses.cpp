// This machine's addresses from getifaddrs (Windows: interface_addresses_windows.cpp).
#include "online/host_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace console::online {

std::vector<Address> interface_addresses() {
    std::vector<Address> out;
    ifaddrs* list = nullptr;
    // On failure the result is empty, just as when no interface qualifies; callers cannot tell the
    // two apart.
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs may list an interface with no address, so the pointer is tested before its
        // family is read.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        const int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        Address a;
        if (Address::from_system(i->ifa_addr, length, a)) out.push_back(a);
    }
    // The list is ours to free, so the loop must not return early.
    freeifaddrs(list);
    return out;
}

}  // namespace console::online
