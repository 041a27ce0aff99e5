// What tarv does with its outputs: one that cannot be written mid-run ends
// the run with status 1 and leaves what was written before it whole; one that
// would write over the script or another output is refused with status 2
// before anything is written. Outputs that cannot be opened at start, and a
// full disk, are in the table of bad_input_test.cpp.
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using tarv_test::read_lines;
using tarv_test::run_tarv;
using tarv_test::TempDir;
namespace fs = std::filesystem;

constexpr std::uintmax_t kWavHeader = 44;

// The WAV's header says exactly as many data bytes as the file holds.
void expect_whole_wav(const std::string& path, size_t passes, size_t frames_per_pass = 800) {
    tarv_test::Wav wav = tarv_test::read_wav(path);
    EXPECT_EQ(wav.rate, 48000);
    EXPECT_EQ(wav.samples.size() * 2 + kWavHeader, fs::file_size(path)) << path;
    EXPECT_EQ(wav.samples.size(), passes * frames_per_pass * 2) << path;
}

TEST(Outputs, AFrameThatCannotBeWrittenEndsTheRunAndKeepsWhatCameBefore) {
    TempDir dir;
    // The picture of pass 3 cannot be made: a folder stands in its place.
    fs::create_directories(dir.path() / "pics" / tarv_test::frame_name(3));
    tarv_test::write_text(dir.file("s.txt"), "1 1 A\n2 1 -\n");
    auto r = run_tarv({"--headless", "--passes", "100", "--input", "s.txt", "--frames", "0-5", "--frames-dir",
                       "pics", "--events", "e.log", "--audio", "a.wav"},
                      dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string frame3 = (fs::path("pics") / tarv_test::frame_name(3)).string();
    EXPECT_EQ(r.err, "tarv: cannot write '" + frame3 + "': Is a directory\n");
    for (int pass : {0, 1, 2}) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(tarv_test::read_png(dir.file("pics/" + tarv_test::frame_name(pass))).width, 640);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "pics" / tarv_test::frame_name(4)));
    // The sound of passes 0 to 2 was mixed before the picture of pass 3 was
    // asked for; the players menu's A press at pass 1 is in the log.
    expect_whole_wav(dir.file("a.wav"), 3);
    const auto events = read_lines(dir.file("e.log"));
    EXPECT_TRUE(events.empty()) << "the title menu's A press logs no sound event";
}

