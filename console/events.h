// The events log: one line per console event, "PASS EVENT [ARGS]".
#pragma once

#include <string>

namespace console {

// Opens the log for writing. Returns false and sets error when it cannot.
bool events_open(const std::string& path, std::string& error);

// Writes out and closes the log; later events are dropped.
void events_close();

}  // namespace console
