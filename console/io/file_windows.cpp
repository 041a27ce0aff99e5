// Windows: io::File (io/file.h) on the system's handles, behind a C runtime
// descriptor so that the rest of the console reads and writes it as
// elsewhere. A file made beside is opened without sharing but for its
// removal: that is its lock, since no other run can open it while it is
// written, and MoveFileExW (replace, write-through) puts it into place once
// whole. Names are UTF-8, as the command line gives them.
#include "io/file.h"

#include "io/stop.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace console::io {

namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The C library's numbers for the system's reasons, so that reason() reads
// as elsewhere.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIRECTORY: return EISDIR;
    case ERROR_INVALID_NAME: return EINVAL;
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE: return EPIPE;
    default: return EIO;
    }
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

bool is_folder(const std::string& path) {
    const DWORD a = GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// What the file is, whatever its name: its volume and its index there.
bool identity_of(HANDLE h, u64& volume, u64& index) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    volume = info.dwVolumeSerialNumber;
    index = (static_cast<u64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool identity_at(const std::string& name, u64& volume, u64& index, DWORD& error) {
    const HANDLE h = CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    const bool ok = identity_of(h, volume, index);
    error = ok ? 0 : GetLastError();
    CloseHandle(h);
    return ok;
}

bool rename_into_place(const std::string& from, const std::string& to) {
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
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
    reason_ = std::strerror(err);
    return false;
}

bool File::fail_stopped() {
    stopped_ = true;
    error_ = EINTR;
    reason_ = "stopped by a signal";
    return false;
}

// Takes the handle into a descriptor and notes what it is.
bool File::open_at(const std::string& name, bool beside) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    regular_ = GetFileType(h) == FILE_TYPE_DISK;
    dev_ = ino_ = 0;
    if (regular_ && !identity_of(h, dev_, ino_)) return fail(errno_of(GetLastError()));
    end_ = 0;
    if (beside) temp_ = name;
    return true;
}

namespace {

// A descriptor of the C library on the handle, which it then owns.
int descriptor_of(HANDLE h) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
}

}  // namespace

bool File::create(const std::string& path) {
    discard();
    reset();
    path_ = path;
    if (is_folder(path)) return fail(EISDIR);
    // Shared: another program may read the log as it grows.
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // A named pipe or a device: opened as it is, not made anew.
        const HANDLE existing = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (existing == INVALID_HANDLE_VALUE) return fail(errno_of(GetLastError()));
        fd_ = descriptor_of(existing);
    } else {
        fd_ = descriptor_of(h);
    }
    if (fd_ < 0) return fail(errno);
    return open_at(path, false);
}

