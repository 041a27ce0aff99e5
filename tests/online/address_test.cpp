// Addresses of both families, and the sockets of the host and the joiner:
// the host's takes IPv4 and IPv6 at once, an IPv4 peer has one address
// whichever socket saw it, and names come out escaped in messages.
#include "online/udp_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

using namespace console::online;

// Whether this machine has ::1 to test on (a container may have none).
bool has_ipv6_loopback() {
    UdpSocket s;
    std::string error;
    return s.open(Address::loopback(AF_INET6, 0), error);
}

#define SKIP_WITHOUT_IPV6()                                                          \
    if (!has_ipv6_loopback()) GTEST_SKIP() << "this machine has no ::1 to test IPv6 on"

Address resolved(const std::string& host, int port) {
    std::vector<Address> found;
    std::string error;
    EXPECT_TRUE(resolve(host, port, found, error)) << host << ": " << error;
    return found.empty() ? Address() : found.front();
}

TEST(Address, ReadAndWrittenInBothFamilies) {
    const struct {
        const char* host;
        int port;
        const char* text;
        int family;
    } cases[] = {
        {"127.0.0.1", 47474, "127.0.0.1:47474", AF_INET},
        {"::1", 47474, "[::1]:47474", AF_INET6},
        {"2001:db8::7", 1, "[2001:db8::7]:1", AF_INET6},
        {"::", 5000, "[::]:5000", AF_INET6},
        {"0.0.0.0", 65535, "0.0.0.0:65535", AF_INET},
        // An IPv4 address written as IPv6 is the IPv4 address.
        {"::ffff:192.0.2.1", 9, "192.0.2.1:9", AF_INET},
    };
    for (const auto& c : cases) {
        const Address a = resolved(c.host, c.port);
        EXPECT_EQ(a.text(), c.text) << c.host;
        EXPECT_EQ(a.family(), c.family) << c.host;
        EXPECT_EQ(a.port(), c.port) << c.host;
    }
    EXPECT_EQ(resolved("::ffff:192.0.2.1", 9), resolved("192.0.2.1", 9));
    EXPECT_FALSE(resolved("::1", 9) == resolved("::1", 10));
    EXPECT_FALSE(resolved("::1", 9) == resolved("127.0.0.1", 9));
    EXPECT_EQ(Address::loopback(AF_INET6, 3).text(), "[::1]:3");
    EXPECT_EQ(Address::any(AF_INET, 3).text(), "0.0.0.0:3");
    EXPECT_EQ(Address().text(), "(no address)");
}

