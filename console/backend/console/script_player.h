// Plays an input script into the latch, scan by scan, as the headless
// console does: remote 1 is switched on at the first scan, and of several
// lines for one remote at one pass the last wins.
#pragma once

#include "console/input_script.h"

#include <string>
#include <vector>

namespace console {

class ScriptPlayer {
public:
    ScriptPlayer() = default;
    ScriptPlayer(std::vector<ScriptLine> lines, const ScriptInfo& info);

    // Reads and parses a script file; on failure returns false and sets
    // error to one line naming the file (and line).
    bool load(const std::string& path, std::string& error);

    // Queues, from Backend::poll_input, what the script holds for the scan
    // of `pass`.
    void feed(s64 pass);

    // The first pass that the script no longer decides: after its last line,
    // or where the recording stopped when it says so.
    s64 end_pass() const { return end_pass_; }

private:
    std::vector<ScriptLine> lines_;
    size_t next_ = 0;
    s64 end_pass_ = 0;
};

}  // namespace console
