// The command line: what it accepts and the one-line message for what it refuses.
#include "program/command_line.h"
#include "parse_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarv_test::Parsed;
using tarv_test::parse;

// Both ways of giving a value appear in one line: "--input=s.txt" joins it with '=', the others
// take the next word. The parser must store the same kind of result from either form. The rate is
// 50 because 60 is what a run without --video gets, so a value that was parsed but dropped would
// show up here.
TEST(Options, HeadlessRunWithEveryOption) {
    Parsed p = parse({"--headless", "--passes", "120", "--input=s.txt", "--frames", "0,5,100-120",
                      "--frames-dir", "out", "--events", "e.log", "--audio", "a.wav", "--video",
                      "50"});
    // A refused line ends the test here and prints its message, so the checks below never read
    // options from a failed parse.
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.opts.headless);
    EXPECT_EQ(p.opts.passes, 120);
    EXPECT_EQ(p.opts.input_path, "s.txt");
    EXPECT_EQ(p.opts.frames_dir, "out");
    EXPECT_EQ(p.opts.events_path, "e.log");
    EXPECT_EQ(p.opts.audio_path, "a.wav");
    EXPECT_EQ(p.opts.video_hz, 50);
    // The list "0,5,100-120" mixes single indices with a range whose two ends both count: 100, 110
    // and 120 are wanted, while 99 and 121 just outside are not. 4 and 6 show that a single 5
    // takes in neither neighbour.
    for (long long pass : {0, 5, 100, 110, 120}) EXPECT_TRUE(p.opts.wants_frame(pass)) << pass;
    for (long long pass : {1, 4, 6, 99, 121}) EXPECT_FALSE(p.opts.wants_frame(pass)) << pass;
}

