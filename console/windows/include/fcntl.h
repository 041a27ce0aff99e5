// Windows: the C library's own flags, and those it lacks as nothing (no
// descriptor there waits in open, becomes a terminal or follows a link the
// console makes; every file is opened in binary, dist/windows/windows.cmake).
#pragma once
#include_next <fcntl.h>
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
