// Helpers for tests that run the tarv program and read what it wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarv_test {

struct RunResult {
    int status = -1;  // exit status, or -1 when killed by a signal
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the tarv program built with the tests, with these arguments, in the
// working directory cwd (the current one when empty).
RunResult run_tarv(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

// The same, in the background: start_tarv returns at once, and wait_tarv
// waits for the end and collects what run_tarv returns.
struct Running {
    int pid = -1;
    int out = -1, err = -1;
};
Running start_tarv(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});
// Another program of the build, the same way.
Running start_program(const std::string& exe, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd = {});
RunResult wait_tarv(Running& running);

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);
std::vector<std::string> read_lines(const std::string& path);

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// An 8-bit RGB picture read from a PNG file.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb at(int x, int y) const {
        const std::uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// Reads an 8-bit RGB PNG; fails the calling test (via ADD_FAILURE) and
// returns an empty picture when the file is missing or of another kind.
Picture read_png(const std::string& path);

// The colour that an RGB565 word becomes in a written frame.
Rgb widened(std::uint16_t rgb565);

// The name tarv gives the picture of a pass: frame-NNNNNN.png.
std::string frame_name(long long pass);

// A 16-bit PCM WAV file.
struct Wav {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;  // interleaved
};
Wav read_wav(const std::string& path);

std::ostream& operator<<(std::ostream& os, const Rgb& c);

}  // namespace tarv_test