TEST(Options, Defaults) {
    Parsed p = parse({"--headless"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.opts.passes, 600);
    EXPECT_EQ(p.opts.video_hz, 60);
    EXPECT_EQ(p.opts.frames_dir, ".");
    // Without --frames no pass is wanted, not even pass 0, although the folder has a default. The
    // folder alone never asks for a picture.
    EXPECT_FALSE(p.opts.wants_frame(0));
}

// These go without --headless; the table of refusals below shows --scale and --mute turned down
// beside it. --video belongs to both kinds of run.
TEST(Options, WindowOptions) {
    Parsed p = parse({"--scale", "2", "--fullscreen", "--mute", "--video", "60"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.opts.scale, 2);
    EXPECT_TRUE(p.opts.fullscreen);
    EXPECT_TRUE(p.opts.mute);
    EXPECT_FALSE(p.opts.headless);
}

// The whole message is compared, so any change of wording or of a limit in the parser has to be
// made in this table too.
TEST(Options, BadCommandLinesNameTheOptionAndTheFault) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Rows to keep in mind: the 23-digit pass count is beyond 64 bits and must be refused, not
    // wrapped into range. "3,,4" quotes the empty item between the commas, not the whole list.
    // "-3" reaches --frames as its value, since it is no known option, and fails there as an
    // index. "--run-ahead 0" is refused with --headless though such a run has 0 anyway: what
    // counts is that the option was given, not its value. The same holds for repeats, as "1" given
    // twice is still refused.
    const Case cases[] = {
        {{"--bogus"}, "--bogus: unknown option (see tarv --help)"},
        {{"-x"}, "-x: unknown option (see tarv --help)"},
        {{"--headless", "--passes"}, "--passes: missing value"},
        {{"--headless", "--passes", "ten"},
         "--passes: 'ten' is not a whole number of passes from 1 to 1000000000"},
        {{"--headless", "--passes", "0"},
         "--passes: '0' is not a whole number of passes from 1 to 1000000000"},
        {{"--headless", "--passes", "12x"},
         "--passes: '12x' is not a whole number of passes from 1 to 1000000000"},
        {{"--headless", "--passes", "99999999999999999999999"},
         "--passes: '99999999999999999999999' is not a whole number of passes from 1 to "
         "1000000000"},
        {{"--video", "30"}, "--video: '30' is not a video rate (50 or 60)"},
        {{"--scale", "0"}, "--scale: '0' is not a whole scale from 1 to 16"},
        {{"--headless", "--frames", "3,,4"},
         "--frames: '' is not a pass index or a range FIRST-LAST of pass indices"},
        {{"--headless", "--frames", "1-x"},
         "--frames: '1-x' is not a pass index or a range FIRST-LAST of pass indices"},
        {{"--headless", "--frames", "-3"},
         "--frames: '-3' is not a pass index or a range FIRST-LAST of pass indices"},
        {{"--headless", "--frames", "9-2"}, "--frames: the range '9-2' ends before it starts"},
        {{"--headless", "--frames="}, "--frames: the list is empty (write e.g. 0,5,100-120)"},
        {{"--headless", "--events="}, "--events: the file name is empty"},
        {{"--headless=yes"}, "--headless: takes no value"},
        {{"--frames", "1"}, "--frames: needs --headless"},
        {{"--passes", "5"}, "--passes: needs --headless"},
        {{"--audio", "a.wav"}, "--audio: needs --headless"},
        {{"--headless", "--scale", "2"}, "--scale: has no meaning with --headless"},
        {{"--headless", "--mute"}, "--mute: has no meaning with --headless"},
        {{"--headless", "--frames-dir", "d"},
         "--frames-dir: needs --frames to say which passes to write"},
        {{"--sync-test", "12"}, "--sync-test: needs --headless"},
        {{"--headless", "--sync-test", "0"}, "--sync-test: '0' is not a whole number of passes from 1 to 600"},
        {{"--headless", "--sync-test", "601"}, "--sync-test: '601' is not a whole number of passes from 1 to 600"},
        {{"--headless", "--sync-test", "x"}, "--sync-test: 'x' is not a whole number of passes from 1 to 600"},
        {{"--headless", "--sync-test", "2", "--sync-test", "3"}, "--sync-test: given twice; give it once"},
        {{"--headless", "--sync-test", "2", "--host"}, "--sync-test: cannot go with --host"},
        {{"--headless", "--sync-test", "2", "--join", "127.0.0.1"}, "--sync-test: cannot go with --join"},
        {{"--run-ahead", "3"}, "--run-ahead: '3' is not a number of passes from 0 to 2"},
        {{"--run-ahead", "-1"}, "--run-ahead: '-1' is not a number of passes from 0 to 2"},
        {{"--run-ahead", "x"}, "--run-ahead: 'x' is not a number of passes from 0 to 2"},
        {{"--run-ahead="}, "--run-ahead: '' is not a number of passes from 0 to 2"},
        {{"--run-ahead"}, "--run-ahead: missing value"},
        {{"--run-ahead", "1", "--run-ahead", "1"}, "--run-ahead: given twice; give it once"},
        {{"--headless", "--run-ahead", "1"}, "--run-ahead: has no meaning with --headless"},
        {{"--headless", "--run-ahead", "0"}, "--run-ahead: has no meaning with --headless"},
        {{"--watch", "127.0.0.1", "--run-ahead", "0"},
         "--run-ahead: cannot go with --watch; a viewer plays no input of its own"},
        {{"--headless", "--host", "--run-ahead", "1"}, "--run-ahead: has no meaning with --headless"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        Parsed p = parse(c.args);
        // A row that fails does not stop the loop, so one run reports every wrong row, each with
        // the arguments traced above.
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, c.error);
    }
}

// An option that takes a value never takes the next option for it: "--audio
// --events e.log" lacks its file, it does not write one named "--events".
// A value that is written like an option goes after '=', or as a path.
TEST(Options, AnOptionIsNeverTheValueOfTheOneBefore) {
    // The list is kept by hand: an option that takes a value is covered only once it is added
    // here. Each is paired with each next word, 16 by 9, including an option followed by itself.
    const char* const takes_value[] = {"--video",  "--scale",  "--passes",    "--input",     "--frames",
                                       "--frames-dir", "--events", "--audio", "--delay",     "--movie",
                                       "--record", "--password", "--sync-test", "--run-ahead", "--join",
                                       "--watch"};
    // Long, short and '='-joined spellings are all here. For "--frames=0" the parser must
    // recognise the option by the part before '=', not by the whole word.
    const char* const next_words[] = {"--events", "--headless", "--help", "-h", "--version", "--join",
                                      "--frames=0", "--password=x", "--audio=a.wav"};
    for (const char* option : takes_value) {
        for (const char* next : next_words) {
            SCOPED_TRACE(std::string(option) + " " + next);
            // The missing value must be reported ahead of other complaints. "--headless --scale
            // --events" would also break the rule that --scale has no meaning with --headless, yet
            // the message expected is the missing value.
            Parsed p = parse({"--headless", option, next, "e.log"});
            EXPECT_FALSE(p.ok);
            EXPECT_EQ(p.error, std::string(option) + ": missing value: '" + next +
                                   "' is an option (a value that is written like one goes after '=': " + option +
                                   "=" + next + ")");
        }
    }
    // What is shown of the next word is escaped as any user text.
    EXPECT_EQ(parse({"--audio", "--events=\x1b[2J"}).error,
              "--audio: missing value: '--events=\\x1b[2J' is an option (a value that is written like one goes "
              "after '=': --audio=--events=\\x1b[2J)");
    // ESC followed by "[2J" clears a terminal's screen, so the raw byte must not reach the message
    // in either place where the word is shown, the quote and the suggested spelling.
    EXPECT_EQ(parse({"--audio", "--events=\x1b[2J"}).error.find('\x1b'), std::string::npos);

    struct Accepted {
        std::vector<std::string> args;
        std::string audio, events;
    };
    // Only a known option is refused as the next word, so "--odd-name" and "-" pass as file names.
    // In the fifth row each value looks like the other option, yet everything after '=' stays a
    // value.
    const Accepted accepted[] = {
        {{"--headless", "--audio=--events"}, "--events", ""},
        {{"--headless", "--audio", "./--events"}, "./--events", ""},
        {{"--headless", "--audio", "--odd-name"}, "--odd-name", ""},  // no option of ours
        {{"--headless", "--audio", "-"}, "-", ""},
        {{"--headless", "--events=--audio", "--audio=--events"}, "--events", "--audio"},
        {{"--headless", "--events", "e.log", "--audio", "a.wav"}, "a.wav", "e.log"},
    };
    for (const Accepted& a : accepted) {
        Parsed p = parse(a.args);
        // The message names the row by its second argument, so every row needs at least two.
        ASSERT_TRUE(p.ok) << a.args[1] << ": " << p.error;
        EXPECT_EQ(p.opts.audio_path, a.audio) << a.args[1];
        EXPECT_EQ(p.opts.events_path, a.events) << a.args[1];
    }
    Parsed password = parse({"--join", "h", "--password=--help"});
    ASSERT_TRUE(password.ok) << password.error;
    // Both sides matter: the text after '=' is kept as the password, and it does not also switch
    // help on.
    EXPECT_EQ(password.opts.password, "--help");
    EXPECT_FALSE(password.opts.help);
}

// A player's window runs ahead by default, offline and online; nothing
// else runs ahead at all.
TEST(Options, RunAheadOnlyInAPlayersWindow) {
    struct Case {
        std::vector<std::string> args;
        int ahead;
    };
    // An explicit number replaces the default of 1 offline and online alike, and 0 turns it off.
    // --headless outweighs --host and --join: "--host" alone gives 1, "--headless --host" gives 0.
    const Case cases[] = {
        {{}, 1},
        {{"--run-ahead", "0"}, 0},
        {{"--run-ahead=2"}, 2},
        {{"--headless"}, 0},
        {{"--host"}, 1},
        {{"--join", "127.0.0.1"}, 1},
        {{"--host", "--run-ahead", "2"}, 2},
        {{"--join", "127.0.0.1", "--run-ahead=0"}, 0},
        {{"--headless", "--host"}, 0},
        {{"--headless", "--join", "127.0.0.1"}, 0},
        {{"--watch", "127.0.0.1"}, 0},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << p.error;
        // The first row has no arguments, and indexing an empty vector is undefined, hence the
        // test for empty before args[0].
        EXPECT_EQ(p.opts.run_ahead, c.ahead) << (c.args.empty() ? "" : c.args[0]);
    }
}

// Each flag is given alone, with no --headless or other option beside it, and must still be set in
// the result.
TEST(Options, HelpAndVersionNeedNothingElse) {
    EXPECT_TRUE(parse({"--help"}).opts.help);
    EXPECT_TRUE(parse({"--version"}).opts.version);
}

}  // namespace
