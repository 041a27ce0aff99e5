#include "io/file.h"

#include "io/stop.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <dirent.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace console::io {

namespace {

// Not a plain file: a name that create_beside does not replace.
constexpr int ENOTREG = 0x7fff;

// How often a FIFO with no reader yet is tried again.
constexpr int kFifoRetryMs = 20;

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Opened without blocking: a FIFO with no reader fails at once (ENXIO)
// instead of waiting where no signal can end the wait, and a pipe that is
// full says so (EAGAIN) instead of holding the write.
constexpr int kOpenFlags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Takes the temporary file's lock, which says that a live run writes it.
bool lock(int fd) {
#ifdef __EMSCRIPTEN__
    (void)fd;
    return true;
#else
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
#endif
}

}  // namespace

File::~File() {
    if (temp_.empty()) leave();
    else discard();
}

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (temp_.empty()) leave();
        else discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        temp_ = std::move(other.temp_);
        regular_ = other.regular_;
        stopped_ = other.stopped_;
        error_ = other.error_;
        reason_ = std::move(other.reason_);
        end_ = other.end_;
        dev_ = other.dev_;
        ino_ = other.ino_;
        other.reset();
    }
    return *this;
}

void File::reset() {
    fd_ = -1;
    path_.clear();
    target_.clear();
    temp_.clear();
    regular_ = false;
    stopped_ = false;
    error_ = 0;
    reason_.clear();
    end_ = 0;
    dev_ = ino_ = 0;
}

bool File::fail(int err) {
    stopped_ = false;
    error_ = err;
    reason_ = err == ENOTREG ? "not a plain file" : std::strerror(err);
    return false;
}

bool File::fail_stopped() {
    stopped_ = true;
    error_ = EINTR;
    reason_ = "stopped by a signal";
    return false;
}

bool File::open_at(const std::string& name, bool beside) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(errno);
    regular_ = S_ISREG(st.st_mode);
    dev_ = static_cast<u64>(st.st_dev);
    ino_ = static_cast<u64>(st.st_ino);
    end_ = 0;
    if (beside) {
        temp_ = name;
    }
    return true;
}

bool File::create(const std::string& path) {
    discard();
    reset();
    path_ = path;
    for (;;) {
        fd_ = ::open(path.c_str(), kOpenFlags | O_CREAT | O_TRUNC, 0666);
        if (fd_ >= 0) break;
        const int err = errno;
        if (err == ENXIO) {
            // A FIFO that no one reads yet: wait for its reader, as a shell's
            // redirection would, until a stop signal.
            if (wait_ready(-1, 0, kFifoRetryMs) == Wait::Stopped) return fail_stopped();
            continue;
        }
        if (err == EINTR) {
            if (stop_signal()) return fail_stopped();
            continue;
        }
        return fail(err);
    }
    return open_at(path, false);
}

namespace {

// Where a file made beside `path` goes: path itself, or, for a link to a
// plain file, that file, as a write through the link would go. Anything
// else at that name (a device, a FIFO, a folder, a link to one or to
// nothing) is not replaced: false, with errno saying why.
bool rename_target(const std::string& path, std::string& target) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        target = path;
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return false;
        target = real;
        std::free(real);
        if (::stat(target.c_str(), &st) != 0) return false;
    } else {
        target = path;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENOTREG;
        return false;
    }
    return true;
}

// The name is still free for the file, or a plain file: never a link,
// device or FIFO that took it meanwhile.
bool may_replace(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISREG(st.st_mode)) return true;
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENOTREG;
    return false;
}

}  // namespace

bool File::create_beside(const std::string& path, std::string_view tag) {
    discard();
    reset();
    path_ = path;
    if (!rename_target(path, target_)) return fail(errno);
    std::string name = target_ + "." + std::string(tag);
    // The name first, so that what a dead run left is taken over; a name
    // that a live run holds, or that is no plain file, gives way to one of
    // this run's own.
    fd_ = ::open(name.c_str(), kOpenFlags | O_CREAT | O_NOFOLLOW, 0666);
    if (fd_ < 0 && errno != ELOOP && errno != EISDIR && errno != ENXIO && errno != EACCES && errno != EPERM)
        return fail(errno);
    if (fd_ >= 0) {
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && lock(fd_) && ::ftruncate(fd_, 0) == 0)
            return open_at(name, true);
        ::close(fd_);
        fd_ = -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target_ + "." + std::string(tag) + "-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        fd_ = ::open(name.c_str(), kOpenFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (fd_ >= 0) {
            if (!lock(fd_)) {
                const int err = errno;
                ::close(fd_);
                fd_ = -1;
                ::unlink(name.c_str());
                return fail(err);
            }
            return open_at(name, true);
        }
        if (errno != EEXIST) return fail(errno);
    }
    return fail(EEXIST);
}

namespace {

// Removes the plain file at name if no live run holds it locked: its writer
// is gone. A link, a FIFO or a folder of that name is not touched.
void remove_if_unlocked(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lock(fd)) ::unlink(name.c_str());
    ::close(fd);
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The NAME of a temporary file named "NAME.tag" or "NAME.tag-PID-N", or "".
std::string_view output_of(std::string_view file, std::string_view tag) {
    const std::string mark = "." + std::string(tag);
    const size_t at = file.rfind(mark);
    if (at == std::string_view::npos || at == 0) return {};
    const std::string_view rest = file.substr(at + mark.size());
    if (!rest.empty()) {
        const size_t dash = rest.find('-', 1);
        if (rest[0] != '-' || dash == std::string_view::npos || !all_digits(rest.substr(1, dash - 1)) ||
            !all_digits(rest.substr(dash + 1)))
            return {};
    }
    return file.substr(0, at);
}

}  // namespace

