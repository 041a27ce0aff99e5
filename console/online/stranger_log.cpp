/*
 * Passes log lines to a sink, but counts those that come within kInterval of the last one said.
 * note says or counts a line; tick and flush later give the count through say_untold, which resets
 * it.
 */
#include "online/stranger_log.h"

#include "online/cookie_jar.h"

#include <cstdio>

namespace console::online {

StrangerLog::StrangerLog()
    : StrangerLog(steady_now_ns, [](const std::string& line) { std::fprintf(stderr, "tarv: %s\n", line.c_str()); }) {}

StrangerLog::StrangerLog(Clock clock, Sink sink) : clock_(std::move(clock)), sink_(std::move(sink)) {}

// spoke_ lets the first line through whatever the clock reads, since last_line_ means nothing
// until a line was said.
bool StrangerLog::may_speak(s64 now) const { return !spoke_ || now - last_line_ >= kInterval; }

void StrangerLog::say(const std::string& line, s64 now) {
    sink_(line);
    spoke_ = true;
    last_line_ = now;
    ++lines_;
}

void StrangerLog::say_untold(s64 now) {
    say(std::to_string(untold_) + " more " + (untold_ == 1 ? one_ : many_), now);
    untold_ = 0;
}

void StrangerLog::note(const std::string& line) {
    ++noted_;
    const s64 now = clock_();
    if (!may_speak(now)) {
        ++untold_;
        return;
    }
    // After a flood, its count comes first, with this one in it: one line.
    if (untold_ > 0) {
        ++untold_;
        say_untold(now);
    } else {
        say(line, now);
    }
}

void StrangerLog::tick() {
    const s64 now = clock_();
    if (untold_ > 0 && may_speak(now)) say_untold(now);
}

void StrangerLog::flush() {
    if (untold_ > 0) say_untold(clock_());
}

}  // namespace console::online
