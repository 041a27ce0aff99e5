// Windows: the stop (io/stop.h) is an event that the console's control
// handler sets (program/exit_windows.cpp: Ctrl+C, Ctrl+Break, the console
// closed, the user logging off or the machine shutting down). Every wait
// waits on it beside what it waits for, so a stop is seen whenever it came,
// as the pipe's byte is elsewhere. The last resort is a thread of its own
// instead of SIGALRM.
#include "io/stop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <io.h>
#include <windows.h>
#include <winsock2.h>

namespace console::io {

namespace {

std::atomic<int> first_signal{0};
std::atomic<int> signals_noted{0};
HANDLE stop_event = nullptr;  // manual reset: once set, every later wait sees it
std::atomic<long long> deadline_ms{0};

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void arm_deadline() {
    deadline_ms.store(now_ms() + kGraceSeconds * 1000LL, std::memory_order_relaxed);
    static const bool started = [] {
        std::thread([] {
            for (;;) {
                const long long left = deadline_ms.load(std::memory_order_relaxed) - now_ms();
                if (left <= 0) _exit(128 + first_signal.load(std::memory_order_relaxed));
                Sleep(static_cast<DWORD>(left));
            }
        }).detach();
        return true;
    }();
    (void)started;
}

// How often a pipe with nothing to read is looked at again: Windows has no
// wait for a pipe's data beside an event.
constexpr DWORD kPipeTickMs = 5;

Wait wait_for(int fd, short events, int timeout_ms, bool watch_stop) {
    const HANDLE stop = watch_stop ? stop_event : nullptr;
    const DWORD limit = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    HANDLE handle = fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
    // Files and consoles are always ready; so is a pipe being written (its
    // writes block, and a stop ends the process at the last resort).
    const bool pipe_read = handle != INVALID_HANDLE_VALUE && (events & POLLIN) && GetFileType(handle) == FILE_TYPE_PIPE;
    if (fd >= 0 && !pipe_read) return Wait::Ready;
    if (!pipe_read) {
        if (!stop) {
            Sleep(limit == INFINITE ? 0 : limit);
            return Wait::TimedOut;
        }
        return WaitForSingleObject(stop, limit) == WAIT_OBJECT_0 ? Wait::Stopped : Wait::TimedOut;
    }
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        DWORD available = 0;
        // A broken pipe is ready too: the read says what it is.
        if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) return Wait::Ready;
        const ULONGLONG spent = GetTickCount64() - start;
        if (limit != INFINITE && spent >= limit) return Wait::TimedOut;
        const DWORD tick = limit == INFINITE ? kPipeTickMs : static_cast<DWORD>(std::min<ULONGLONG>(kPipeTickMs, limit - spent));
        if (stop) {
            if (WaitForSingleObject(stop, tick) == WAIT_OBJECT_0) return Wait::Stopped;
        } else {
            Sleep(tick);
        }
    }
}

}  // namespace

void prepare_stop() {
    if (!stop_event) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void note_stop(int signal) {
    int none = 0;
    const bool first = first_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
    signals_noted.fetch_add(1, std::memory_order_relaxed);
    if (stop_event) SetEvent(stop_event);
    if (first && stop_event) arm_deadline();
}

int stop_signal() { return first_signal.load(std::memory_order_relaxed); }

int stops_noted() { return signals_noted.load(std::memory_order_relaxed); }

void hold_off_deadline() {
    if (stop_signal() && stop_event) deadline_ms.store(now_ms() + kGraceSeconds * 1000LL, std::memory_order_relaxed);
}

Wait wait_ready(int fd, short events, int timeout_ms) {
    if (stop_signal()) return Wait::Stopped;
    return wait_for(fd, events, timeout_ms, true);
}

Wait wait_ready_ticking(int fd, short events, int tick_ms) { return wait_for(fd, events, tick_ms, false); }

}  // namespace console::io
