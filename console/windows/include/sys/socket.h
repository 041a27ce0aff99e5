// Windows: the socket calls are winsock's (with IPv6: ws2tcpip.h), started
// once before the first is made. What the console asks of a socket in
// POSIX's words is said here in winsock's: a socket made non-blocking, and
// a datagram read whose failures come back as errno says them.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>

// Windows' headers name two words of 16-bit C that the console uses as names.
#undef near
#undef far

inline const bool tarv_winsock_started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

using sa_family_t = ADDRESS_FAMILY;
// getaddrinfo's answers that winsock never gives.
#define EAI_ADDRFAMILY (-9901)
#define EAI_SYSTEM (-9902)

// Sockets are never inherited by a program Windows starts unless asked.
#define SOCK_NONBLOCK 0x40000000
#define SOCK_CLOEXEC 0x20000000
#define MSG_TRUNC 0

inline int tarv_socket(int family, int type, int protocol) {
    const SOCKET s = ::socket(family, type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC), protocol);
    if (s == INVALID_SOCKET) return -1;
    if (type & SOCK_NONBLOCK) {
        u_long on = 1;
        ioctlsocket(s, FIONBIO, &on);
    }
    return static_cast<int>(s);
}
#define socket(family, type, protocol) tarv_socket(family, type, protocol)

// A datagram longer than the buffer is cut and reported longer than it, as
// MSG_TRUNC reports its full size; a reset for an earlier send (an ICMP
// error) is ECONNREFUSED, as elsewhere.
inline long tarv_recvfrom(int fd, void* data, size_t capacity, int flags, sockaddr* from, socklen_t* length) {
    const int n = ::recvfrom(static_cast<SOCKET>(fd), static_cast<char*>(data), static_cast<int>(capacity), flags,
                             from, length);
    if (n >= 0) return n;
    switch (WSAGetLastError()) {
    case WSAEMSGSIZE: return static_cast<long>(capacity) + 1;
    case WSAEWOULDBLOCK: errno = EAGAIN; break;
    case WSAECONNRESET: errno = ECONNREFUSED; break;
    case WSAENETUNREACH: errno = ENETUNREACH; break;
    case WSAEHOSTUNREACH: errno = EHOSTUNREACH; break;
    case WSAEINTR: errno = EINTR; break;
    default: errno = EIO; break;
    }
    return -1;
}
#define recvfrom(fd, data, capacity, flags, from, length) tarv_recvfrom(fd, data, capacity, flags, from, length)

inline long tarv_sendto(int fd, const void* data, size_t size, int flags, const sockaddr* to, socklen_t length) {
    return ::sendto(static_cast<SOCKET>(fd), static_cast<const char*>(data), static_cast<int>(size), flags, to, length);
}
#define sendto(fd, data, size, flags, to, length) tarv_sendto(fd, data, size, flags, to, length)

inline int tarv_setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
    return ::setsockopt(static_cast<SOCKET>(fd), level, name, static_cast<const char*>(value), length);
}
#define setsockopt(fd, level, name, value, length) tarv_setsockopt(fd, level, name, value, length)

// A socket is no descriptor of the C library: it is closed by winsock.
inline int close_socket(int fd) { return closesocket(static_cast<SOCKET>(fd)); }
