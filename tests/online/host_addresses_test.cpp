// The addresses a host's link gives, from a machine's interfaces as tables:
// which go in, and in which order. Each expectation is written out by hand
// from the address ranges' RFCs (1918, 6598, 3927, 4193, 4291), not taken
// from the code.
#include "online/host_addresses.h"
#include "online/invite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console::online {
namespace {

// Takes the first address that resolve finds. A failure is recorded with EXPECT, since ASSERT
// cannot stand in a function that returns a value, and the default Address then lets the other
// cases run.
Address at(const std::string& host, int port = 9) {
    std::vector<Address> out;
    std::string error;
    EXPECT_TRUE(resolve(host, port, out, error)) << host << ": " << error;
    return out.empty() ? Address() : out.front();
}

// Lists are compared as text, so that one comparison covers members, order and ports, and a
// mismatch prints something readable.
std::vector<std::string> texts(const std::vector<Address>& list) {
    std::vector<std::string> out;
    for (const Address& a : list) out.push_back(a.text());
    return out;
}

// The link is the exact list expected, in order. A non-empty outside must end in a colon and a
// port, because the test splits it there.
struct Machine {
    const char* what;
    std::vector<std::string> interfaces;
    std::string outside;  // the router's answer, or empty
    std::vector<std::string> link;
};

TEST(HostAddresses, GivesEveryReachableAddressMostLikelyFirst) {
    const std::vector<Machine> machines = {
        {"a home machine: one private IPv4, loopback, link-local IPv6",
         {"127.0.0.1", "192.168.1.20", "::1", "fe80::1%1"}, "", {"192.168.1.20:47474"}},
        {"the router answered: its outside address first, with its own port",
         {"127.0.0.1", "192.168.1.20"}, "203.0.113.9:61000", {"203.0.113.9:61000", "192.168.1.20:47474"}},
        {"global IPv6 before private IPv4, after a public IPv4",
         {"10.0.0.5", "2001:db8::5", "198.51.100.5"}, "",
         {"198.51.100.5:47474", "[2001:db8::5]:47474", "10.0.0.5:47474"}},
        {"unique-local and link-local IPv6 and link-local IPv4 left out",
         {"fd12:3456::1", "fe80::2%1", "169.254.3.4", "172.16.0.1"}, "", {"172.16.0.1:47474"}},
        {"every private range, carrier-grade NAT too, in the order found",
         {"100.64.0.1", "172.31.255.1", "10.1.1.1", "192.168.0.1"}, "",
         {"100.64.0.1:47474", "172.31.255.1:47474", "10.1.1.1:47474", "192.168.0.1:47474"}},
        {"just outside the private ranges is public",
         {"172.32.0.1", "100.128.0.1", "192.169.0.1"}, "",
         {"172.32.0.1:47474", "100.128.0.1:47474", "192.169.0.1:47474"}},
        {"an address on two interfaces, and the outside one also local, given once",
         {"192.168.1.20", "192.168.1.20", "203.0.113.9"}, "203.0.113.9:47474",
         {"203.0.113.9:47474", "192.168.1.20:47474"}},
        {"unspecified, this-network, multicast and broadcast left out",
         {"0.0.0.0", "0.1.2.3", "224.0.0.1", "255.255.255.255", "::", "ff02::1", "192.168.1.2"}, "",
         {"192.168.1.2:47474"}},
        {"nothing but loopback: loopback, so that a host alone still has a link",
         {"127.0.0.1", "::1"}, "", {"127.0.0.1:47474", "[::1]:47474"}},
        {"no interfaces at all", {}, "", {"127.0.0.1:47474"}},
        {"a router answering with a private address is still what it said",
         {"192.168.1.20"}, "10.0.0.1:50000", {"10.0.0.1:50000", "192.168.1.20:47474"}},
    };
    for (const Machine& m : machines) {
        std::vector<Address> local;
        for (const std::string& text : m.interfaces) local.push_back(at(text, 5));  // their ports are not ours
        const Address outside = m.outside.empty() ? Address() : at(m.outside.substr(0, m.outside.rfind(':')),
                                                                   std::stoi(m.outside.substr(m.outside.rfind(':') + 1)));
        EXPECT_EQ(texts(rank_addresses(local, outside, 47474)), m.link) << m.what;
    }
}

TEST(HostAddresses, KeepsToWhatALinkHolds) {
    std::vector<Address> local;
    for (int i = 1; i <= 40; ++i) local.push_back(at("10.0.0." + std::to_string(i)));
    const std::vector<Address> link = rank_addresses(local, at("203.0.113.9", 1), 47474);
    // An ASSERT, because front() and back() below are undefined on an empty list.
    ASSERT_EQ(link.size(), kInviteMostAddresses);
    EXPECT_EQ(link.front().text(), "203.0.113.9:1");
    EXPECT_EQ(link.back().text(), "10.0.0." + std::to_string(kInviteMostAddresses - 1) + ":47474");
}

// A named address replaces the whole search, so the outside address passed along must not show up.
// The second half reads the real interfaces, so it can check only what holds on any machine.
TEST(HostAddresses, AHostOnANamedAddressGivesThatOne) {
    EXPECT_EQ(texts(host_addresses("::1", 5000, at("203.0.113.9", 1))), std::vector<std::string>{"[::1]:5000"});
    // This machine's own: loopback only when it has nothing better, never
    // anything link-local.
    for (const Address& a : host_addresses("", 5000)) {
        EXPECT_EQ(a.port(), 5000) << a.text();
        // IPv6 is written in brackets before its port, so "[fe80" matches only at an address's
        // start, not an inner group as in [2001:db8::fe80]:5000.
        EXPECT_EQ(a.text().find("[fe80"), std::string::npos) << a.text();
    }
}

}  // namespace
}  // namespace console::online
