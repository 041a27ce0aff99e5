// Windows: the socket calls are winsock's (with IPv6: ws2tcpip.h).
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
