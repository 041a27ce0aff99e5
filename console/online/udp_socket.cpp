// The UDP socket and the names it resolves (the addresses themselves are
// address.cpp's).
#include "online/udp_socket.h"

#include "script/escape.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace console::online {

namespace {

sockaddr_in6 mapped(const sockaddr_in& v4) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = v4.sin_port;
    v6.sin6_addr.s6_addr[10] = 0xFF;
    v6.sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(&v6.sin6_addr.s6_addr[12], &v4.sin_addr, 4);
    return v6;
}

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool resolve(const std::string& host, int port, std::vector<Address>& out, std::string& error) {
    out.clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // Only the families this machine has an address of, so that a name with
    // both records is not tried first over IPv6 where there is none.
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc == EAI_NONAME || rc == EAI_ADDRFAMILY || rc == EAI_NODATA) {
        // AI_ADDRCONFIG hides ::1 and 127.0.0.1 on a machine with loopback
        // alone; a literal address is what it is.
        hints.ai_flags = 0;
        rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    }
    if (rc != 0 || !found) {
        error = "cannot find the address of '" + script::escaped(host) + "' (" +
                (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc)) + ")";
        return false;
    }
    for (const addrinfo* a = found; a; a = a->ai_next) {
        Address address;
        if (!Address::from_system(a->ai_addr, a->ai_addrlen, address)) continue;
        address.set_port(port);
        bool seen = false;
        for (const Address& o : out) seen = seen || o == address;
        if (!seen) out.push_back(address);
    }
    freeaddrinfo(found);
    if (out.empty()) {
        error = "'" + script::escaped(host) + "' has no IPv4 or IPv6 address";
        return false;
    }
    return true;
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) close_socket(fd_);
}

bool UdpSocket::open(const Address& local, std::string& error) {
    if (fd_ >= 0) {
        close_socket(fd_);
        fd_ = -1;
    }
    const int family = local.family() == AF_INET6 ? AF_INET6 : AF_INET;
    const int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = system_error(std::string("cannot open a UDP socket for ") + (family == AF_INET6 ? "IPv6" : "IPv4"));
        return false;
    }
    bool both = false;
    if (family == AF_INET6) {
        // On :: an IPv6 socket also takes IPv4 unless told not to; the
        // system's default for that differs, so it is said here.
        const int only = local.is_any() ? 0 : 1;
        if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) {
            error = system_error("cannot set up an IPv6 socket");
            close_socket(fd);
            return false;
        }
        both = only == 0;
    }
    Address where = local;
    if (where.empty()) where = Address::any(family, 0);
    if (bind(fd, where.system(), where.system_length()) != 0) {
        error = where.is_any() ? system_error("cannot use UDP port " + std::to_string(where.port()))
                               : system_error("cannot use " + where.text());
        close_socket(fd);
        return false;
    }
    fd_ = fd;
    family_ = family;
    both_ = both;
    return true;
}

int UdpSocket::port() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    Address a;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0 ||
        !Address::from_system(reinterpret_cast<const sockaddr*>(&ss), len, a))
        return 0;
    return a.port();
}

bool UdpSocket::on_every_address() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    Address a;
    return fd_ >= 0 && getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0 &&
           Address::from_system(reinterpret_cast<const sockaddr*>(&ss), len, a) && a.is_any();
}

bool UdpSocket::send(const Address& to, const u8* data, size_t size) {
    if (fd_ < 0) return false;
    ssize_t n = -1;
    if (to.family() == AF_INET && family_ == AF_INET6) {
        // An IPv4 peer through the socket that takes both families.
        if (!both_) return false;
        sockaddr_in v4;
        std::memcpy(&v4, to.system(), sizeof v4);
        const sockaddr_in6 v6 = mapped(v4);
        n = sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
    } else if (to.family() == family_) {
        n = sendto(fd_, data, size, 0, to.system(), to.system_length());
    }
    return n == static_cast<ssize_t>(size);
}

long UdpSocket::receive(u8* data, size_t capacity, Address& from) {
    if (fd_ < 0) return -1;
    for (;;) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        const ssize_t n = recvfrom(fd_, data, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&ss), &len);
        if (n >= 0) {
            if (!Address::from_system(reinterpret_cast<const sockaddr*>(&ss), len, from)) continue;
            return static_cast<long>(n);
        }
        if (errno == EINTR) continue;
        // Nothing waiting; or an ICMP error for an earlier send, which UDP
        // reports here and which says nothing about this datagram.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) continue;
        return -1;
    }
}

bool UdpSocket::wait_readable(int timeout_ms) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int rc = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    return rc > 0 && (p.revents & POLLIN);
}

bool open_for_hosting(UdpSocket& socket, const std::string& address, int port, std::string& error) {
    if (address.empty()) {
        if (socket.open(Address::any(AF_INET6, port), error)) return true;
        // No IPv6 here (or it cannot take IPv4 too): IPv4 alone, as before.
        return socket.open(Address::any(AF_INET, port), error);
    }
    std::vector<Address> found;
    if (!resolve(address, port, found, error)) return false;
    return socket.open(found.front(), error);
}

bool open_for_joining(UdpSocket& socket, const std::string& host, int port, Address& peer, std::string& error) {
    std::vector<Address> found;
    if (!resolve(host, port, found, error)) return false;
    // The first address there is a way to: a name with an AAAA record is
    // still reached over IPv4 from a machine without an IPv6 route.
    bool only_unspecified = true;
    for (const Address& a : found) {
        // A name that stands for the unspecified address (a blocking entry
        // in a hosts file) names no host to join.
        if (a.is_any()) continue;
        only_unspecified = false;
        const int probe = ::socket(a.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (probe < 0) continue;
        const bool routed = connect(probe, a.system(), a.system_length()) == 0;
        close_socket(probe);
        if (!routed) continue;
        peer = a;
        return socket.open(Address::any(a.family(), 0), error);
    }
    error = only_unspecified ? "'" + script::escaped(host) + "' stands for the unspecified address, which no host has"
                             : "no route to '" + script::escaped(host) + "' at " + found.front().text();
    return false;
}

}  // namespace console::online