void File::remove_left_over(const std::string& path, std::string_view tag) {
    std::string target;
    if (!rename_target(path, target)) return;
    // Under either name: a run that found the first held by a live one
    // wrote under a name of its own.
    const size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    remove_left_overs_in(folder_of(target), tag, [&](std::string_view output) { return output == name; });
}

void File::remove_left_overs_in(const std::string& folder, std::string_view tag,
                                const std::function<bool(std::string_view name)>& ours) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view output = output_of(entry->d_name, tag);
        if (!output.empty() && ours(output)) left.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : left) remove_if_unlocked(folder + "/" + name);
}

namespace {

// Writes all of size bytes through `once` (a write or a pwrite of what is
// left), going on after a short write. A full pipe is waited on; a wait, or
// a slow write, that a stop signal interrupts gives up. 0 when every byte
// went, else the errno: EINTR for a stop signal.
template <class Once>
int write_all(int fd, const char* p, size_t size, Once once) {
    while (size > 0) {
        const ssize_t n = once(p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n == 0) return ENOSPC;
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            if (wait_ready(fd, POLLOUT) == Wait::Stopped) return EINTR;
        } else if (err != EINTR) {
            return err;
        } else if (stop_signal()) {
            return EINTR;
        }
    }
    return 0;
}

}  // namespace

bool File::write(const void* data, size_t size) {
    if (fd_ < 0) return fail(EBADF);
    const int err = write_all(fd_, static_cast<const char*>(data), size, [this](const char* p, size_t n) {
        const ssize_t written = ::write(fd_, p, n);
        if (written > 0) end_ += static_cast<u64>(written);
        return written;
    });
    return err == 0 || (err == EINTR ? fail_stopped() : fail(err));
}

bool File::write_at(u64 offset, const void* data, size_t size) {
    if (fd_ < 0) return fail(EBADF);
    if (!regular_) return fail(ESPIPE);
    const int err = write_all(fd_, static_cast<const char*>(data), size, [&](const char* p, size_t n) {
        const ssize_t written = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
        if (written > 0) offset += static_cast<u64>(written);
        return written;
    });
    if (offset > end_) end_ = offset;
    return err == 0 || (err == EINTR ? fail_stopped() : fail(err));
}

bool File::cut(u64 size) {
    if (fd_ < 0) return fail(EBADF);
    if (!regular_) return fail(ESPIPE);
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return fail(errno);
    if (::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) return fail(errno);
    end_ = size;
    return true;
}

bool File::sync() {
    if (fd_ < 0) return fail(EBADF);
    if (!regular_) return true;
    while (::fsync(fd_) != 0) {
        if (errno != EINTR) return fail(errno);
        if (stop_signal()) return fail_stopped();
    }
    return true;
}

bool File::still_in_place() {
    if (fd_ < 0) return true;
    const std::string& name = temp_.empty() ? path_ : temp_;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        const int err = errno;
        stopped_ = false;
        error_ = err;
        struct stat folder {};
        if (err != ENOENT) reason_ = std::strerror(err);
        else if (::stat(folder_of(name).c_str(), &folder) != 0) reason_ = "its folder was removed";
        else reason_ = "the file was removed";
        return false;
    }
    if (static_cast<u64>(st.st_dev) != dev_ || static_cast<u64>(st.st_ino) != ino_) {
        stopped_ = false;
        error_ = EEXIST;
        reason_ = "another file took its place";
        return false;
    }
    return true;
}

bool File::close() {
    if (fd_ < 0) return true;
    if (!temp_.empty()) return commit();
    const bool in_place = still_in_place();
    const int fd = std::exchange(fd_, -1);
    // After close, even an interrupted one, the descriptor is gone (Linux);
    // EINTR says nothing about the data.
    if (::close(fd) != 0 && errno != EINTR && in_place) return fail(errno);
    temp_.clear();
    return in_place;
}

bool File::commit() {
    if (fd_ < 0) return fail(EBADF);
    if (temp_.empty()) return close();
    const std::string temp = temp_;
    bool ok = sync() && still_in_place();
    if (ok) {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR) ok = fail(errno);
    }
    if (ok && (!may_replace(target_) || ::rename(temp.c_str(), target_.c_str()) != 0)) {
        const int err = errno;
        ok = fail(err);
        if (err == ENOENT) still_in_place();  // says which went: the folder or the file
    }
    if (!ok) {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
        ::unlink(temp.c_str());
    }
    temp_.clear();
    return ok;
}

void File::leave() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    temp_.clear();
}

bool File::publish() {
    if (fd_ < 0) return fail(EBADF);
    if (temp_.empty()) return true;
    if (!may_replace(target_) || ::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
    temp_.clear();
    return true;
}

void File::discard() {
    if (fd_ < 0) return;
    const std::string& name = temp_.empty() ? path_ : temp_;
    struct stat st {};
    // Only a plain file that is still this one is removed: never a FIFO, a
    // device, or a file that took its place.
    const bool ours = regular_ && ::stat(name.c_str(), &st) == 0 && static_cast<u64>(st.st_dev) == dev_ &&
                      static_cast<u64>(st.st_ino) == ino_;
    if (ours) ::unlink(name.c_str());
    ::close(std::exchange(fd_, -1));
    temp_.clear();
}

}  // namespace console::io
