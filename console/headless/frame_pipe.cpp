#include "headless/frame_pipe.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

namespace console::headless {

namespace {

// More than two frames in the pipe buy nothing: one being read, one ready.
constexpr std::size_t kPipeWanted = std::size_t{1} << 20;

// What an unprivileged user may ask of a pipe (fs.pipe-max-size).
std::size_t pipe_max_size() {
    std::size_t max = 0;
    if (std::FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "re")) {
        unsigned long v = 0;
        if (std::fscanf(f, "%lu", &v) == 1) max = v;
        std::fclose(f);
    }
    return max;
}

// A write to a pipe whose reader is gone raises SIGPIPE, which ends a
// program that does not ignore it (tarv does: program/exit.cpp). Where it
// is not ignored, the signal is held back while a frame is handed over,
// and one that the write raised is taken before it is let through, so
// that the write only fails with EPIPE.
bool sigpipe_ignored() {
    struct sigaction now {};
    return sigaction(SIGPIPE, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
}

class SigpipeHeld {
public:
    explicit SigpipeHeld(bool hold) : hold_(hold) {
        if (!hold_) return;
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        pending_before_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeHeld() {
        if (!hold_) return;
        const int saved = errno;
        if (raised_ && !pending_before_) {
            const timespec none{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
        errno = saved;
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;
    void raised() { raised_ = true; }

private:
    bool hold_;
    sigset_t pipe_{};
    sigset_t old_{};
    bool pending_before_ = false;
    bool raised_ = false;
};

// The ring in huge pages where the kernel gives them: a page lent to the
// pipe is counted in and out by its reader and writer, and in a huge page
// those counts are one, kept in one place, instead of 113 a frame that the
// two processes pass between their cores. (It nearly halved the encoder's
// time in the kernel.) Bytes a multiple of kHugePage.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

void* map_huge(std::size_t bytes) {
    void* at = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return at;
    // Aligned to a huge page: the slack before and after goes back.
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(at, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + bytes), start + kHugePage - aligned);
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

FramePipe::~FramePipe() {
    close_read_end();
    close_write_end();
    if (buffers_) munmap(buffers_, mapped_);
}

bool FramePipe::open(std::size_t frame_bytes, std::string& reason) {
    close_read_end();
    close_write_end();
    if (buffers_) munmap(buffers_, mapped_);
    buffers_ = nullptr;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        reason = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
        return false;
    }
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    fcntl(write_fd_, F_SETFL, fcntl(write_fd_, F_GETFL) | O_NONBLOCK);
    // As large as allowed, up to what helps; a pipe that cannot grow (the
    // user's pipes are over their limit) stays as it is.
    const std::size_t max = pipe_max_size();
    for (std::size_t want = std::min(kPipeWanted, max ? max : kPipeWanted); want >= 65536; want /= 2)
        if (fcntl(write_fd_, F_SETPIPE_SZ, static_cast<int>(want)) >= 0) break;
    const int size = fcntl(write_fd_, F_GETPIPE_SZ);
    pipe_bytes_ = size > 0 ? static_cast<std::size_t>(size) : 65536;

    const long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    const auto page_bytes = static_cast<std::size_t>(page);
    frame_bytes_ = frame_bytes;
    stride_ = (frame_bytes + page_bytes - 1) / page_bytes * page_bytes;
    // Every frame lent since a buffer's turn, at least a pipe's worth.
    ring_ = static_cast<int>((pipe_bytes_ + frame_bytes - 1) / frame_bytes) + 1;
    mapped_ = (stride_ * static_cast<std::size_t>(ring_) + kHugePage - 1) / kHugePage * kHugePage;
    void* at = map_huge(mapped_);
    if (at == MAP_FAILED) {
        reason = std::string("no memory for the frames to ffmpeg: ") + std::strerror(errno);
        mapped_ = 0;
        close_read_end();
        close_write_end();
        return false;
    }
    buffers_ = static_cast<u8*>(at);
    current_ = -1;
    left_ = 0;
    hold_sigpipe_ = !sigpipe_ignored();
    return true;
}

void FramePipe::close_read_end() {
    if (read_fd_ >= 0) ::close(read_fd_);
    read_fd_ = -1;
}

void FramePipe::close_write_end() {
    if (write_fd_ >= 0) ::close(write_fd_);
    write_fd_ = -1;
}

u8* FramePipe::next_frame() {
    current_ = (current_ + 1) % ring_;
    return buffers_ + static_cast<std::size_t>(current_) * stride_;
}

void FramePipe::send() { left_ = current_ >= 0 ? frame_bytes_ : 0; }

FramePipe::Step FramePipe::push() {
    SigpipeHeld held(hold_sigpipe_);
    while (left_ > 0) {
        u8* from = buffers_ + static_cast<std::size_t>(current_) * stride_ + (frame_bytes_ - left_);
        iovec part{from, left_};
        const ssize_t n = lend_ ? vmsplice(write_fd_, &part, 1, SPLICE_F_NONBLOCK) : write(write_fd_, from, left_);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return Step::Full;
            // A kernel or a sandbox without it: the bytes are copied instead.
            if (lend_ && (errno == ENOSYS || errno == EINVAL || errno == EPERM)) {
                lend_ = false;
                continue;
            }
            if (errno == EPIPE) held.raised();
            return Step::Failed;
        }
        left_ -= static_cast<std::size_t>(n);
    }
    return Step::Done;
}

}  // namespace console::headless
