// The movie's pictures on their way to ffmpeg: a pipe, and the frames it
// carries lent to it rather than copied into it.
//
// A frame is 460 KB, and the movie hands over one a pass. Written into a
// pipe or a socket, each is copied into the kernel and out again, in small
// pieces, with a wake-up for each. Here the pipe is made as large as this
// user may make one, and the frame's pages themselves go into it
// (vmsplice): ffmpeg's read is then the only copy, as when it reads a
// file. A page lent this way must not change until it is read, so the
// frames are drawn into a ring of buffers, one more than the pipe can hold
// at once: the buffer whose turn comes again was lent before every frame
// since, and those frames fill the pipe, so every byte of it has been read.
// Where the kernel lends no pages (vmsplice refused), the frames are
// written as usual and the ring is only a set of buffers.
#pragma once

#include "console/types.h"

#include <cstddef>
#include <string>

namespace console::headless {

class FramePipe {
public:
    FramePipe() = default;
    ~FramePipe();
    FramePipe(const FramePipe&) = delete;
    FramePipe& operator=(const FramePipe&) = delete;

    // Makes the pipe and the ring for frames of frame_bytes. The pipe's
    // writing end does not block, and neither end is inherited. On failure
    // sets reason to one line.
    bool open(std::size_t frame_bytes, std::string& reason);
    bool is_open() const { return write_fd_ >= 0; }

    // The reading end, for the child; the child's copy is its own once it
    // runs, and this one is closed with close_read_end().
    int read_end() const { return read_fd_; }
    void close_read_end();
    // The writing end, to wait on for room (POLLOUT).
    int write_end() const { return write_fd_; }

    // A buffer of frame_bytes whose bytes the reader has all taken, to make
    // the next frame in; it is the frame that send() begins with next.
    u8* next_frame();
    // Begins handing over the frame that next_frame() last gave (again, if
    // it was handed over already: an unchanged picture is lent once more).
    void send();

    enum class Step { Done, Full, Failed };
    // Hands over what the pipe takes now of the frame begun: Done once it
    // is all in, Full while the pipe has no room (wait on write_end()),
    // Failed with errno set (EPIPE: the reader is gone).
    Step push();

    // Ends the writing: the reader sees the end once it has read the rest.
    // The buffers stay until the object goes, as the pipe may still hold
    // their pages; the reader must have ended before then, or be killed.
    void close_write_end();

    // How many frames the ring holds, and whether pages are lent (for the
    // tests and the figures).
    int ring_size() const { return ring_; }
    bool lends_pages() const { return lend_; }
    std::size_t pipe_bytes() const { return pipe_bytes_; }

private:
    int read_fd_ = -1;
    int write_fd_ = -1;
    std::size_t frame_bytes_ = 0;
    std::size_t stride_ = 0;      // frame_bytes_ rounded up to whole pages
    std::size_t pipe_bytes_ = 0;  // what the pipe holds at most
    u8* buffers_ = nullptr;       // ring_ frames, each stride_ apart, page-aligned
    std::size_t mapped_ = 0;
    int ring_ = 0;
    int current_ = -1;      // the frame next_frame() last gave
    std::size_t left_ = 0;  // of the frame begun, still to hand over
    bool lend_ = true;
    bool hold_sigpipe_ = true;  // SIGPIPE is not ignored: held back while writing
};

}  // namespace console::headless
