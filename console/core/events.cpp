// The events log: one line per console event, "PASS EVENT [ARGS]".
#include "core/events.h"

#include "core/confirmed.h"
#include "core/ending.h"
#include "core/state.h"
#include "core/video.h"
#include "script/escape.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

namespace {

void write_line(const std::string& line) {
    EventsLog& log = state().events;
    if (!log.file) return;
    std::fputs(line.c_str(), log.file);
    // Events are few; flushing each keeps the log whole up to the last one
    // whatever becomes of the program, and tells at once when the disk is full.
    if (std::fflush(log.file) != 0 || std::ferror(log.file)) {
        const int err = errno;
        std::fclose(log.file);
        log.file = nullptr;
        output_failed(log.path, std::strerror(err));
    }
}

}  // namespace

void log_event(std::string_view name, std::string_view args) {
    if (!state().events.file || writing() == Writing::Not) return;
    std::string line = std::to_string(pass_index()) + " ";
    line += name;
    if (!args.empty()) {
        line += ' ';
        line += args;
    }
    line += '\n';
    write_confirmed([line = std::move(line)] { write_line(line); });
}

}  // namespace console::core
