#include "console/events.h"

#include "console/services.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace console {

namespace {
std::FILE* log_file = nullptr;
}

bool events_open(const std::string& path, std::string& error) {
    log_file = std::fopen(path.c_str(), "w");
    if (!log_file) {
        error = "--events: cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

void events_close() {
    if (!log_file) return;
    std::fclose(log_file);
    log_file = nullptr;
}

void log_event(std::string_view name, std::string_view args) {
    if (!log_file) return;
    std::fprintf(log_file, "%lld %.*s", static_cast<long long>(pass_index()),
                 static_cast<int>(name.size()), name.data());
    if (!args.empty()) std::fprintf(log_file, " %.*s", static_cast<int>(args.size()), args.data());
    std::fputc('\n', log_file);
    // Events are few; flushing each keeps the log whole up to the last one
    // whatever becomes of the program.
    std::fflush(log_file);
}

}  // namespace console
