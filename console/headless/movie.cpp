#include "headless/movie.h"
#include "headless/frame_pipe.h"
#include "headless/yuv.h"

#include "console/frame.h"
#include "core/modplay.h"
#include "io/stop.h"
#include "script/escape.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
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

// The cores a control group's CPU time comes to, from its quota and period
// in microseconds; 0 for none set.
unsigned quota_cores(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    return static_cast<unsigned>(std::max(1LL, (quota + period - 1) / period));
}

unsigned group_cores(const std::string& dir, bool v2) {
    long long quota = 0, period = 0;
    if (v2) {
        std::FILE* f = std::fopen((dir + "/cpu.max").c_str(), "re");
        if (!f) return 0;
        if (std::fscanf(f, "%lld %lld", &quota, &period) != 2) quota = 0;  // "max": none
        std::fclose(f);
        return quota_cores(quota, period);
    }
    for (auto [name, value] : {std::pair{"/cpu.cfs_quota_us", &quota}, std::pair{"/cpu.cfs_period_us", &period}}) {
        std::FILE* f = std::fopen((dir + name).c_str(), "re");
        if (!f) return 0;
        if (std::fscanf(f, "%lld", value) != 1) *value = 0;
        std::fclose(f);
    }
    return quota_cores(quota, period);
}

// The cores this process may run on: those its affinity allows (taskset, a
// container's cpuset), fewer where its control group or one above it caps
// its CPU time (a container's CPU limit). The machine's count of cores says
// nothing of either.
unsigned usable_cores() {
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    // "0::PATH" for the unified hierarchy, "N:...,cpu,...:PATH" for the
    // older one's CPU controller.
    std::FILE* f = std::fopen("/proc/self/cgroup", "re");
    char line[4096];
    while (f && std::fgets(line, sizeof line, f)) {
        std::string entry(line, std::strcspn(line, "\n"));
        const size_t first = entry.find(':'), second = entry.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = "," + entry.substr(first + 1, second - first - 1) + ",";
        const bool v2 = entry.compare(0, first, "0") == 0 && controllers == ",,";
        if (!v2 && controllers.find(",cpu,") == std::string::npos) continue;
        std::string group = entry.substr(second + 1);
        const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/cpu";
        for (int depth = 0; depth < 64 && !group.empty() && group[0] == '/'; ++depth) {
            const unsigned capped = group_cores(root + (group == "/" ? "" : group), v2);
            if (capped > 0 && capped < cores) cores = capped;
            if (group == "/") break;
            const size_t slash = group.rfind('/');
            group = slash == 0 ? "/" : group.substr(0, slash);
        }
    }
    if (f) std::fclose(f);
    return cores > 0 ? cores : 1;
}

// The encoder's threads: one core is left to tarv, which draws the passes
// and turns them into the encoder's form as fast as the encoder takes them.
// Left to itself the encoder starts half as many threads again as there are
// cores; on two cores those fight tarv and each other, and the export takes
// two to three times as long. (A thread a core was no quicker on two cores,
// and left tarv less room.) Past eight, its threads at this size of picture
// only wait on each other: on fifteen cores a movie took 0.60 s with four
// to eight of them and 0.75 s with fourteen.
constexpr unsigned kMostEncoderThreads = 8;

std::string encoder_threads() {
    const unsigned cores = usable_cores();
    return std::to_string(cores > 2 ? std::min(cores - 1, kMostEncoderThreads) : 1);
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

// ffmpeg is waited on in ticks: between them a stop signal is looked at,
// and whether ffmpeg itself was stopped.
constexpr int kFfmpegTickMs = 10;

// The sound goes to its temporary file a second at a time: a write per pass
// would be sixty small writes a second for nothing.
constexpr size_t kSoundBlock = size_t(core::kAudioRate) * 2 * sizeof(s16);

// ffmpeg was stopped (SIGSTOP, or a debugger holds it): it will not go on
// by itself.
bool is_stopped(pid_t pid) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
    std::FILE* f = std::fopen(name, "re");
    if (!f) return false;
    char buf[512];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // "PID (COMM) STATE ...": the name may hold anything, so from the last ')'.
    const char* close = std::strrchr(buf, ')');
    if (!close || close[1] != ' ') return false;
    return close[2] == 'T' || close[2] == 't';
}

}  // namespace

