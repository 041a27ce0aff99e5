#include "console/backend.h"

#include <cstdio>
#include <cstdlib>

namespace console {

namespace {
std::unique_ptr<Backend> active;
}

Backend& backend() {
    if (!active) {
        // A service called before start-up chose a backend: a fault in the
        // program itself, not in anything the user gave.
        std::fputs("tarv: console service used before start-up\n", stderr);
        std::abort();
    }
    return *active;
}

void set_backend(std::unique_ptr<Backend> b) { active = std::move(b); }

}  // namespace console
