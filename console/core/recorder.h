// The recorder: the session written, as it runs, as the input script that
// replays it (the format of script/writer.h).
#pragma once

#include <string>
#include <string_view>

namespace console::core {

// Starts writing the session to path from the next scan on. Call after
// power_on, which ends any recording. Returns false and sets error when the
// file cannot be written.
bool start_recording(const std::string& path, std::string& error);

// Adds "# TEXT" to the recording, if one is being written (e.g. where a
// screenshot was taken). A recording that cannot be written ends the run
// through output_failed.
void record_note(std::string_view text);

// After each scan's latch (WPAD_ScanPads).
void record_scan();

// Writes where the run stopped and closes the file: at the end of the run,
// or at a new power_on.
void record_close();

}  // namespace console::core
