/*
 * Opens, binds and uses one non-blocking IPv4 UDP socket, and turns host names into addresses for
 * it. resolve fills an Address, open binds the socket to one, and send, receive and wait_readable
 * then work on that descriptor until the destructor closes it.
 */
#include "online/udp_socket.h"

#include "script/escape.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace console::online {

std::string Address::text() const {
    char buf[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(ntohs(sa.sin_port));
}

bool resolve(const std::string& host, int port, Address& out, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        error = "cannot find the address of '" + script::escaped(host) + "' (" + gai_strerror(rc) + ")";
        return false;
    }
    // The first address found is taken; the hints admit IPv4 alone, so a sockaddr_in holds it.
    // getaddrinfo was given no port, so it is set here, in network byte order.
    std::memcpy(&out.sa, found->ai_addr, sizeof out.sa);
    out.sa.sin_port = htons(static_cast<u16>(port));
    freeaddrinfo(found);
    return true;
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) close(fd_);
}

bool UdpSocket::open(const Address& local, std::string& error) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = std::string("cannot open a UDP socket: ") + std::strerror(errno);
        return false;
    }
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&local.sa), sizeof local.sa) != 0) {
        error = "cannot use " + local.text() + ": " + std::strerror(errno);
        // Closing and resetting fd_ leaves the object as it was before the call, so the destructor
        // does not close the same descriptor again.
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

int UdpSocket::port() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

bool UdpSocket::send(const Address& to, const u8* data, size_t size) {
    const ssize_t n = sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&to.sa), sizeof to.sa);
    return n == static_cast<ssize_t>(size);
}

long UdpSocket::receive(u8* data, size_t capacity, Address& from) {
    socklen_t len = sizeof from.sa;
    for (;;) {
        // MSG_TRUNC makes n the datagram's full length even when that exceeds capacity, so a
        // caller must clamp n before it reads data.
        const ssize_t n = recvfrom(fd_, data, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from.sa), &len);
        if (n >= 0) {
            if (len != sizeof from.sa || from.sa.sin_family != AF_INET) continue;
            return static_cast<long>(n);
        }
        if (errno == EINTR) continue;
        // Nothing waiting; or an ICMP error for an earlier send, which UDP
        // reports here and which says nothing about this datagram.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        if (errno == ECONNREFUSED) continue;
        return -1;
    }
}

bool UdpSocket::wait_readable(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    // A negative timeout would make poll wait without end, so it counts as 0.
    const int rc = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    return rc > 0 && (p.revents & POLLIN);
}

}  // namespace console::online
