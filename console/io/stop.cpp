#include "io/stop.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace console::io {

namespace {

std::atomic<int> first_signal{0};
std::atomic<int> signals_noted{0};
// The pipe's two ends; -1 until prepare_stop. Written by the handler, so
// plain ints set once before any handler can run.
int wake_read = -1;
int wake_write = -1;
#ifndef __EMSCRIPTEN__
std::atomic<bool> deadline_armed{false};

extern "C" void on_deadline(int) {
    // Async-signal-safe: nothing but the status.
    _exit(128 + first_signal.load(std::memory_order_relaxed));
}
#endif

}  // namespace

void prepare_stop() {
    if (wake_read >= 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;  // waits then see a stop only through EINTR and their ticks
    for (int fd : fds) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    wake_read = fds[0];
    wake_write = fds[1];
#ifndef __EMSCRIPTEN__
    struct sigaction action {};
    action.sa_handler = on_deadline;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    deadline_armed.store(true, std::memory_order_relaxed);
#endif
}

void note_stop(int signal) {
    const int saved_errno = errno;
    int none = 0;
    const bool first = first_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
    signals_noted.fetch_add(1, std::memory_order_relaxed);
    // Never drained: once a stop is noted, every later wait sees it at once.
    if (wake_write >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(wake_write, &byte, 1);
    }
#ifndef __EMSCRIPTEN__
    if (first && deadline_armed.load(std::memory_order_relaxed)) alarm(kGraceSeconds);
#else
    (void)first;
#endif
    errno = saved_errno;
}

int stop_signal() { return first_signal.load(std::memory_order_relaxed); }

int stops_noted() { return signals_noted.load(std::memory_order_relaxed); }

void hold_off_deadline() {
#ifndef __EMSCRIPTEN__
    if (stop_signal() && deadline_armed.load(std::memory_order_relaxed)) alarm(kGraceSeconds);
#endif
}

namespace {

Wait poll_for(int fd, short events, int timeout_ms, bool watch_stop) {
    pollfd p[2] = {{fd, events, 0}, {wake_read, POLLIN, 0}};
    const nfds_t count = watch_stop && wake_read >= 0 ? 2 : 1;
    if (fd < 0) p[0].events = 0;  // poll skips a negative fd
    const int rc = poll(p, count, timeout_ms);
    if (rc < 0) {
        // A signal: a stop is looked at by the caller's loop (EINTR), any
        // other error is the fd's to report when it is used.
        if (errno == EINTR) return watch_stop && stop_signal() ? Wait::Stopped : Wait::TimedOut;
        return Wait::Ready;
    }
    if (count == 2 && p[1].revents) return Wait::Stopped;
    if (rc > 0 && p[0].revents) return Wait::Ready;
    return Wait::TimedOut;
}

}  // namespace

Wait wait_ready(int fd, short events, int timeout_ms) {
    if (stop_signal()) return Wait::Stopped;
    return poll_for(fd, events, timeout_ms, true);
}

Wait wait_ready_ticking(int fd, short events, int tick_ms) { return poll_for(fd, events, tick_ms, false); }

}  // namespace console::io
