// What the program says about packets from strangers: at most one line a
// second, however many come, with a count of those it did not tell of.
#pragma once

#include "console/types.h"

#include <functional>
#include <string>

namespace console::online {

class StrangerLog {
public:
    using Clock = std::function<s64()>;                 // steady, in nanoseconds
    using Sink = std::function<void(const std::string&)>;  // one line, without "tarv: " or its end
    static constexpr s64 kInterval = 1'000'000'000;

    // By default: the steady clock, and standard error.
    StrangerLog();
    StrangerLog(Clock clock, Sink sink);
    // What the count of the untold is of ("more " + it), singular and plural.
    void name_untold(std::string one, std::string many) {
        one_ = std::move(one);
        many_ = std::move(many);
    }

    // One packet from a stranger and what became of it (a line of its own,
    // with any user text in it escaped). Said when no line was said in the
    // last second; counted otherwise.
    void note(const std::string& line);
    // Says how many went untold, once a second has passed since the last
    // line: call it now and then, so that the count of a flood that has
    // stopped is not kept back.
    void tick();
    // Says how many went untold, at once: at the end of the run.
    void flush();

    u64 noted() const { return noted_; }
    // Where its lines go: for other logs of the same owner.
    const Sink& sink() const { return sink_; }
    u64 lines() const { return lines_; }

private:
    bool may_speak(s64 now) const;
    void say(const std::string& line, s64 now);
    void say_untold(s64 now);

    Clock clock_;
    Sink sink_;
    std::string one_ = "packet from strangers dropped", many_ = "packets from strangers dropped";
    bool spoke_ = false;
    s64 last_line_ = 0;
    u64 untold_ = 0;
    u64 noted_ = 0;
    u64 lines_ = 0;
};

}  // namespace console::online
