// The input script as the headless console plays it.
//
// The whole script is checked before the first pass, so that a bad line
// anywhere refuses the run before anything is written; then it is read
// again, line by line, as the passes reach it. Memory stays the same for a
// script of any size, and a stop signal is answered while it is checked.
#pragma once

#include "console/backends.h"
#include "console/input_script.h"

#include <cstdio>
#include <memory>
#include <string>

namespace console {

class ScriptFeed {
public:
    ScriptFeed() = default;  // no script: nothing ever happens on the remotes
    ~ScriptFeed();
    ScriptFeed(const ScriptFeed&) = delete;
    ScriptFeed& operator=(const ScriptFeed&) = delete;

    // Opens and checks the script at path. On failure sets failure's status
    // and message: 2 for a file that cannot be read or a bad line, 1 when a
    // script from a pipe cannot be kept aside to be read again, 128 + N when
    // signal N came during the check (no message then).
    bool open(const std::string& path, StartFailure& failure);

    // The next line whose pass is `pass` or earlier, into line; false when
    // the next line holds from a later pass, or there is none. A line that
    // no longer reads as it did when checked ends the run with status 2.
    bool next_until(s64 pass, ScriptLine& line);

private:
    bool check(StartFailure& failure);

    std::string path_;
    int fd_ = -1;
    std::FILE* copy_ = nullptr;  // what came from a pipe, to be read again
    std::unique_ptr<ScriptReader> reader_;
    ScriptLine pending_{};
    bool has_pending_ = false;
};

}  // namespace console
