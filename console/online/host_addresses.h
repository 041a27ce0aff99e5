// The addresses a friend may reach this host at, for its link.
#pragma once

#include "online/udp_socket.h"

#include <string>
#include <vector>

namespace console::online {

// A host on a named address: that one. On every address: each of this
// machine's that another machine could use (not loopback, not link-local),
// IPv4 first; loopback only when there is nothing else. All with this port.
std::vector<Address> host_addresses(const std::string& bound, int port);

}  // namespace console::online
