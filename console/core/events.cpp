// The events log: one line per console event, "PASS EVENT [ARGS]".
#include "core/events.h"

#include "core/ending.h"
#include "core/state.h"
#include "core/video.h"
#include "script/escape.h"

#include <string>

namespace console::core {

namespace {

// What becomes of a log that cannot take its line: the failure ends the run;
// what is in the file is whole lines and stays.
void log_failed() {
    io::LineFile& file = state().events.file;
    const bool stopped = file.stopped();
    const std::string path = file.path(), reason = file.reason();
    file.abandon();
    if (stopped) output_stopped();
    else output_failed(path, reason);
}

}  // namespace

bool events_open(const std::string& path, std::string& error) {
    io::LineFile& file = state().events.file;
    if (!file.create(path)) {
        if (file.stopped()) {
            error.clear();
            return false;
        }
        error = "--events: cannot write '" + script::escaped(path) + "': " + file.reason();
        return false;
    }
    return true;
}

void events_close() {
    io::LineFile& file = state().events.file;
    if (!file.is_open()) return;
    if (!file.close()) {
        if (file.stopped()) output_stopped();
        else output_failed(file.path(), file.reason());
    }
}

void log_event(std::string_view name, std::string_view args) {
    io::LineFile& file = state().events.file;
    if (!file.is_open()) return;
    std::string line = std::to_string(pass_index());
    line += ' ';
    line += name;
    if (!args.empty()) {
        line += ' ';
        line += args;
    }
    line += '\n';
    // One write per line, as it happens: the log holds every event up to
    // the last whatever becomes of the program, and a full disk is known at
    // once.
    if (!file.put(line)) log_failed();
}

}  // namespace console::core
