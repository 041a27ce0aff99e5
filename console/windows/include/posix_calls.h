// Windows: the POSIX calls the console makes that the C library there names
// otherwise. Included before every source of the Windows build.
#pragma once
#ifdef __cplusplus
#include <cstdlib>
#include <ctime>
#else
#include <stdlib.h>
#include <time.h>
#endif

// The variable goes: Windows' environment has no empty values.
static inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

static inline struct tm* localtime_r(const time_t* when, struct tm* out) {
    return localtime_s(out, when) == 0 ? out : nullptr;
}
