// The run as a video with its sound, made by Debian's ffmpeg program:
// H.264 pictures and AAC sound in an MP4 file, at the video rate.
//
// The pictures go to ffmpeg as raw Y'CbCr 4:2:0 through a socket while the
// run goes on, and are encoded as they come; the sound is kept in a temporary
// file beside the movie and joined to the pictures when the run ends. (Fed
// both at once, ffmpeg may wait on one while the program waits on the
// other.) ffmpeg runs in its own process group, so a Ctrl+C meant for tarv
// does not cut the movie short.
#pragma once

#include "console/types.h"

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace console::headless {

class MovieWriter {
public:
    MovieWriter() = default;
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Checks that ffmpeg is on the PATH and that path can be written; ffmpeg
    // itself starts with the first pass. On failure sets error to one line.
    bool open(const std::string& path, int video_hz, std::string& error);
    bool is_open() const { return open_; }

    // One pass: its picture and its sound block (frames stereo sample frames).
    // `generation` is the picture's (core/display.h): a picture of the same
    // generation as the last one is not converted again; 0 always is.
    // On failure sets reason; the movie is then abandoned.
    bool add_pass(const u16* frame, u64 generation, const s16* samples, int frames, std::string& reason);

    // Ends the pictures, joins the sound and waits for ffmpeg to finish.
    bool close(std::string& reason);

private:
    bool start(std::string& reason);
    pid_t spawn(std::vector<std::string> args, int fd3, std::string& reason);
    bool wait_ffmpeg(pid_t child, std::string& reason);
    std::string ffmpeg_says() const;
    void discard();

    bool open_ = false;
    std::string path_;
    std::string ffmpeg_;
    int video_hz_ = 60;
    pid_t encoder_ = -1;
    int video_fd_ = -1;
    std::string video_tmp_, audio_tmp_;
    std::FILE* audio_ = nullptr;  // the sound, raw, until the end
    std::FILE* log_ = nullptr;    // ffmpeg's standard error
    std::vector<u8> yuv_;  // one frame as the encoder takes it
    u64 yuv_generation_ = 0;  // the picture's in yuv_; 0 for none
};

// The ffmpeg program found on the PATH, or empty.
std::string find_ffmpeg();

}  // namespace console::headless
