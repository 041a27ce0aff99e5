// The events log: one line per console event, "PASS EVENT [ARGS]".
#include "core/events.h"

#include "core/confirmed.h"
#include "core/ending.h"
#include "core/state.h"
#include "core/video.h"
#include "script/escape.h"

#include <string>

namespace console::core {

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
    if (!file.close()) output_not_written(file.path(), file.reason(), file.stopped());
}

namespace {

// One write per line, as it happens: the log holds every event up to the
// last whatever becomes of the program, and a full disk is known at once.
void write_line(const std::string& line) { put_lines(state().events.file, line); }

}  // namespace

void log_event(std::string_view name, std::string_view args) {
    if (!state().events.file.is_open() || writing() == Writing::Not) return;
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
