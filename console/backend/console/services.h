// What the services offer the backends, beyond the console's public calls.
#pragma once

#include "console/types.h"

#include <string>
#include <string_view>

namespace console {

// The pass in progress: the number of WPAD_ScanPads calls so far, minus one.
// -1 before the first scan.
s64 pass_index();

// Video rate in passes per second: 60, or 50 with the 50 Hz setting, as
// power_on set it.
int video_rate();

// Appends "PASS NAME ARGS" to the events log, if one is open. A log that
// cannot be written ends the run through output_failed.
void log_event(std::string_view name, std::string_view args = {});

// The sound output: 48,000 stereo 16-bit sample frames per second.
inline constexpr int kAudioRate = 48000;

// Mixes the next `frames` stereo sample frames (interleaved left, right) of
// the module player into out, or silence when nothing plays. Called from the
// mixing thread of the desktop backend, or from the game's thread by the
// headless one; never from both.
void audio_mix(s16* out, int frames);

// Ends the run on the console's own account (--passes reached, window
// closed, signal): flushes outputs through the exit handlers like the game's
// exit(status), but logs no "exit" event, since the game did not call it.
[[noreturn]] void end_run(int status);

// The signal (SIGINT, SIGTERM or SIGHUP) that asked the program to stop, or
// 0. The signal handler only records it; backends look at it once per
// vertical blank and end the run with end_run(kStatusSignalBase + signal).
int stop_signal();

// An output (a frame, the sound, the events log) could not be written: says
// so in one line on standard error, naming the file and the reason, and ends
// the run with status 1; what was written before is finished as at any end.
// Returns only when the run is ending already, whose status then becomes 1.
void output_failed(const std::string& path, const std::string& reason);

}  // namespace console