MovieWriter::~MovieWriter() {
    if (open_) {
        std::string reason;
        close(reason);
    }
    discard();
}

void MovieWriter::remove_left_overs(const std::string& path) {
    for (const char* tag : {kFinalTag, kVideoTag, kSoundTag}) io::File::remove_left_over(path, tag);
}

bool MovieWriter::wait_for_ffmpeg(int fd, short events, pid_t child) {
    // The end of ffmpeg is seen the moment it comes where the kernel gives
    // a descriptor for it, else at the next tick.
    const int ended = fd < 0 ? static_cast<int>(syscall(SYS_pidfd_open, child, 0)) : -1;
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{ended};
    for (;;) {
        if (fd >= 0 && io::wait_ready_ticking(fd, events, kFfmpegTickMs) == io::Wait::Ready) return true;
        if (fd < 0) {
            int status = 0;
            const pid_t got = waitpid(child, &status, WNOHANG);
            if (got == child || (got < 0 && errno != EINTR)) {
                child_status_ = got == child ? status : -1;
                return true;
            }
            io::wait_ready_ticking(ended, POLLIN, kFfmpegTickMs);
        }
        // A stop signal lets ffmpeg finish the movie so far, as long as it
        // works at it; a second signal, or an ffmpeg that was stopped, gives
        // the movie up.
        if (io::stop_signal()) {
            if (io::stops_noted() >= 2 || is_stopped(child)) {
                stopped_ = true;
                return false;
            }
            io::hold_off_deadline();
        }
    }
}

bool MovieWriter::open(const std::string& path, int video_hz, std::string& error) {
    ffmpeg_ = find_ffmpeg();
    if (ffmpeg_.empty()) {
        error = "--movie: the ffmpeg program is not on the PATH (on Debian: apt-get install ffmpeg)";
        return false;
    }
    // What a killed run left of this movie goes first. The movie takes its
    // name only when it is whole; the file that will be it is made now, so
    // that one that cannot be made is refused before anything else is
    // (ffmpeg would only say so once it runs).
    remove_left_overs(path);
    if (!final_.create_beside(path, kFinalTag)) {
        error = "--movie: cannot write '" + script::escaped(path) + "': " + final_.reason();
        return false;
    }
    stopped_ = false;
    path_ = path;
    video_hz_ = video_hz;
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
    // ffmpeg takes the signals as a program started from a shell does: the
    // ones tarv ignores for itself (SIGPIPE, SIGXFSZ) are its default again.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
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

bool MovieWriter::wait_ffmpeg(pid_t& child, std::string& reason) {
    if (!wait_for_ffmpeg(-1, 0, child)) {
        reason = "stopped by a signal";
        return false;
    }
    child = -1;  // ended, and reaped
    const int status = child_status_;
    if (status < 0) {
        reason = "lost ffmpeg";
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const std::string said = ffmpeg_says();
    reason = "ffmpeg " + (said.empty() ? std::string("failed") : "said: " + said);
    return false;
}

bool MovieWriter::start(std::string& reason) {
    if (!video_.create_beside(path_, kVideoTag) || !audio_.create_beside(path_, kSoundTag)) {
        reason = "cannot make a temporary file beside it: " + (video_.is_open() ? audio_ : video_).reason();
        return false;
    }
    if (!frames_.open(yuv420_bytes(), reason)) return false;
    encoder_ = spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                      "-f", "rawvideo", "-pix_fmt", "yuv420p", "-color_range", "tv",
                      "-colorspace", "bt470bg", "-color_primaries", "bt470bg", "-color_trc", "smpte170m",
                      "-s", std::to_string(kFrameWidth) + "x" + std::to_string(kFrameHeight),
                      "-framerate", std::to_string(video_hz_), "-i", "pipe:3",
                      // The fastest preset: the pictures are flat colour,
                      // which it still packs well, at many times real time.
                      "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18",
                      "-x264-params", "threads=" + encoder_threads(),
                      "-f", "mp4", video_.temp_path()},
                     frames_.read_end(), reason);
    frames_.close_read_end();
    return encoder_ > 0;
}

