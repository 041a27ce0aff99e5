// The movie's frames on their way to ffmpeg: lent to the pipe, never
// changed before they are read, in order, and a reader that goes away is
// an error, not a signal that ends the program.
#include "headless/frame_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

using console::headless::FramePipe;
using Clock = std::chrono::steady_clock;

// A frame's size as the movie's (640 x 480 at 4:2:0), not a multiple of a
// page, so that frames end inside one.
constexpr std::size_t kFrame = 640 * 480 * 3 / 2;

// Frame k's byte at offset i: every frame differs from every other at
// every word, so one that changed before it was read shows.
u8 pattern(int k, std::size_t i) { return static_cast<u8>((i / 4) * 7 + static_cast<std::size_t>(k) * 131 + (i & 3)); }

void fill(u8* frame, int k) {
    for (std::size_t i = 0; i < kFrame; ++i) frame[i] = pattern(k, i);
}

// Hands the frame over whole, waiting for room, within a deadline.
bool push_whole(FramePipe& p, Clock::time_point deadline) {
    for (;;) {
        const FramePipe::Step step = p.push();
        if (step == FramePipe::Step::Done) return true;
        if (step == FramePipe::Step::Failed || Clock::now() > deadline) return false;
        pollfd w{p.write_end(), POLLOUT, 0};
        poll(&w, 1, 50);
    }
}

// The reader lags as far as it can: it reads a little at a time, slowly, so
// that the pipe is full whenever the writer wants a buffer back. A buffer
// given back too soon is then one the pipe still holds pages of, and what
// the reader finds there is the next frame's.
TEST(FramePipe, AFrameReadLateIsTheFrameAsItWasLent) {
    FramePipe p;
    std::string reason;
    ASSERT_TRUE(p.open(kFrame, reason)) << reason;
    ASSERT_GE(p.ring_size(), 2);

    // Frames 0 to 39, each new frame made the moment the last is in; every
    // fifth sent twice, as an unchanged picture is.
    std::vector<int> sent;
    for (int k = 0; k < 40; ++k) {
        sent.push_back(k);
        if (k % 5 == 4) sent.push_back(k);
    }

    std::atomic<bool> reader_ok{true};
    std::string reader_says;
    // The reader's own end, as the encoder has; when it goes, the writer
    // hears of it at once.
    const int fd = dup(p.read_end());
    ASSERT_GE(fd, 0);
    p.close_read_end();
    std::thread reader([&] {
        struct Closer {
            int fd;
            ~Closer() { close(fd); }
        } closer{fd};
        std::vector<u8> got(64 * 1024);
        std::size_t at = 0;
        const std::size_t total = sent.size() * kFrame;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (at < total && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            const ssize_t n = read(fd, got.data(), std::min(got.size(), total - at));
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                reader_says = "the pipe ended after " + std::to_string(at) + " bytes";
                reader_ok = false;
                return;
            }
            for (ssize_t j = 0; j < n; ++j, ++at) {
                const int k = sent[at / kFrame];
                if (got[static_cast<std::size_t>(j)] != pattern(k, at % kFrame)) {
                    reader_says = "byte " + std::to_string(at % kFrame) + " of frame " + std::to_string(k) +
                                  " (sent as number " + std::to_string(at / kFrame) + ") has changed";
                    reader_ok = false;
                    return;
                }
            }
        }
        if (at < total) {
            reader_says = "read " + std::to_string(at) + " of " + std::to_string(total) + " bytes in 30 s";
            reader_ok = false;
        }
    });

    const auto deadline = Clock::now() + std::chrono::seconds(30);
    int last = -1;
    bool pushed = true;
    for (int k : sent) {
        if (k != last) fill(p.next_frame(), k);
        last = k;
        p.send();
        if (!push_whole(p, deadline)) {
            pushed = false;
            break;
        }
    }
    p.close_write_end();
    reader.join();
    EXPECT_TRUE(pushed) << "the writer could not hand every frame over within 30 s";
    EXPECT_TRUE(reader_ok) << reader_says;
    std::printf("pipe of %zu bytes, a ring of %d frames, pages %s\n", p.pipe_bytes(), p.ring_size(),
                p.lends_pages() ? "lent" : "copied");
}

// With SIGPIPE's default action, which ends the process, as a program that
// does not ignore it has.
TEST(FramePipe, AReaderGoneIsAnErrorNotTheEnd) {
    struct sigaction old {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &dfl, &old), 0);

    FramePipe p;
    std::string reason;
    ASSERT_TRUE(p.open(kFrame, reason)) << reason;
    fill(p.next_frame(), 1);
    p.send();
    // Half a frame read, then the reader goes.
    std::vector<u8> half(kFrame / 2);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::size_t got = 0;
    while (got < half.size() && Clock::now() < deadline) {
        const FramePipe::Step step = p.push();
        ASSERT_NE(step, FramePipe::Step::Failed) << std::strerror(errno);
        const ssize_t n = read(p.read_end(), half.data() + got, half.size() - got);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(got, half.size());
    p.close_read_end();

    FramePipe::Step step = p.push();
    for (int i = 0; i < 3 && step == FramePipe::Step::Done; ++i) {
        fill(p.next_frame(), 2 + i);
        p.send();
        step = p.push();
    }
    const int err = errno;
    EXPECT_EQ(step, FramePipe::Step::Failed);
    EXPECT_EQ(err, EPIPE) << std::strerror(err);
    // Nothing left pending to end the process once let through.
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
