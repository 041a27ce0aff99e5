// Windows: poll() for sockets is winsock's WSAPoll (the only descriptors the
// console polls there; its files and pipes wait in io/stop_windows.cpp).
// The console keeps a socket in an int, as POSIX has it: its pollfd does
// too, and becomes winsock's for the call.
#pragma once
#include <winsock2.h>

struct tarv_pollfd {
    int fd;
    short events;
    short revents;
};
#define pollfd tarv_pollfd
using nfds_t = unsigned long;

inline int poll(tarv_pollfd* fds, nfds_t count, int timeout_ms) {
    WSAPOLLFD polled[8];
    if (count > 8) return -1;
    for (nfds_t i = 0; i < count; ++i)
        polled[i] = {fds[i].fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(fds[i].fd), fds[i].events, 0};
    const int rc = WSAPoll(polled, count, timeout_ms);
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = polled[i].revents;
    return rc;
}
