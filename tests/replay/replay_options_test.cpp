// The command line of recordings, replays and movies.
#include "program/command_line.h"
#include "parse_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarv_test::Parsed;
using tarv_test::parse;

// The same arguments are parsed with and without --headless and must give the same paths.
TEST(ReplayOptions, RecordingsAndReplaysWorkInTheWindowAndHeadless) {
    for (const bool headless : {false, true}) {
        std::vector<std::string> args = {"--input", "s.txt", "--record", "r.txt", "--events", "e.log"};
        if (headless) args.push_back("--headless");
        Parsed p = parse(args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.opts.input_path, "s.txt");
        EXPECT_EQ(p.opts.record_path, "r.txt");
        EXPECT_EQ(p.opts.events_path, "e.log");
        // Neither --video nor --passes is among the arguments. These flags must stay false,
        // because adopt_recording_settings takes the rate and the end from a recording only while
        // they are.
        EXPECT_FALSE(p.opts.video_given);
        EXPECT_FALSE(p.opts.passes_given);
    }
    // A movie is accepted only together with --headless, so it has its own command line here.
    Parsed p = parse({"--headless", "--movie", "m.mp4", "--video", "50", "--passes", "9"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.opts.movie_path, "m.mp4");
    EXPECT_TRUE(p.opts.video_given);
    EXPECT_TRUE(p.opts.passes_given);
}

TEST(ReplayOptions, BadOnesNameTheOptionAndTheFault) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // "--record" as the last word has no value, while "--record=" has an empty one; the two get
    // different messages.
    const Case cases[] = {
        {{"--movie", "m.mp4"}, "--movie: needs --headless"},
        {{"--headless", "--movie="}, "--movie: the file name is empty"},
        {{"--record"}, "--record: missing value"},
        {{"--record="}, "--record: the file name is empty"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, c.error);
    }
}

// Each command line is valid by itself, so parse must accept it; the clash is found only by the
// separate call to check_files_distinct.
TEST(ReplayOptions, TheRecordingAndTheMovieOverwriteNothingElse) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Files are compared by what they name, not by spelling: "x" and "./x" clash. Picture names
    // count too: --frames 3 writes frame-000003.png, six digits, into the current folder when no
    // --frames-dir is given, so a recording of that name is refused.
    const Case cases[] = {
        {{"--input", "s.txt", "--record", "s.txt"},
         "--record: 's.txt' is the same file as --input; the input script would be overwritten"},
        {{"--headless", "--events", "x", "--movie", "x"},
         "--movie: 'x' is the same file as --events; an output would be overwritten"},
        {{"--headless", "--movie", "x", "--record", "./x"},
         "--record: './x' is the same file as --movie; an output would be overwritten"},
        {{"--headless", "--frames", "3", "--record", "frame-000003.png"},
         "--record: 'frame-000003.png' is also the picture of pass 3 that --frames writes; an output "
         "would be overwritten"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << p.error;
        std::string error;
        EXPECT_FALSE(console::program::check_files_distinct(p.opts, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
