// The run as a video with its sound, made by Debian's ffmpeg program:
// H.264 pictures and AAC sound in an MP4 file, at the video rate.
//
// The pictures go to ffmpeg as raw Y'CbCr 4:2:0 through a pipe while the
// run goes on (headless/frame_pipe.h), and are encoded as they come; the
// sound is kept in a temporary file beside the movie and joined to the
// pictures when the run ends. (Fed
// both at once, ffmpeg may wait on one while the program waits on the
// other.) ffmpeg runs in its own process group, so a Ctrl+C meant for tarv
// does not cut the movie short: a stop signal ends the run, and the movie
// of the passes so far is finished. A second stop signal, or an ffmpeg that
// was stopped, gives the movie up.
//
// Every file is beside the movie and named after it: MOVIE.tarv-video (the
// pictures), MOVIE.tarv-sound, and MOVIE.tarv-part, the movie itself until
// it is whole, when it takes its name. A movie given up leaves none of them
// and no file of its own name; one killed outright leaves them to the next
// run that makes the same movie, which removes them first.
#pragma once

#include "console/types.h"
#include "headless/frame_pipe.h"
#include "io/file.h"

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

    // Ends the pictures, joins the sound, waits for ffmpeg to finish and
    // gives the movie its name.
    bool close(std::string& reason);

    // The last failure was a stop signal that gave the movie up.
    bool stopped() const { return stopped_; }

    // The names of the temporary files, after the movie's: MOVIE.TAG.
    static constexpr const char* kFinalTag = "tarv-part";
    static constexpr const char* kVideoTag = "tarv-video";
    static constexpr const char* kSoundTag = "tarv-sound";

private:
    static void remove_left_overs(const std::string& path);
    bool start(std::string& reason);
    bool write_sound(std::string& reason);
    pid_t spawn(std::vector<std::string> args, int fd3, std::string& reason);
    // Waits for fd (or, with fd -1, for child to end, its status then in
    // child_status_); false when a stop signal gave the movie up.
    bool wait_for_ffmpeg(int fd, short events, pid_t child);
    // Waits for child to end and says how it went; child is -1 once reaped.
    bool wait_ffmpeg(pid_t& child, std::string& reason);
    std::string ffmpeg_says() const;
    void discard();

    bool open_ = false;
    bool stopped_ = false;
    std::string path_;
    std::string ffmpeg_;
    int video_hz_ = 60;
    pid_t encoder_ = -1;
    pid_t joiner_ = -1;
    int child_status_ = 0;
    io::File final_;  // the movie, until it is whole
    io::File video_;  // the pictures, as the encoder writes them
    io::File audio_;  // the sound, raw, until the end
    std::vector<u8> sound_;  // the sound not yet in audio_
    std::FILE* log_ = nullptr;  // ffmpeg's standard error
    FramePipe frames_;  // the pictures to the encoder, as it takes them
    u64 yuv_generation_ = 0;  // the picture's last handed over; 0 for none
};

// The ffmpeg program found on the PATH, or empty.
std::string find_ffmpeg();

}  // namespace console::headless
