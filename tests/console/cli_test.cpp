// The tarv program's command line, end to end: what it writes and how it
// ends. What it refuses is in bad_input_test.cpp.
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <unistd.h>

namespace {

using tarv_test::read_lines;
using tarv_test::run_tarv;
using tarv_test::TempDir;
namespace fs = std::filesystem;

TEST(Cli, HelpAndVersion) {
    auto help = run_tarv({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tarv"), std::string::npos);
    for (const char* option : {"--headless", "--passes", "--input", "--frames", "--frames-dir",
                               "--events", "--audio", "--video", "--version", "--record", "--movie"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // The keyboard layouts of both remotes are part of the help.
    for (const char* words : {"Controls:", "Wii Remote 1", "Wii Remote 2", "Enter"})
        EXPECT_NE(help.out.find(words), std::string::npos) << words;
    // Help goes to standard output, so the error stream has to stay empty.
    EXPECT_EQ(help.err, "");

    auto version = run_tarv({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the very start, so this is a prefix check, not a
    // search of the whole text.
    EXPECT_EQ(version.out.rfind("tarv ", 0), 0u);
}

TEST(Cli, HeadlessRunWritesTheListedFramesAndStopsWithStatusZero) {
    TempDir dir;
    // The list mixes a single pass with a range that includes both ends. The relative paths
    // resolve against the directory given as the second argument, and neither level of pics/new
    // exists beforehand.
    auto r = run_tarv({"--headless", "--passes", "4", "--frames", "0,2-3", "--frames-dir",
                       "pics/new", "--events", "e.log"},
                      dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const fs::path pics = dir.path() / "pics" / "new";
    for (int pass : {0, 2, 3}) {
        SCOPED_TRACE(pass);
        auto pic = tarv_test::read_png((pics / tarv_test::frame_name(pass)).string());
        EXPECT_EQ(pic.width, 640);
        EXPECT_EQ(pic.height, 480);
    }
    // Pass 1 was run but not listed. Pass 4 is one past the end, since four passes are numbered 0
    // to 3.
    for (int pass : {1, 4}) EXPECT_FALSE(fs::exists(pics / tarv_test::frame_name(pass))) << pass;
    // The passes ran out: the game did not exit, so no exit event.
    for (const auto& line : read_lines(dir.file("e.log")))
        EXPECT_EQ(line.find(" exit "), std::string::npos) << line;
}

TEST(Cli, AudioHasOneBlockPerPass) {
    TempDir dir;
    struct Case {
        const char* video;
        size_t frames_per_pass;
    };
    // At 48000 frames a second, one pass holds 48000 / 60 = 800 frames or 48000 / 50 = 960.
    for (Case c : {Case{"60", 800}, Case{"50", 960}}) {
        SCOPED_TRACE(c.video);
        const std::string wav_path = dir.file(std::string("a") + c.video + ".wav");
        auto r = run_tarv({"--headless", "--passes", "7", "--video", c.video, "--audio", wav_path});
        ASSERT_EQ(r.status, 0) << r.err;
        tarv_test::Wav wav = tarv_test::read_wav(wav_path);
        EXPECT_EQ(wav.rate, 48000);
        EXPECT_EQ(wav.channels, 2);
        // Samples are counted per channel, so seven passes at 60 give 7 * 800 * 2 = 11200.
        EXPECT_EQ(wav.samples.size(), 7 * c.frames_per_pass * 2);
    }
}

TEST(Cli, SameScriptSameOutput) {
    TempDir dir;
    tarv_test::write_text(dir.file("s.txt"), "3 1 DOWN\n4 1 -\n6 1 A\n7 1 -\n9 1 A\n10 1 -\n");
    for (const char* run : {"one", "two"}) {
        // Both runs share the script and the directory; only the output names differ, so neither
        // overwrites the other's files.
        auto r = run_tarv({"--headless", "--passes", "40", "--input", "s.txt", "--frames",
                           "0-39", "--frames-dir", run, "--events", std::string(run) + ".log",
                           "--audio", std::string(run) + ".wav"},
                          dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    for (int pass = 0; pass < 40; ++pass) {
        const std::string name = tarv_test::frame_name(pass);
        // Whole files are compared, byte for byte. ASSERT stops at the first difference, which
        // names the earliest pass where the runs part.
        ASSERT_EQ(tarv_test::read_text(dir.file("one/" + name)), tarv_test::read_text(dir.file("two/" + name)))
            << name;
    }
    EXPECT_EQ(tarv_test::read_text(dir.file("one.log")), tarv_test::read_text(dir.file("two.log")));
    EXPECT_EQ(tarv_test::read_text(dir.file("one.wav")), tarv_test::read_text(dir.file("two.wav")));
}

}  // namespace

namespace {

TEST(Cli, SignalEndsTheRunCleanlyAtAVerticalBlank) {
    TempDir dir;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Each signal needs its own file: a file left by the previous round would already be long
        // enough to end the wait below before the new process is ready.
        const std::string wav_path = dir.file("a" + std::to_string(signal) + ".wav");
        // The pass count is far too large to run out, so it is the signal that ends the run.
        auto running = tarv_test::start_tarv(
            {"--headless", "--passes", "1000000000", "--audio", wav_path});
        // Wait until sound is being written, so the handlers are in place.
        while (!fs::exists(wav_path) || fs::file_size(wav_path) < 100 * 3200) usleep(1000);
        kill(running.pid, signal);
        auto r = tarv_test::wait_tarv(running);
        // This follows the shell's convention for signals: SIGINT, number 2, gives 130.
        EXPECT_EQ(r.status, 128 + signal);
        // The header was finished: it counts whole pass blocks of sound.
        tarv_test::Wav wav = tarv_test::read_wav(wav_path);
        // Samples take two bytes each after a 44-byte header, so equality means no sound lies
        // beyond what was counted.
        EXPECT_EQ(wav.samples.size() * 2 + 44, fs::file_size(wav_path));
        // One pass is 800 frames of two channels, or 1600 samples; a remainder would mean the
        // sound was cut off inside a pass.
        EXPECT_EQ(wav.samples.size() % 1600, 0u);
    }
}

}  // namespace
