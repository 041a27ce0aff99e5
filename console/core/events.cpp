// The events log: one line per console event, "PASS EVENT [ARGS]".
#include "core/events.h"

#include "core/ending.h"
#include "core/savestate.h"
#include "core/state.h"
#include "core/video.h"
#include "script/escape.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace console::core {

bool events_open(const std::string& path, std::string& error) {
    EventsLog& log = state().events;
    log.file = std::fopen(path.c_str(), "w");
    if (!log.file) {
        error = "--events: cannot write '" + script::escaped(path) + "': " + std::strerror(errno);
        return false;
    }
    log.path = path;
    return true;
}

void events_close() {
    EventsLog& log = state().events;
    if (!log.file) return;
    std::FILE* file = log.file;
    log.file = nullptr;
    if (std::fclose(file) != 0) output_failed(log.path, std::strerror(errno));
}

void log_event(std::string_view name, std::string_view args) {
    EventsLog& log = state().events;
    if (!log.file || replaying()) return;
    std::fprintf(log.file, "%lld %.*s", static_cast<long long>(pass_index()),
                 static_cast<int>(name.size()), name.data());
    if (!args.empty()) std::fprintf(log.file, " %.*s", static_cast<int>(args.size()), args.data());
    std::fputc('\n', log.file);
    // Events are few; flushing each keeps the log whole up to the last one
    // whatever becomes of the program, and tells at once when the disk is full.
    if (std::fflush(log.file) != 0 || std::ferror(log.file)) {
        const int err = errno;
        std::fclose(log.file);
        log.file = nullptr;
        output_failed(log.path, std::strerror(err));
    }
}

}  // namespace console::core
