#include "headless/movie.h"
#include "headless/yuv.h"

#include "console/frame.h"
#include "core/modplay.h"
#include "script/escape.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace console::headless {

std::string find_ffmpeg() {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (true) {
        const size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/ffmpeg";
        std::error_code ec;
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec))
            return candidate;
        if (colon == std::string_view::npos) return {};
        dirs.remove_prefix(colon + 1);
    }
}

namespace {

// The encoder's threads: one core is left to tarv, which draws the passes
// and turns them into the encoder's form as fast as the encoder takes them.
// Left to itself the encoder starts half as many threads again as there are
// cores; on two cores those fight tarv and each other, and the export takes
// two to three times as long. (A thread a core was no quicker on two cores,
// and left tarv less room.)
std::string encoder_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::to_string(cores > 2 ? cores - 1 : 1);
}

// ffmpeg takes a fresh buffer for each 460 KB frame it reads. Left to its
// defaults, the C library's allocator gives such a block back to the kernel
// when it is freed, and the next frame faults the same pages in again,
// zeroed: that was over half of an export's time, most of it in the kernel.
// Higher thresholds keep the memory in ffmpeg's heap. Tunables the user
// has set go after these, so that theirs win.
constexpr const char* kFfmpegTunables =
    "glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=268435456";

std::vector<std::string> ffmpeg_environment() {
    std::vector<std::string> env;
    std::string tunables = kFfmpegTunables;
    constexpr std::string_view key = "GLIBC_TUNABLES=";
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        if (entry.substr(0, key.size()) == key)
            tunables = std::string(kFfmpegTunables) + ":" + std::string(entry.substr(key.size()));
        else
            env.emplace_back(entry);
    }
    env.push_back(std::string(key) + tunables);
    return env;
}

// A new empty file beside path, named after it; empty on failure.
std::string temp_beside(const std::string& path, const char* what) {
    std::string name = path + "." + what + "-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

}  // namespace

MovieWriter::~MovieWriter() {
    if (open_) {
        std::string reason;
        close(reason);
    }
    discard();
}

bool MovieWriter::open(const std::string& path, int video_hz, std::string& error) {
    ffmpeg_ = find_ffmpeg();
    if (ffmpeg_.empty()) {
        error = "--movie: the ffmpeg program is not on the PATH (on Debian: apt-get install ffmpeg)";
        return false;
    }
    // ffmpeg would only say so once it runs: a file that cannot be made is
    // refused before anything else is.
    std::FILE* probe = std::fopen(path.c_str(), "wb");
    if (!probe) {
        error = "--movie: cannot write '" + script::escaped(path) + "': " + std::strerror(errno);
        return false;
    }
    std::fclose(probe);
    path_ = path;
    video_hz_ = video_hz;
    yuv_.resize(yuv420_bytes());
    open_ = true;
    return true;
}

pid_t MovieWriter::spawn(std::vector<std::string> args, int fd3, std::string& reason) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (log_) std::fclose(log_);
    log_ = std::tmpfile();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (log_) posix_spawn_file_actions_adddup2(&actions, fileno(log_), 2);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t child = -1;
    std::vector<std::string> env = ffmpeg_environment();
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int err = posix_spawn(&child, ffmpeg_.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        reason = "cannot start " + ffmpeg_ + ": " + std::strerror(err);
        return -1;
    }
    return child;
}

bool MovieWriter::wait_ffmpeg(pid_t child, std::string& reason) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            reason = std::string("lost ffmpeg: ") + std::strerror(errno);
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const std::string said = ffmpeg_says();
    reason = "ffmpeg " + (said.empty() ? std::string("failed") : "said: " + said);
    return false;
}

