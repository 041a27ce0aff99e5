#include "core/script_feed.h"

#include "core/ending.h"
#include "core/exit_status.h"
#include "core/wpad.h"
#include "io/stop.h"
#include "script/escape.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace console::core {

namespace {

using script::escaped;
using script::ScriptLine;
using script::ScriptReader;

// Reads what fd has. A pipe is waited on with poll beside the stop
// signal's own pipe (io/stop.h), so that a stop signal ends the wait even
// while the writer is silent, whenever it came; poll also waits for a
// writer that has not come yet, where read, on a pipe opened without
// blocking, would find nothing and call it the end. Returns -1 with errno
// EINTR once a stop signal has come.
long read_answering_signals(int fd, char* buf, std::size_t size) {
    for (;;) {
        if (io::wait_ready(fd, POLLIN) == io::Wait::Stopped) {
            errno = EINTR;
            return -1;
        }
        const ssize_t n = ::read(fd, buf, size);
        if (n >= 0) return n;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    }
}

long read_all_of(int fd, char* buf, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buf, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace

ScriptFeed::~ScriptFeed() {
    if (copy_) std::fclose(copy_);
    else if (fd_ >= 0) ::close(fd_);
}

bool ScriptFeed::open(const std::string& path, StartFailure& failure) {
    name_ = path;
    // Not blocking: a pipe with no writer yet must not hold up a stop signal.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        failure = {kStatusBadInput, "--input: cannot read '" + escaped(path) + "'"};
        return false;
    }
    // A file can be read again from its start; anything else (a pipe, a
    // terminal) is kept aside as it is checked.
    if (!S_ISREG(st.st_mode)) {
        copy_ = std::tmpfile();
        if (!copy_) {
            failure = {kStatusCannotRun, "--input: cannot keep a copy of the piped script '" + escaped(path) +
                                             "': " + std::strerror(errno)};
            return false;
        }
    }
    return check(failure);
}

bool ScriptFeed::open_text(const std::string& name, std::string_view text, StartFailure& failure) {
    name_ = name;
    text_ = text;
    in_memory_ = true;
    return check(failure);
}

bool ScriptFeed::check(StartFailure& failure) {
    bool copy_failed = false;
    int copy_errno = 0;
    std::size_t text_at = 0;
    ScriptReader checker(
        [&](char* buf, std::size_t size) -> long {
            if (in_memory_) {
                const std::size_t n = std::min(size, text_.size() - text_at);
                std::memcpy(buf, text_.data() + text_at, n);
                text_at += n;
                return static_cast<long>(n);
            }
            const long n = read_answering_signals(fd_, buf, size);
            if (n > 0 && copy_ && !copy_failed && std::fwrite(buf, 1, n, copy_) != static_cast<std::size_t>(n)) {
                copy_failed = true;
                copy_errno = errno;
            }
            return n;
        },
        name_, &info_);
    ScriptLine line;
    ScriptReader::Result result;
    s64 last_pass = -1;
    while ((result = checker.next(line, failure.message)) == ScriptReader::Line) last_pass = line.pass;
    if (const int signal = stop_signal()) {
        failure = {kStatusSignalBase + signal, ""};
        return false;
    }
    if (result == ScriptReader::Bad) {
        failure.status = kStatusBadInput;
        return false;
    }
    end_pass_ = last_pass + 1;
    if (info_.stop_pass >= 0)
        end_pass_ = std::max(end_pass_, info_.stop_before_scan ? info_.stop_pass : info_.stop_pass + 1);

    if (in_memory_) {
        reader_ = std::make_unique<ScriptReader>(
            [this](char* buf, std::size_t size) -> long {
                const std::size_t n = std::min(size, text_.size() - text_at_);
                std::memcpy(buf, text_.data() + text_at_, n);
                text_at_ += n;
                return static_cast<long>(n);
            },
            name_);
        return true;
    }
    if (copy_) {
        if (copy_failed || std::fflush(copy_) != 0) {
            failure = {kStatusCannotRun, "--input: cannot keep a copy of the piped script '" + escaped(name_) +
                                             "': " + std::strerror(copy_failed ? copy_errno : errno)};
            return false;
        }
        ::close(fd_);
        fd_ = fileno(copy_);
    }
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        failure = {kStatusBadInput, "--input: cannot read '" + escaped(name_) + "' again: " + std::strerror(errno)};
        return false;
    }
    reader_ = std::make_unique<ScriptReader>(
        [fd = fd_](char* buf, std::size_t size) { return read_all_of(fd, buf, size); }, name_);
    return true;
}

bool ScriptFeed::next_until(s64 pass, ScriptLine& line) {
    if (!reader_) return false;
    if (!has_pending_) {
        std::string error;
        switch (reader_->next(pending_, error)) {
        case ScriptReader::Line: has_pending_ = true; break;
        case ScriptReader::End: reader_.reset(); return false;
        case ScriptReader::Bad:
            // The file was changed after it was checked.
            std::fprintf(stderr, "tarv: %s (the script changed while it was played)\n", error.c_str());
            end_run(kStatusBadInput);
        }
    }
    if (pending_.pass > pass) return false;
    line = pending_;
    has_pending_ = false;
    return true;
}

void ScriptFeed::feed(s64 pass) {
    if (pass == 0) wpad_connect(0);  // remote 1 is on from the start

    // Of several lines for one remote at one pass, the last wins.
    ScriptLine last[2];
    bool given[2] = {false, false};
    for (ScriptLine line; next_until(pass, line);) {
        last[line.remote - 1] = line;
        given[line.remote - 1] = true;
    }
    for (int chan = 0; chan < 2; ++chan) {
        if (!given[chan]) continue;
        switch (last[chan].kind) {
        case ScriptLine::Connect: wpad_connect(chan); break;
        case ScriptLine::Disconnect: wpad_disconnect(chan); break;
        case ScriptLine::Buttons: wpad_report(chan, last[chan].buttons); break;
        }
    }
}

}  // namespace console::core