TEST(Outputs, OneThatWouldOverwriteTheScriptOrAnotherOutputIsRefused) {
    TempDir dir;
    const std::string script = "3 1 DOWN\n4 1 -\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::vector<std::string> must_not_exist;
    };
    const Case cases[] = {
        {{"--input", "s.txt", "--events", "s.txt"},
         "tarv: --events: 's.txt' is the same file as --input; the input script would be overwritten\n",
         {}},
        {{"--input", "s.txt", "--audio", "./sub/../s.txt"},
         "tarv: --audio: './sub/../s.txt' is the same file as --input; the input script would be overwritten\n",
         {}},
        {{"--events", "x.out", "--audio", "x.out"},
         "tarv: --audio: 'x.out' is the same file as --events; an output would be overwritten\n",
         {"x.out"}},
        {{"--frames", "3", "--frames-dir", "pics", "--events", "pics/frame-000003.png"},
         "tarv: --events: 'pics/frame-000003.png' is also the picture of pass 3 that --frames writes; an "
         "output would be overwritten\n",
         {"pics"}},
    };
    fs::create_directories(dir.path() / "sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        tarv_test::write_text(dir.file("s.txt"), script);
        std::vector<std::string> args = {"--headless", "--passes", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = run_tarv(args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(tarv_test::read_text(dir.file("s.txt")), script);
        for (const std::string& name : c.must_not_exist) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    }
    // Devices take any number of outputs.
    auto r = run_tarv({"--headless", "--passes", "5", "--events", "/dev/null", "--audio", "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Outputs, AKilledRunStillLeavesAReadableWav) {
    TempDir dir;
    const std::string wav_path = dir.file("a.wav");
    auto running = tarv_test::start_tarv({"--headless", "--passes", "1000000000", "--audio", wav_path});
    // Three seconds of sound or more, then no chance to finish anything.
    const std::uintmax_t three_seconds = kWavHeader + 3 * 48000 * 4;
    for (int i = 0; i < 20000 && (!fs::exists(wav_path) || fs::file_size(wav_path) < three_seconds); ++i)
        usleep(1000);
    kill(running.pid, SIGKILL);
    auto r = tarv_test::wait_tarv(running);
    EXPECT_EQ(r.status, -1);
    // The header is brought up to date once a second: it names whole
    // seconds of sound that the file holds, and at most one second less.
    const std::string bytes = tarv_test::read_text(wav_path);
    ASSERT_GE(bytes.size(), three_seconds);
    auto u32at = [&](size_t i) {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes[i + k]);
        return v;
    };
    const std::uint32_t said = u32at(40);
    EXPECT_EQ(u32at(4), said + 36);
    EXPECT_EQ(said % (48000 * 4), 0u);
    EXPECT_LE(said, bytes.size() - kWavHeader);
    EXPECT_GE(said + 2 * 48000 * 4, bytes.size() - kWavHeader);
}

// A picture is whole when it ends in the IEND chunk, CRC and all.
bool whole_png(const fs::path& path) {
    static const std::string kEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    const std::string bytes = tarv_test::read_text(path.string());
    return bytes.starts_with("\x89PNG\r\n\x1a\n") && bytes.ends_with(kEnd);
}

std::vector<std::string> part_files_in(const fs::path& folder) {
    std::vector<std::string> parts;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tarv-part") != std::string::npos)
            parts.push_back(entry.path().filename().string());
    std::sort(parts.begin(), parts.end());
    return parts;
}

// A run killed outright while it writes a picture leaves that picture's
// temporary file; the next run into the same folder removes it, even when it
// writes other pictures, and leaves every picture whole. The run is caught
// in the middle of a picture by stopping it until one is being written.
TEST(Outputs, TheNextRunRemovesWhatARunKilledInThePicturesLeft) {
    TempDir dir;
    const fs::path frames = dir.file("frames");
    auto running = tarv_test::start_tarv(
        {"--headless", "--passes", "100000", "--frames", "0-99999", "--frames-dir", frames.string()});
    // Past the first pictures, so that the one it is caught in is not
    // among those the next run writes.
    for (int i = 0; i < 20000 && !fs::exists(frames / "frame-000010.png"); ++i) usleep(1000);
    bool caught = false;
    for (int i = 0; i < 3000 && !caught; ++i) {
        usleep(static_cast<useconds_t>(200 + i % 7 * 150));
        kill(running.pid, SIGSTOP);
        caught = fs::is_directory(frames) && !part_files_in(frames).empty();
        if (!caught) kill(running.pid, SIGCONT);
    }
    kill(running.pid, SIGKILL);
    EXPECT_EQ(tarv_test::wait_tarv(running).status, -1);
    ASSERT_TRUE(caught) << "the run was never caught writing a picture";
    const std::vector<std::string> left = part_files_in(frames);
    ASSERT_FALSE(left.empty());

    // Not ours, though named alike: left alone.
    tarv_test::write_text((frames / "notes.txt.tarv-part").string(), "mine");
    tarv_test::write_text((frames / "frame-1.png.tarv-part").string(), "mine too");

    // A run that writes only the first picture.
    auto r = run_tarv({"--headless", "--passes", "1", "--frames", "0", "--frames-dir", frames.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(part_files_in(frames), (std::vector<std::string>{"frame-1.png.tarv-part", "notes.txt.tarv-part"}))
        << "left by the killed run: " << left[0];
    long pictures = 0;
    for (const auto& entry : fs::directory_iterator(frames)) {
        if (entry.path().extension() != ".png") continue;
        ++pictures;
        EXPECT_TRUE(whole_png(entry.path())) << entry.path();
    }
    EXPECT_GT(pictures, 0);
}

// Every line goes to the disk as it is made: a run killed outright leaves a
// recording that holds every scan its events log got to, and the other way
// round. The script chooses "Online Mode" and presses A every four passes,
// and each press is a line of the recording and two of the log.
TEST(Outputs, AKilledRunLeavesItsRecordingAndLogUpToTheSameScan) {
    TempDir dir;
    std::string script = "10 1 DOWN\n11 1 -\n20 1 DOWN\n21 1 -\n";
    std::vector<long> presses;
    for (long pass = 30; pass < 400000; pass += 4) {
        presses.push_back(pass);
        script += std::to_string(pass) + " 1 A\n" + std::to_string(pass + 2) + " 1 -\n";
    }
    tarv_test::write_text(dir.file("s.txt"), script);
    const std::string log = dir.file("e.log"), record = dir.file("r.txt");
    auto running = tarv_test::start_tarv({"--headless", "--passes", "1000000000", "--input", dir.file("s.txt"),
                                          "--events", log, "--record", record});
    for (int i = 0; i < 20000 && (!fs::exists(log) || fs::file_size(log) < 100'000); ++i) usleep(1000);
    kill(running.pid, SIGKILL);
    EXPECT_EQ(tarv_test::wait_tarv(running).status, -1);

    // The passes whose A press each file holds, from its whole lines.
    auto pressed_in = [](const std::string& path, const std::string& mark) {
        std::vector<long> passes;
        const std::string text = tarv_test::read_text(path);
        std::size_t at = 0;
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = text.substr(at, end - at);
            if (line.size() > mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0)
                passes.push_back(std::stol(line));
        }
        return passes;
    };
    const std::vector<long> recorded = pressed_in(record, " 1 A");
    const std::vector<long> sounded = pressed_in(log, " mod-start 0");
    ASSERT_GT(sounded.size(), 1000u) << "the run was killed too early to tell";
    // The scan of a pass is recorded before the pass's events are logged.
    const long last_event = sounded.back(), last_scan = recorded.back();
    EXPECT_GE(last_scan, last_event);
    const auto upto = [&](long last) {
        return std::vector<long>(presses.begin(), std::upper_bound(presses.begin(), presses.end(), last));
    };
    EXPECT_EQ(recorded, upto(last_scan));
    EXPECT_EQ(sounded, upto(last_event));
    EXPECT_LE(last_scan - last_event, 4) << "the recording ran ahead of the log by more than the kill can explain";
}

}  // namespace