bool MovieWriter::start(std::string& reason) {
    video_tmp_ = temp_beside(path_, "video");
    audio_tmp_ = temp_beside(path_, "sound");
    if (video_tmp_.empty() || audio_tmp_.empty() || !(audio_ = std::fopen(audio_tmp_.c_str(), "wb"))) {
        reason = std::string("cannot make a temporary file beside it: ") + std::strerror(errno);
        return false;
    }
    int sockets[2];
    // A socket rather than a pipe: a send to an ffmpeg that died fails with
    // EPIPE instead of raising SIGPIPE in the whole program.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        reason = std::string("cannot make a socket to ffmpeg: ") + std::strerror(errno);
        return false;
    }
    video_fd_ = sockets[0];
    encoder_ = spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                      "-f", "rawvideo", "-pix_fmt", "yuv420p", "-color_range", "tv",
                      "-colorspace", "bt470bg", "-color_primaries", "bt470bg", "-color_trc", "smpte170m",
                      "-s", std::to_string(kFrameWidth) + "x" + std::to_string(kFrameHeight),
                      "-framerate", std::to_string(video_hz_), "-i", "pipe:3",
                      // The fastest preset: the pictures are flat colour,
                      // which it still packs well, at many times real time.
                      "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18",
                      "-x264-params", "threads=" + encoder_threads(),
                      "-f", "mp4", video_tmp_},
                     sockets[1], reason);
    ::close(sockets[1]);
    return encoder_ > 0;
}

bool MovieWriter::add_pass(const u16* frame, u64 generation, const s16* samples, int frames,
                           std::string& reason) {
    if (!open_) return true;
    if (encoder_ < 0 && !start(reason)) {
        discard();
        return false;
    }
    const size_t bytes = static_cast<size_t>(frames) * 2 * sizeof(s16);
    if (std::fwrite(samples, 1, bytes, audio_) != bytes) {
        reason = std::string("cannot write the sound beside it: ") + std::strerror(errno);
        discard();
        return false;
    }
    // A menu that waits shows one picture pass after pass.
    if (generation == 0 || generation != yuv_generation_) to_yuv420(frame, yuv_.data());
    yuv_generation_ = generation;
    const char* p = reinterpret_cast<const char*>(yuv_.data());
    size_t left = yuv_.size();
    while (left > 0) {
        const ssize_t n = send(video_fd_, p, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(video_fd_);
            video_fd_ = -1;
            if (wait_ffmpeg(encoder_, reason)) reason = std::string("ffmpeg stopped reading: ") + std::strerror(err);
            encoder_ = -1;
            discard();
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool MovieWriter::close(std::string& reason) {
    if (!open_) return true;
    open_ = false;
    if (encoder_ < 0) {
        // A run that ended before its first picture has no movie.
        std::remove(path_.c_str());
        discard();
        return true;
    }
    ::close(video_fd_);
    video_fd_ = -1;
    const pid_t encoder = encoder_;
    encoder_ = -1;
    bool ok = wait_ffmpeg(encoder, reason);
    if (ok && (std::fflush(audio_) != 0 || std::ferror(audio_))) {
        reason = std::string("cannot write the sound beside it: ") + std::strerror(errno);
        ok = false;
    }
    if (ok) {
        const pid_t joiner = spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                    "-f", "mp4", "-i", video_tmp_,
                                    "-f", "s16le", "-ar", std::to_string(core::kAudioRate), "-ac", "2",
                                    "-i", audio_tmp_,
                                    "-map", "0:v", "-map", "1:a", "-c:v", "copy",
                                    "-c:a", "aac", "-b:a", "160k", "-f", "mp4", path_},
                                   -1, reason);
        ok = joiner > 0 && wait_ffmpeg(joiner, reason);
    }
    discard();
    return ok;
}

void MovieWriter::discard() {
    open_ = false;
    if (video_fd_ >= 0) ::close(video_fd_);
    video_fd_ = -1;
    if (encoder_ > 0) {
        kill(encoder_, SIGKILL);
        waitpid(encoder_, nullptr, 0);
    }
    encoder_ = -1;
    if (audio_) std::fclose(audio_);
    audio_ = nullptr;
    for (std::string* tmp : {&video_tmp_, &audio_tmp_}) {
        if (!tmp->empty()) std::remove(tmp->c_str());
        tmp->clear();
    }
    if (log_) std::fclose(log_);
    log_ = nullptr;
}

std::string MovieWriter::ffmpeg_says() const {
    if (!log_) return {};
    std::string text, line;
    std::rewind(log_);
    char buf[512];
    while (std::fgets(buf, sizeof buf, log_)) {
        line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) text = line;
    }
    return text;
}

}  // namespace console::headless