bool File::create_beside(const std::string& path, std::string_view tag) {
    discard();
    reset();
    path_ = path;
    target_ = path;
    if (is_folder(path)) return fail(EISDIR);
    const std::string first = target_ + "." + std::string(tag);
    // The name first, so that what a dead run left is taken over; a name
    // that a live run holds gives way to one of this run's own.
    HANDLE h = CreateFileW(wide(first).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string name = first;
    if (h != INVALID_HANDLE_VALUE) {
        if (GetFileType(h) != FILE_TYPE_DISK || !SetEndOfFile(h)) {
            CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
        }
    } else {
        const DWORD error = GetLastError();
        if (error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) return fail(errno_of(error));
    }
    for (int attempt = 0; h == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        name = first + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
        h = CreateFileW(wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return fail(errno_of(GetLastError()));
    }
    if (h == INVALID_HANDLE_VALUE) return fail(EEXIST);
    fd_ = descriptor_of(h);
    if (fd_ < 0) return fail(errno);
    return open_at(name, true);
}

namespace {

// Removes the file at name if no live run holds it open: its writer is gone.
// An open asking for no sharing at all fails while any other handle is open.
void remove_if_unlocked(const std::string& name) {
    const HANDLE h = CreateFileW(wide(name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        // Not a file of ours after all: keep it.
        FILE_DISPOSITION_INFO keep{FALSE};
        SetFileInformationByHandle(h, FileDispositionInfo, &keep, sizeof keep);
    }
    CloseHandle(h);
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The NAME of a temporary file named "NAME.tag" or "NAME.tag-PID-N", or "".
std::string_view output_of(std::string_view file, std::string_view tag) {
    std::string mark(1, '.');
    mark += tag;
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
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    remove_left_overs_in(folder_of(path), tag, [&](std::string_view output) { return output == name; });
}

void File::remove_left_overs_in(const std::string& folder, std::string_view tag,
                                const std::function<bool(std::string_view name)>& ours) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(wide(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> left;
    do {
        const std::string name = narrow(found.cFileName);
        const std::string_view output = output_of(name, tag);
        if (!output.empty() && ours(output)) left.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const std::string& name : left) remove_if_unlocked(folder + "/" + name);
}

namespace {

// Writes all of size bytes, going on after a short write. A write to a
// handle blocks; a stop that comes meanwhile ends the process at the last
// resort if the write never returns. 0 when every byte went, else the errno.
int write_all(int fd, const char* p, size_t size, u64& end) {
    while (size > 0) {
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        const int n = _write(fd, p, chunk);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            end += static_cast<u64>(n);
            continue;
        }
        if (n == 0) return ENOSPC;
        return errno == EINVAL ? EPIPE : errno;
    }
    return 0;
}

}  // namespace

bool File::write(const void* data, size_t size) {
    if (fd_ < 0) return fail(EBADF);
    if (stop_signal() && !regular_) return fail_stopped();
    u64 at = 0;
    const int err = write_all(fd_, static_cast<const char*>(data), size, at);
    end_ += at;
    return err == 0 || fail(err);
}

bool File::write_at(u64 offset, const void* data, size_t size) {
    if (fd_ < 0) return fail(EBADF);
    if (!regular_) return fail(ESPIPE);
    // pwrite: the offset of later writes stays where it was.
    const long long was = _lseeki64(fd_, 0, SEEK_CUR);
    if (was < 0 || _lseeki64(fd_, static_cast<long long>(offset), SEEK_SET) < 0) return fail(errno);
    u64 written = 0;
    const int err = write_all(fd_, static_cast<const char*>(data), size, written);
    if (offset + written > end_) end_ = offset + written;
    if (_lseeki64(fd_, was, SEEK_SET) < 0 && err == 0) return fail(errno);
    return err == 0 || fail(err);
}

bool File::cut(u64 size) {
    if (fd_ < 0) return fail(EBADF);
    if (!regular_) return fail(ESPIPE);
    if (const errno_t err = _chsize_s(fd_, static_cast<long long>(size)); err != 0) return fail(err);
    if (_lseeki64(fd_, static_cast<long long>(size), SEEK_SET) < 0) return fail(errno);
    end_ = size;
    return true;
}

bool File::sync() {
    if (fd_ < 0) return fail(EBADF);
    if (!regular_) return true;
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)))) return fail(errno_of(GetLastError()));
    return true;
}

bool File::still_in_place() {
    if (fd_ < 0 || !regular_) return true;
    const std::string& name = temp_.empty() ? path_ : temp_;
    u64 volume = 0, index = 0;
    DWORD error = 0;
    if (!identity_at(name, volume, index, error)) {
        const int err = errno_of(error);
        stopped_ = false;
        error_ = err;
        if (err != ENOENT && error != ERROR_ACCESS_DENIED) reason_ = std::strerror(err);
        else if (!is_folder(folder_of(name))) reason_ = "its folder was removed";
        else reason_ = "the file was removed";
        return false;
    }
    if (volume != dev_ || index != ino_) {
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
    if (_close(fd) != 0 && in_place) return fail(errno);
    return in_place;
}

bool File::commit() {
    if (fd_ < 0) return fail(EBADF);
    if (temp_.empty()) return close();
    const std::string temp = temp_;
    bool ok = sync() && still_in_place();
    if (ok && _close(std::exchange(fd_, -1)) != 0) ok = fail(errno);
    if (ok && is_folder(target_)) ok = fail(EISDIR);
    if (ok && !rename_into_place(temp, target_)) {
        const int err = errno_of(GetLastError());
        ok = fail(err);
        if (err == ENOENT && !is_folder(folder_of(target_))) reason_ = "its folder was removed";
    }
    if (!ok) {
        if (fd_ >= 0) _close(std::exchange(fd_, -1));
        DeleteFileW(wide(temp).c_str());
    }
    temp_.clear();
    return ok;
}

void File::leave() {
    if (fd_ >= 0) _close(std::exchange(fd_, -1));
    temp_.clear();
}

bool File::publish() {
    if (fd_ < 0) return fail(EBADF);
    if (temp_.empty()) return true;
    // The handle was opened sharing its removal, which a rename is.
    if (is_folder(target_)) return fail(EISDIR);
    if (!rename_into_place(temp_, target_)) return fail(errno_of(GetLastError()));
    temp_.clear();
    path_ = target_;
    return true;
}

void File::discard() {
    if (fd_ < 0) return;
    const std::string name = temp_.empty() ? path_ : temp_;
    // Only a plain file that is still this one is removed.
    u64 volume = 0, index = 0;
    DWORD error = 0;
    const bool ours = regular_ && identity_at(name, volume, index, error) && volume == dev_ && index == ino_;
    _close(std::exchange(fd_, -1));
    if (ours) DeleteFileW(wide(name).c_str());
    temp_.clear();
}

}  // namespace console::io
