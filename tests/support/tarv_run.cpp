/*
 * Runs a built program as a child process and gathers its exit status and output, then reads back
 * the texts, PNG pictures and WAV sound that tests compare. A run passes through a Running:
 * start_program forks with both output streams sent to temporary files, and wait_tarv reaps the
 * child before it reads and closes them. Setup and format errors are reported as failures of the
 * current test, and the caller still gets a result, empty or partly filled.
 */
#include "tarv_run.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarv_test {

namespace {

// The child writes through the same open file description, so the offset stands at the end of its
// output until the seek rewinds it.
std::string slurp_fd(int fd) {
    std::string text;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, n);
    return text;
}

int temp_file() {
    char name[] = "/tmp/tarv-test-XXXXXX";
    int fd = mkstemp(name);
    // The name goes at once, but the file lives until its last descriptor is closed, so nothing is
    // left behind even when a test dies.
    if (fd >= 0) unlink(name);
    return fd;
}

}  // namespace

Running start_tarv(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    return start_program(TARV_EXE, args, cwd);
}

Running start_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd) {
    Running running;
    running.out = temp_file();
    running.err = temp_file();
    // pid stays -1 here, so wait_tarv skips the wait and closes whichever file did open.
    if (running.out < 0 || running.err < 0) {
        ADD_FAILURE() << "cannot make temporary files";
        return running;
    }
    std::string exe = program;
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    argv.push_back(exe.data());
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    running.pid = fork();
    if (running.pid == 0) {
        dup2(running.out, 1);
        dup2(running.err, 2);
        // The directory changes before execv, so a relative program path is looked up from cwd.
        // _exit keeps the child from flushing stdio buffers copied from the test process.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (running.pid < 0) ADD_FAILURE() << "cannot run " << exe;
    return running;
}

RunResult wait_tarv(Running& running) {
    RunResult result;
    int status = 0;
    // The pid check matters: waitpid with -1 would reap any child of the test. A failed fork or a
    // death by signal leaves status at -1.
    if (running.pid > 0 && waitpid(running.pid, &status, 0) == running.pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    if (running.out >= 0) {
        result.out = slurp_fd(running.out);
        close(running.out);
    }
    if (running.err >= 0) {
        result.err = slurp_fd(running.err);
        close(running.err);
    }
    // Forgets the closed descriptors, so a second wait returns an empty result instead of touching
    // reused numbers.
    running = Running{};
    return result;
}

RunResult run_tarv(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    Running running = start_tarv(args, cwd);
    return wait_tarv(running);
}

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        path_ = std::filesystem::temp_directory_path() /
                ("tarv-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        // create_directory returns false for a name already taken, which draws another number;
        // other errors throw.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Picture read_png(const std::string& path) {
    Picture pic;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "cannot read PNG " << path << ": " << image.message;
        return pic;
    }
    // Grey, alpha, palette and 16-bit files are refused rather than converted, so tests compare
    // the stored bytes.
    if (image.format != PNG_FORMAT_RGB) {
        ADD_FAILURE() << path << " is not an 8-bit RGB PNG";
        png_image_free(&image);
        return pic;
    }
    pic.width = image.width;
    pic.height = image.height;
    pic.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which Picture::at relies on.
    if (!png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "cannot read PNG " << path << ": " << image.message;
        return Picture{};
    }
    return pic;
}

// Repeats each channel's top bits in its low ones, so full scale stays full: 31 gives 248 | 7 =
// 255. The word 0x8410 holds 16, 32, 16 and becomes 132, 130, 132.
Rgb widened(std::uint16_t c) {
    unsigned r5 = c >> 11, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
    return {static_cast<std::uint8_t>(r5 << 3 | r5 >> 2), static_cast<std::uint8_t>(g6 << 2 | g6 >> 4),
            static_cast<std::uint8_t>(b5 << 3 | b5 >> 2)};
}

// Six digits is a minimum: 42 gives frame-000042.png, 1234567 gives frame-1234567.png.
std::string frame_name(long long pass) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", pass);
    return name;
}

Wav read_wav(const std::string& path) {
    Wav wav;
    std::string bytes = read_text(path);
    auto u16at = [&](size_t i) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    };
    auto u32at = [&](size_t i) { return u16at(i) | u16at(i + 2) << 16; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        ADD_FAILURE() << path << " is not a WAV file";
        return wav;
    }
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::string id = bytes.substr(at, 4);
        size_t size = u32at(at + 4);
        if (id == "fmt ") {
            if (u16at(at + 8) != 1 || u16at(at + 22) != 16) {
                ADD_FAILURE() << path << " is not 16-bit PCM";
                return wav;
            }
            wav.channels = u16at(at + 10);
            wav.rate = u32at(at + 12);
        } else if (id == "data") {
            // A size field larger than the rest of the file is cut to the bytes present.
            size = std::min(size, bytes.size() - at - 8);
            wav.samples.resize(size / 2);
            for (size_t i = 0; i < wav.samples.size(); ++i)
                wav.samples[i] = static_cast<std::int16_t>(u16at(at + 8 + 2 * i));
            return wav;
        }
        // Chunks are padded to even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << path << " has no data chunk";
    return wav;
}

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    // Without the casts the stream would print the bytes as characters.
    return os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

}  // namespace tarv_test
