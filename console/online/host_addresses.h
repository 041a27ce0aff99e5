// The addresses a friend may reach this host at, for its link.
#pragma once

#include "online/udp_socket.h"

#include <string>
#include <vector>

namespace console::online {

// This machine's addresses, as its interfaces that are up have them.
std::vector<Address> interface_addresses();

// Of a machine's addresses and the router's outside one (empty when no
// router answered), those another machine could use, each once, with this
// port, most likely first: the outside one (where a friend anywhere comes
// in), public IPv4 on an interface, global IPv6, then private IPv4 (a friend
// on the same network). Never loopback, link-local, unique-local IPv6,
// multicast or unspecified; loopback only when there is nothing else.
std::vector<Address> rank_addresses(const std::vector<Address>& local, const Address& outside, int port);

// A host on a named address: that one. On every address: rank_addresses of
// this machine's interfaces and the outside one.
std::vector<Address> host_addresses(const std::string& bound, int port, const Address& outside = Address());

}  // namespace console::online
