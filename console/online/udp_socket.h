// A non-blocking UDP socket for IPv4 and IPv6, and the addresses it talks to.
#pragma once

#include "console/types.h"

#include <netinet/in.h>
#include <sys/socket.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <array>
#include <string>
#include <vector>

#ifndef _WIN32
// A socket is a descriptor like any other here; Windows closes it with a
// call of its own (console/windows/include/sys/socket.h).
inline int close_socket(int fd) { return ::close(fd); }
#endif

namespace console::online {

// An IPv4 or IPv6 address with its port. An IPv4 peer seen through a socket
// that takes both families (as ::ffff:a.b.c.d) is kept in its IPv4 form, so
// that one peer has one Address whichever socket saw it.
class Address {
public:
    Address() = default;
    // From what the system gave; false for a family other than the two.
    static bool from_system(const sockaddr* sa, socklen_t length, Address& out);
    // Every address of this host (:: or 0.0.0.0), or its loopback (::1,
    // 127.0.0.1), with this port.
    static Address any(int family, int port);
    static Address loopback(int family, int port);

    int family() const { return storage_.ss_family; }  // AF_INET, AF_INET6, or AF_UNSPEC when empty
    bool empty() const { return family() == AF_UNSPEC; }
    int port() const;
    void set_port(int port);
    bool is_any() const;  // :: or 0.0.0.0

    // The browser at this UDP address, as its data channel reaches us: a
    // peer of its own, never the datagrams that come from the address
    // itself (those may be anyone's who can send from it). It differs in
    // identity() and text(), and is of the same host as the address.
    Address through_channel() const;
    bool channel() const { return channel_; }

    const sockaddr* system() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t system_length() const;

    // What tells one address from another, as bytes: the family, the port,
    // the 16 bytes of the address (an IPv4 one in the first 4), the scope.
    static constexpr size_t kIdentitySize = 1 + 2 + 16 + 4;
    std::array<u8, kIdentitySize> identity() const;
    bool operator==(const Address& o) const { return identity() == o.identity(); }
    // Of one host, whatever the port: the same IPv4 address, or the same
    // /64 of IPv6 (what one home or one machine is given). Budgets for
    // strangers are counted so.
    bool same_host(const Address& o) const;

    // "127.0.0.1:47474", "[::1]:47474", "[fe80::1%eth0]:47474"; a browser's
    // channel: "127.0.0.1:47474 (browser)".
    std::string text() const;

private:
    sockaddr_storage storage_{};
    bool channel_ = false;
};

// Resolves a name or an address ("::1", "127.0.0.1", a name with A or AAAA
// records) to its addresses with this port, in the order the system
// prefers. The message names the host escaped, as the user wrote it.
bool resolve(const std::string& host, int port, std::vector<Address>& out, std::string& error);

// What online play sends and receives through: datagrams to and from
// addresses. The UDP socket is one; a test's or a fuzzer's memory is
// another, and a browser's data channel plugs in here.
class Transport {
public:
    virtual ~Transport() = default;
    // False when the datagram could not be handed on; a lost datagram is
    // the network's business, not an error.
    virtual bool send(const Address& to, const u8* data, size_t size) = 0;
    // One datagram, or -1 when none is waiting. Longer datagrams are cut to
    // `capacity` and reported with their full size, so the reader refuses them.
    virtual long receive(u8* data, size_t capacity, Address& from) = 0;
    // Waits up to timeout_ms for a datagram; true when one is waiting.
    virtual bool wait_readable(int timeout_ms) = 0;
};

class UdpSocket final : public Transport {
public:
    UdpSocket() = default;
    ~UdpSocket() override;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds to this address (port 0: any free port). On :: the socket takes
    // IPv4 as well, where the system lets it.
    bool open(const Address& local, std::string& error);
    int port() const;
    bool on_every_address() const;  // bound to :: or 0.0.0.0
    int family() const { return family_; }
    bool both_families() const { return both_; }

    bool send(const Address& to, const u8* data, size_t size) override;
    long receive(u8* data, size_t capacity, Address& from) override;
    bool wait_readable(int timeout_ms) override;

private:
    int fd_ = -1;
    int family_ = AF_UNSPEC;
    bool both_ = false;
};

// The host's socket for --host [ADDRESS:]PORT: without an address, both
// families on every address (one IPv6 socket that takes IPv4 too; IPv4 alone
// where the system has no IPv6); with one, that address's family.
bool open_for_hosting(UdpSocket& socket, const std::string& address, int port, std::string& error);

// The joiner's socket for --join HOST[:PORT], of the family of the host's
// first address, and that address.
bool open_for_joining(UdpSocket& socket, const std::string& host, int port, Address& peer, std::string& error);

}  // namespace console::online