TEST(Address, NamesComeOutEscapedInMessages) {
    const struct {
        std::string host;
        std::string shown;
    } cases[] = {
        {"no.such.host.invalid", "'no.such.host.invalid'"},
        {"\x1b]0;owned\x07", "'\\x1b]0;owned\\x07'"},
        {"two\nlines", "'two\\nlines'"},
        {"[::1", "'[::1'"},
    };
    for (const auto& c : cases) {
        std::vector<Address> found;
        std::string error;
        EXPECT_FALSE(resolve(c.host, 1, found, error)) << c.shown;
        EXPECT_NE(error.find("cannot find the address of " + c.shown), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    }
}

// One datagram from `from` to `to`'s port on `where`, and what `to` saw.
bool carries(UdpSocket& from, UdpSocket& to, const Address& where, Address& seen) {
    const u8 ping[3] = {'p', 'i', 'n'};
    if (!from.send(where, ping, sizeof ping)) return false;
    if (!to.wait_readable(2000)) return false;
    u8 buf[16];
    return to.receive(buf, sizeof buf, seen) == 3;
}

TEST(UdpSocket, TheHostTakesBothFamiliesOnOneSocket) {
    SKIP_WITHOUT_IPV6();
    UdpSocket host;
    std::string error;
    ASSERT_TRUE(open_for_hosting(host, "", 0, error)) << error;
    EXPECT_EQ(host.family(), AF_INET6);
    EXPECT_TRUE(host.both_families());
    const int port = host.port();
    ASSERT_GT(port, 0);

    for (const char* name : {"127.0.0.1", "::1"}) {
        UdpSocket joiner;
        Address peer;
        ASSERT_TRUE(open_for_joining(joiner, name, port, peer, error)) << name << ": " << error;
        Address seen;
        ASSERT_TRUE(carries(joiner, host, peer, seen)) << name;
        // The joiner's address as the host sees it, in its own family, and
        // the host's answer back to it arrives.
        EXPECT_EQ(seen.family(), std::string(name) == "::1" ? AF_INET6 : AF_INET) << seen.text();
        EXPECT_EQ(seen.port(), joiner.port());
        Address back;
        ASSERT_TRUE(carries(host, joiner, seen, back)) << name;
        EXPECT_EQ(back, peer) << back.text() << " " << peer.text();
    }
}

TEST(UdpSocket, AnAddressGivenIsThatFamilyAlone) {
    SKIP_WITHOUT_IPV6();
    std::string error;
    UdpSocket only6;
    ASSERT_TRUE(open_for_hosting(only6, "::1", 0, error)) << error;
    EXPECT_FALSE(only6.both_families());
    UdpSocket v4;
    std::string ignored;
    ASSERT_TRUE(v4.open(Address::any(AF_INET, 0), ignored));
    // Nothing reaches ::1's socket over IPv4, and it sends nothing to IPv4.
    EXPECT_FALSE(v4.send(Address::loopback(AF_INET6, only6.port()), reinterpret_cast<const u8*>("x"), 1));
    EXPECT_FALSE(only6.send(Address::loopback(AF_INET, v4.port()), reinterpret_cast<const u8*>("x"), 1));

    UdpSocket four;
    ASSERT_TRUE(open_for_hosting(four, "127.0.0.1", 0, error)) << error;
    EXPECT_EQ(four.family(), AF_INET);
}

TEST(UdpSocket, WithoutIpv6TheHostFallsBackToIpv4) {
    SKIP_WITHOUT_IPV6();
    // Another program holds the port for IPv6 alone: the host cannot have
    // both families there, and takes IPv4 alone, as it would on a machine
    // without IPv6.
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int only = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    const int port = ntohs(sa.sin6_port);

    UdpSocket host;
    std::string error;
    ASSERT_TRUE(open_for_hosting(host, "", port, error)) << error;
    EXPECT_EQ(host.family(), AF_INET);
    EXPECT_EQ(host.port(), port);
    close(fd);

    // A port nobody can have: one line, naming it.
    UdpSocket again;
    EXPECT_FALSE(open_for_hosting(again, "", port, error));
    EXPECT_EQ(error, "cannot use UDP port " + std::to_string(port) + ": Address already in use");
}

TEST(UdpSocket, TheJoinerTakesTheFamilyOfTheHostsAddress) {
    SKIP_WITHOUT_IPV6();
    std::string error;
    for (const char* name : {"::1", "127.0.0.1", "localhost"}) {
        UdpSocket joiner;
        Address peer;
        ASSERT_TRUE(open_for_joining(joiner, name, 47474, peer, error)) << name << ": " << error;
        EXPECT_EQ(joiner.family(), peer.family()) << name;
        EXPECT_EQ(peer.port(), 47474);
    }
}

// A name for the unspecified address (as a blocking entry of a hosts file
// makes one) is no host to join: said so, not tried.
TEST(UdpSocket, TheJoinerRefusesTheUnspecifiedAddress) {
    for (const char* name : {"0.0.0.0", "::"}) {
        UdpSocket joiner;
        Address peer;
        std::string error;
        EXPECT_FALSE(open_for_joining(joiner, name, 47474, peer, error)) << name;
        EXPECT_EQ(error, std::string("'") + name + "' stands for the unspecified address, which no host has") << name;
    }
}

}  // namespace