bool MovieWriter::add_pass(const u16* frame, u64 generation, const s16* samples, int frames,
                           std::string& reason) {
    if (!open_) return true;
    if (encoder_ < 0 && !start(reason)) {
        discard();
        return false;
    }
    const auto* bytes = reinterpret_cast<const u8*>(samples);
    sound_.insert(sound_.end(), bytes, bytes + static_cast<size_t>(frames) * 2 * sizeof(s16));
    if (sound_.size() >= kSoundBlock && !write_sound(reason)) return false;
    // A menu that waits shows one picture pass after pass: it is lent to
    // ffmpeg again as it stands.
    if (generation == 0 || generation != yuv_generation_) to_yuv420(frame, frames_.next_frame());
    yuv_generation_ = generation;
    frames_.send();
    for (;;) {
        const FramePipe::Step step = frames_.push();
        if (step == FramePipe::Step::Done) return true;
        if (step == FramePipe::Step::Full) {
            if (wait_for_ffmpeg(frames_.write_end(), POLLOUT, encoder_)) continue;
            reason = "stopped by a signal";
            discard();
            return false;
        }
        const int err = errno;
        frames_.close_write_end();
        if (wait_ffmpeg(encoder_, reason)) reason = std::string("ffmpeg stopped reading: ") + std::strerror(err);
        discard();
        return false;
    }
}

bool MovieWriter::write_sound(std::string& reason) {
    if (audio_.write(sound_.data(), sound_.size())) {
        sound_.clear();
        return true;
    }
    stopped_ = audio_.stopped();
    reason = "cannot write the sound beside it: " + audio_.reason();
    discard();
    return false;
}

bool MovieWriter::close(std::string& reason) {
    if (!open_) return true;
    if (encoder_ < 0) {
        // A run that ended before its first picture has no movie.
        discard();
        return true;
    }
    if (!write_sound(reason)) return false;
    open_ = false;
    frames_.close_write_end();
    // The sound's temporary file holds every block: each write was checked
    // whole as it went.
    bool ok = wait_ffmpeg(encoder_, reason);
    if (ok) {
        joiner_ = spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                         "-f", "mp4", "-i", video_.temp_path(),
                         "-f", "s16le", "-ar", std::to_string(core::kAudioRate), "-ac", "2",
                         "-i", audio_.temp_path(),
                         "-map", "0:v", "-map", "1:a", "-c:v", "copy",
                         "-c:a", "aac", "-b:a", "160k", "-f", "mp4", final_.temp_path()},
                        -1, reason);
        ok = joiner_ > 0 && wait_ffmpeg(joiner_, reason);
    }
    // Whole: the movie takes its name.
    if (ok && !final_.commit()) {
        stopped_ = final_.stopped();
        reason = final_.reason();
        ok = false;
    }
    discard();
    return ok;
}

void MovieWriter::discard() {
    open_ = false;
    frames_.close_write_end();
    // Given up: ffmpeg goes too, even a stopped one, so that nothing writes
    // the temporary files once they are removed.
    for (pid_t* child : {&encoder_, &joiner_}) {
        if (*child > 0) {
            kill(*child, SIGKILL);
            while (waitpid(*child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        *child = -1;
    }
    for (io::File* file : {&video_, &audio_, &final_}) file->discard();
    sound_.clear();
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
