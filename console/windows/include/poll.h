// Windows: poll() for sockets is winsock's WSAPoll (the only descriptors the
// console polls there; its files and pipes wait in io/stop_windows.cpp).
#pragma once
#include <winsock2.h>

using nfds_t = unsigned long;
inline int poll(pollfd* fds, nfds_t count, int timeout_ms) { return WSAPoll(fds, count, timeout_ms); }
