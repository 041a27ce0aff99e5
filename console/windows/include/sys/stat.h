// Windows: a folder has no mode, nor does a file beyond read-only; what is
// asked of them is the user's folder's own protection (the folders the
// console writes into are the user's).
#pragma once
#include_next <sys/stat.h>
#include <direct.h>

#ifdef __cplusplus
inline int mkdir(const char* path, int) { return _mkdir(path); }
inline int fchmod(int, int) { return 0; }
#endif
