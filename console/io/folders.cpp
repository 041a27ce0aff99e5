/*
 * Both folders come from one environment lookup, which builds a path without checking that it
 * exists or creating it.
 */
#include "io/folders.h"

#include <cstdlib>

namespace console::io {

namespace {

std::string absolute_or_none(const char* name, const char* under_home) {
    // An empty value fails the slash test just as a relative one does, so HOME is tried next.
    if (const char* value = std::getenv(name); value && value[0] == '/') return value;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + under_home;
    return {};
}

}  // namespace

std::string config_home() { return absolute_or_none("XDG_CONFIG_HOME", "/.config"); }
std::string state_home() { return absolute_or_none("XDG_STATE_HOME", "/.local/state"); }
const char* config_looked_for() { return "neither XDG_CONFIG_HOME nor HOME is an absolute path"; }

}  // namespace console::io
