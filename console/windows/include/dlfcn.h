// Windows: no shared objects to load by name. The one the console asks for
// (ALSA's, to quiet it) does not exist there, so every load fails.
#pragma once
#define RTLD_NOW 2
#define RTLD_LOCAL 0
#define RTLD_GLOBAL 0x100
inline void* dlopen(const char*, int) { return nullptr; }
inline void* dlsym(void*, const char*) { return nullptr; }
inline const char* dlerror() { return "no shared objects on Windows"; }
