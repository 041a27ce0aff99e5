// The events log: one line per console event, "PASS EVENT [ARGS]".
#pragma once

#include <string>
#include <string_view>

namespace console::core {

// Appends "PASS NAME ARGS" to the events log, if one is open. A log that
// cannot be written ends the run through output_failed.
void log_event(std::string_view name, std::string_view args = {});

// For power_on and the end of a run.
bool events_open(const std::string& path, std::string& error);
void events_close();

}  // namespace console::core
