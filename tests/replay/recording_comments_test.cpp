// What a replay takes from a recording's comments: the video rate and where
// the run stopped; every other comment still says nothing.
#include "script/reader.h"
#include "program/command_line.h"
#include "program/replay.h"
#include "core/script_feed.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Each text goes through the script parser as a whole file, and the parse must succeed in every
// row: a comment that misses the exact form is skipped, never an error. A rate of 0 and a stop
// pass of -1 stand for "the file did not say".
TEST(RecordingComments, AreReadOnlyInTheirOwnForm) {
    struct Case {
        const char* text;
        int video_hz;
        s64 stop_pass;
        // Compared only in rows whose stop_pass is 0 or more; elsewhere the value is a filler.
        bool before_scan;
    };
    // The near misses differ from a good line by one thing each, such as an empty line before it,
    // so a failing row points at the rule that was loosened.
    const Case cases[] = {
        {"# tarv 1.1.0 recording, video 50\n", 50, -1, false},
        {"# tarv 2.0 recording, video 60\n5 1 A\n", 60, -1, false},
        // Only as the first line, only 50 or 60, nothing after it.
        {"\n# tarv 1.1.0 recording, video 50\n", 0, -1, false},
        {"# tarv 1.1.0 recording, video 30\n", 0, -1, false},
        {"# tarv 1.1.0 recording, video 50 fps\n", 0, -1, false},
        {"#tarv 1.1.0 recording video 50\n", 0, -1, false},
        {"1 1 A # tarv 1.1.0 recording, video 50\n", 0, -1, false},
        {"# end: stopped before the scan of pass 120\n", 0, 120, true},
        {"# end: stopped at the vertical blank of pass 7\n", 0, 7, false},
        // The last end line counts; a malformed one is a plain comment.
        {"# end: stopped at the vertical blank of pass 7\n# end: stopped before the scan of pass 9\n", 0, 9,
         true},
        {"# end: stopped before the scan of pass -3\n", 0, -1, false},
        {"# end: stopped before the scan of pass 12 or so\n", 0, -1, false},
        {"# end: stopped somewhere at pass 12\n", 0, -1, false},
        {"# the run stopped before the scan of pass 12\n", 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        std::vector<console::script::ScriptLine> lines;
        console::script::ScriptInfo info;
        std::string error;
        ASSERT_TRUE(console::script::parse_input_script(in, "r.txt", lines, info, error)) << error;
        EXPECT_EQ(info.video_hz, c.video_hz);
        EXPECT_EQ(info.stop_pass, c.stop_pass);
        // Without an end line there is no stop for the flag to describe, so it is left unchecked.
        if (c.stop_pass >= 0) {
            EXPECT_EQ(info.stop_before_scan, c.before_scan);
        }
    }
}

// Three scripts are read under different options. The rows set only the "given" flags and leave
// video_hz and passes at their defaults, 60 and 600, so a default in the result shows that the
// recording was not allowed to replace it.
TEST(RecordingComments, SetTheRateAndTheEndUnlessTheCommandLineDoes) {
    tarv_test::TempDir dir;
    const std::string before = dir.file("before.txt"), at = dir.file("at.txt"), plain = dir.file("plain.txt");
    tarv_test::write_text(before, "# tarv 1.1.0 recording, video 50\n3 1 A\n# end: stopped before the scan of pass 40\n");
    tarv_test::write_text(at, "# tarv 1.1.0 recording, video 60\n# end: stopped at the vertical blank of pass 40\n");
    tarv_test::write_text(plain, "# a script written by hand\n3 1 A\n");
    struct Case {
        bool headless;
        std::string input;
        bool video_given, passes_given;
        int want_hz;
        // A stop scan of -1 means that the pass count alone ends the run.
        s64 want_passes, want_stop_scan;
    };
    // The two end lines give different limits. Stopped before the scan of pass 40: stop_scan is
    // 40, and the pass count is raised to a billion so that it does not end the run first. Stopped
    // at the vertical blank of pass 40: that pass had its scan, so passes 0 to 40 are played, 41
    // in all, with no stop scan. A missing file changes nothing here.
    const Case cases[] = {
        {true, before, false, false, 50, 1'000'000'000, 40},
        {true, before, true, false, 60, 1'000'000'000, 40},
        {true, before, false, true, 50, 600, -1},
        {true, at, false, false, 60, 41, -1},
        {true, plain, false, false, 60, 600, -1},
        // The window plays in real time at the recording's rate; it has no end.
        {false, before, false, false, 50, 600, -1},
        {true, dir.file("missing.txt"), false, false, 60, 600, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + (c.headless ? " headless" : " window"));
        console::core::Options opts;
        opts.headless = c.headless;
        opts.input_path = c.input;
        opts.video_given = c.video_given;
        opts.passes_given = c.passes_given;
        console::program::adopt_recording_settings(opts);
        EXPECT_EQ(opts.video_hz, c.want_hz);
        EXPECT_EQ(opts.passes, c.want_passes);
        EXPECT_EQ(opts.stop_scan, c.want_stop_scan);
    }
}

// end_pass() is the first pass the script no longer covers. With a last line at pass 9 it is 10;
// an end line overrides the last script line, giving 40 when pass 40 was never scanned and 41 when
// it was.
TEST(RecordingComments, TheWindowTakesOverWhereTheScriptEnds) {
    tarv_test::TempDir dir;
    const struct {
        const char* text;
        s64 end;
    } cases[] = {
        {"", 0},
        {"3 1 A\n9 2 UP\n", 10},
        {"3 1 A\n# end: stopped before the scan of pass 40\n", 40},
        {"3 1 A\n# end: stopped at the vertical blank of pass 40\n", 41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir.file("s.txt");
        tarv_test::write_text(path, c.text);
        // A new player for each row, so nothing of the script before it is carried over.
        console::core::ScriptFeed player;
        console::core::StartFailure failure;
        ASSERT_TRUE(player.open(path, failure)) << failure.message;
        EXPECT_EQ(player.end_pass(), c.end);
    }
}

// The headless program stops where the recording did: before the scan of
// pass 39, so pass 38 is the last with a picture, though the script's lines
// go on and --passes is not given; a picture of pass 39 is refused before
// the run.
TEST(RecordingComments, AHeadlessReplayStopsWhereTheRecordingStopped) {
    tarv_test::TempDir dir;
    const std::string script = dir.file("r.txt");
    // The lines at passes 39 and 40 lie at and past the stop on purpose: if the end line were
    // ignored, the script itself would reach pass 39.
    tarv_test::write_text(script, "# tarv 1.1.0 recording, video 60\n2 1 DOWN\n3 1 -\n39 1 A\n40 1 -\n"
                                  "# end: stopped before the scan of pass 39\n");
    const tarv_test::RunResult r = tarv_test::run_tarv(
        {"--headless", "--input", script, "--frames", "38", "--frames-dir", dir.file("out")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/frame-000038.png")));
    // Pass 38 alone could be drawn, but the range also asks for 39, and then the whole command is
    // refused.
    const tarv_test::RunResult beyond = tarv_test::run_tarv(
        {"--headless", "--input", script, "--frames", "38-39", "--frames-dir", dir.file("beyond")});
    EXPECT_EQ(beyond.status, 2);
    // No folder at all shows that the refusal came before any output was prepared, not after
    // picture 38.
    EXPECT_FALSE(std::filesystem::exists(dir.file("beyond")));
}

}  // namespace
