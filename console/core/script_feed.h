// The input script as every backend plays it into the latch.
//
// The whole script is checked before the first pass, so that a bad line
// anywhere refuses the run before anything is written; then it is read
// again, line by line, as the passes reach it. Memory stays the same for a
// script of any size, and a stop signal is answered while a script is
// checked.
//
// Playing follows one rule everywhere: remote 1 is switched on at the first
// scan, and of several lines for one remote at one pass the last wins.
#pragma once

#include "core/backend.h"
#include "script/reader.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace console::core {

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

    // The same for a script held in memory (a page's), called `name` in
    // messages. The text must outlive the feed.
    bool open_text(const std::string& name, std::string_view text, StartFailure& failure);

    // Queues, from Backend::poll_input, what the script holds for the scan
    // of `pass`. A line that no longer reads as it did when checked ends the
    // run with status 2.
    void feed(s64 pass);

    // The first pass that the script no longer decides: after its last line,
    // or where a recording stopped when it says so.
    s64 end_pass() const { return end_pass_; }

    // What a recording's comments said.
    const script::ScriptInfo& info() const { return info_; }

private:
    bool check(StartFailure& failure);
    bool next_until(s64 pass, script::ScriptLine& line);

    std::string name_;
    int fd_ = -1;
    std::FILE* copy_ = nullptr;  // what came from a pipe, to be read again
    std::string_view text_;      // a script in memory
    std::size_t text_at_ = 0;
    bool in_memory_ = false;
    std::unique_ptr<script::ScriptReader> reader_;
    script::ScriptLine pending_{};
    bool has_pending_ = false;
    s64 end_pass_ = 0;
    script::ScriptInfo info_;
};

}  // namespace console::core
