// Everything a user can get wrong, and the faults a run can meet, through the
// real program: each gives one line on standard error naming what is wrong
// and where, and its exit status; never a crash, never a sanitizer report
// (the whole of standard error is compared), and nothing written before is
// lost. The window's faults are in tests/desktop/e2e.py.
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using tarv_test::read_lines;
using tarv_test::read_text;
using tarv_test::run_tarv;
using tarv_test::TempDir;
using tarv_test::write_text;
namespace fs = std::filesystem;

// Tail that follows the quoted name in every expected "unknown button" message. It starts with a
// space because the rows append it straight after the closing quote.
const std::string kButtons = " (buttons are A B ONE TWO MINUS PLUS HOME UP DOWN LEFT RIGHT)";

// What every case finds in its folder: a plain file and an empty folder to
// aim outputs at, and the script when the case has one.
std::set<std::string> prepare(const TempDir& dir, const std::string& script_name, const std::string& script) {
    // Serves as a path component that is not a folder: the cases that aim at plain/e.log and
    // plain/pics expect "Not a directory".
    write_text(dir.file("plain"), "a file, not a folder\n");
    fs::create_directory(dir.path() / "sub");
    // These names are spelt as listing() gives them, relative to the folder, because run_cases
    // compares the two sets directly.
    std::set<std::string> names = {"plain", "sub"};
    // An empty script means that no file is made at all, not an empty file. The "missing script"
    // case relies on this: its arguments name s.txt, which is then not there to be read.
    if (!script.empty()) {
        write_text(dir.file(script_name), script);
        names.insert(script_name);
    }
    return names;
}

// Collects files and folders alike, at any depth, as paths relative to dir. A folder that a
// refused run created therefore shows up even when it is empty, and the set makes the order in
// which the file system lists entries irrelevant.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(entry.path(), dir).string());
    return names;
}

// One row of the tables below, filled by position, so a new field belongs at the end or every row
// shifts. Rows without a script still give "" for it in order to reach the status and the message.
struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string script = {};  // written to script_name before the run when not empty
    // In the tables of this file, 2 goes with a command line or script that is refused, and 1 with
    // an output or address that the system refuses.
    int status = 2;
    std::string message = {};  // the whole of standard error, less "tarv: " and the line end
    // Both the file that prepare() writes and the file that run_cases() reads back use this name.
    // A row that changes it must also name the same file in its --input argument.
    std::string script_name = "s.txt";
};

// A headless run of the script s.txt that asks for every output: none of
// them may be written when the script is refused.
std::vector<std::string> with_script(std::vector<std::string> extra = {}) {
    // The values agree with one another, so that the script is the only thing left to complain
    // about: 5 passes have the indices 0 to 4, and --frames 0-4 stays just inside them.
    std::vector<std::string> args = {"--headless", "--passes", "5",       "--input",      "s.txt",
                                     "--events",   "e.log",    "--audio", "a.wav",        "--frames",
                                     "0-4",        "--frames-dir", "pics"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Mistakes that the arguments alone reveal, apart from the rows that name an unreadable script. No
// row supplies a script, so each run finds only the plain file and the empty folder.
std::vector<Case> command_line_cases() {
    // Starts with the quote that closes the offending value. A row appends it to "--passes: 'ten",
    // and an empty value comes out as '' with nothing between the quotes.
    const std::string passes = "' is not a whole number of passes from 1 to 1000000000";
    // Used after a single item of the list, not the whole of it: the list is split at its commas,
    // so "1,<tab>2" is expected to quote only the second item with its tab, and "3,,4" quotes an
    // empty one.
    const std::string frames = "' is not a pass index or a range FIRST-LAST of pass indices";
    // Backslashes are doubled where the message must show an escape as text: the argument holds a
    // real newline, while the expected message holds a backslash and an n. The C1 control row
    // splits its literal after \x9b, because a hexadecimal escape takes in every hex digit that
    // follows and would swallow the 2 of "2J".
    return {
        {"unknown option", {"--bogus"}, "", 2, "--bogus: unknown option (see tarv --help)"},
        {"short option", {"-x"}, "", 2, "-x: unknown option (see tarv --help)"},
        {"option without dashes", {"headless"}, "", 2, "headless: unknown option (see tarv --help)"},
        {"missing value", {"--headless", "--passes"}, "", 2, "--passes: missing value"},
        {"passes: a word", {"--headless", "--passes", "ten"}, "", 2, "--passes: 'ten" + passes},
        {"passes: zero", {"--headless", "--passes", "0"}, "", 2, "--passes: '0" + passes},
        {"passes: negative", {"--headless", "--passes", "-4"}, "", 2, "--passes: '-4" + passes},
        {"passes: one too many", {"--headless", "--passes", "1000000001"}, "", 2, "--passes: '1000000001" + passes},
        {"passes: beyond 64 bits", {"--headless", "--passes", "99999999999999999999999"}, "", 2,
         "--passes: '99999999999999999999999" + passes},
        {"passes: trailing space", {"--headless", "--passes", "5 "}, "", 2, "--passes: '5 " + passes},
        {"passes: hexadecimal", {"--headless", "--passes", "0x10"}, "", 2, "--passes: '0x10" + passes},
        {"passes: empty", {"--headless", "--passes="}, "", 2, "--passes: '" + passes},
        {"video rate", {"--video", "30"}, "", 2, "--video: '30' is not a video rate (50 or 60)"},
        {"video rate with unit", {"--video", "60Hz"}, "", 2, "--video: '60Hz' is not a video rate (50 or 60)"},
        {"scale too big", {"--scale", "17"}, "", 2, "--scale: '17' is not a whole scale from 1 to 16"},
        {"run-ahead too far", {"--run-ahead", "3"}, "", 2, "--run-ahead: '3' is not a number of passes from 0 to 2"},
        {"run-ahead headless", {"--headless", "--run-ahead", "1"}, "", 2,
         "--run-ahead: has no meaning with --headless"},
        {"run-ahead watching", {"--run-ahead", "1", "--watch", "127.0.0.1"}, "", 2,
         "--run-ahead: cannot go with --watch; a viewer plays no input of its own"},
        {"flag with a value", {"--headless=yes"}, "", 2, "--headless: takes no value"},
        {"help with a value", {"--help=me"}, "", 2, "--help: takes no value"},
        {"frames: empty list", {"--headless", "--frames="}, "", 2,
         "--frames: the list is empty (write e.g. 0,5,100-120)"},
        {"frames: empty item", {"--headless", "--frames", "3,,4"}, "", 2, "--frames: '" + frames},
        {"frames: trailing comma", {"--headless", "--frames", "5,"}, "", 2, "--frames: '" + frames},
        {"frames: a word", {"--headless", "--frames", "1-x"}, "", 2, "--frames: '1-x" + frames},
        {"frames: negative", {"--headless", "--frames", "-3"}, "", 2, "--frames: '-3" + frames},
        {"frames: two dashes", {"--headless", "--frames", "1-2-3"}, "", 2, "--frames: '1-2-3" + frames},
        {"frames: beyond the last pass", {"--headless", "--frames", "1000000001"}, "", 2,
         "--frames: '1000000001" + frames},
        {"frames: backwards", {"--headless", "--frames", "9-2"}, "", 2,
         "--frames: the range '9-2' ends before it starts"},
        // A picture the run cannot reach is known before it starts.
        {"frames: beyond --passes", {"--headless", "--passes", "5", "--frames", "2,4-5"}, "", 2,
         "--frames: pass 5 lies beyond the run, whose last pass is 4 (--passes 5)"},
        {"frames: beyond the default passes", {"--headless", "--frames", "600"}, "", 2,
         "--frames: pass 600 lies beyond the run, whose last pass is 599 (600 passes by default; --passes sets "
         "more)"},
        {"empty file name", {"--headless", "--events="}, "", 2, "--events: the file name is empty"},
        {"empty script name", {"--headless", "--input", ""}, "", 2, "--input: the file name is empty"},
        {"passes without headless", {"--passes", "5"}, "", 2, "--passes: needs --headless"},
        {"missing input for the window", {"--input", "s.txt"}, "", 2, "--input: cannot read 's.txt'"},
        {"frames without headless", {"--frames", "1"}, "", 2, "--frames: needs --headless"},
        {"audio without headless", {"--audio", "a.wav"}, "", 2, "--audio: needs --headless"},
        {"scale with headless", {"--headless", "--scale", "2"}, "", 2, "--scale: has no meaning with --headless"},
        {"fullscreen with headless", {"--headless", "--fullscreen"}, "", 2,
         "--fullscreen: has no meaning with --headless"},
        {"mute with headless", {"--headless", "--mute"}, "", 2, "--mute: has no meaning with --headless"},
        {"frames-dir without frames", {"--headless", "--frames-dir", "d"}, "", 2,
         "--frames-dir: needs --frames to say which passes to write"},
        // One value each: given twice, which one was meant would be a guess.
        {"passes twice", {"--headless", "--passes", "5", "--passes", "7"}, "", 2, "--passes: given twice; give it once"},
        {"video twice", {"--video", "50", "--video=60"}, "", 2, "--video: given twice; give it once"},
        {"scale twice", {"--scale", "2", "--scale", "2"}, "", 2, "--scale: given twice; give it once"},
        {"input twice", {"--headless", "--input=a.txt", "--input", "b.txt"}, "", 2, "--input: given twice; give it once"},
        {"events twice", {"--headless", "--events", "a.log", "--events", "b.log"}, "", 2,
         "--events: given twice; give it once"},
        {"audio twice", {"--headless", "--audio", "a.wav", "--audio", "a.wav"}, "", 2,
         "--audio: given twice; give it once"},
        {"frames-dir twice", {"--headless", "--frames", "1", "--frames-dir", "a", "--frames-dir", "b"}, "", 2,
         "--frames-dir: given twice; give it once"},
        // User text is shown escaped: one line, nothing for the terminal to obey, nothing cut short.
        {"newline in an option", {"--bo\ngus"}, "", 2, "--bo\\ngus: unknown option (see tarv --help)"},
        {"escape sequence in a value", {"--headless", "--passes", "1\x1b[2J"}, "", 2,
         "--passes: '1\\x1b[2J" + passes},
        {"backslash in a value", {"--video", "5\\n"}, "", 2, "--video: '5\\\\n' is not a video rate (50 or 60)"},
        {"tab in a list", {"--headless", "--frames", "1,\t2"}, "", 2, "--frames: '\\t2" + frames},
        {"newline in a file name", {"--headless", "--input", "new\nline.txt"}, "", 2,
         "--input: cannot read 'new\\nline.txt'"},
        {"stray byte in a file name", {"--headless", "--input", "\xff.txt"}, "", 2, "--input: cannot read '\\xff.txt'"},
        {"UTF-8 file name shown as it is", {"--headless", "--input", "caf\xc3\xa9.txt"}, "", 2,
         "--input: cannot read 'caf\xc3\xa9.txt'"},
        {"C1 control in a file name", {"--headless", "--input", "a\xc2\x9b" "2J.txt"}, "", 2,
         "--input: cannot read 'a\\xc2\\x9b2J.txt'"},
    };
}

// Mistakes that show only once the script is read. The messages begin with the script's name and
// the line number, counted from 1 with comment lines included: after "# ok" the faulty line is
// s.txt:2.
std::vector<Case> script_cases() {
    // Opens with the closing quote, as the tails in command_line_cases() do, so a row supplies the
    // name, the line and the opening quote.
    const std::string pass_index = "' is not a pass index from 0 to 1000000000";
    std::string long_script;
    for (int pass = 0; pass < 100000; ++pass) long_script += std::to_string(pass) + " 1 " + (pass % 2 ? "-" : "UP") + "\n";
    // Long text is quoted by its first 64 bytes followed by "...". The state of 1 << 20 letters is
    // expected to appear as these 64 and its full length, 1048576 bytes.
    const std::string a64(64, 'A');
    // Scripts that hold a NUL byte are written with the s suffix, which keeps the literal's full
    // length. Built from a plain literal, the string would end at the first NUL and the row would
    // test a shorter script.
    return {
        {"missing script", with_script(), "", 2, "--input: cannot read 's.txt'"},
        {"a folder as the script", {"--headless", "--input", "sub"}, "", 2, "--input: cannot read 'sub'"},
        {"too few fields", with_script(), "0 1\n", 2, "s.txt:1: expected PASS REMOTE STATE, e.g. '120 1 DOWN+A'"},
        {"one field too many", with_script(), "# ok\n0 1 A extra more\n", 2,
         "s.txt:2: unexpected 'extra' after the state"},
        {"pass: a word", with_script(), "x 1 A\n", 2, "s.txt:1: 'x" + pass_index},
        {"pass: negative", with_script(), "-1 1 A\n", 2, "s.txt:1: '-1" + pass_index},
        {"pass: one too many", with_script(), "1000000001 1 A\n", 2, "s.txt:1: '1000000001" + pass_index},
        {"passes out of order", with_script(), "5 1 A\n6 1 -\n3 1 B\n", 2,
         "s.txt:3: pass 3 comes after pass 6; lines must be in pass order"},
        {"remote 3", with_script(), "0 3 A\n", 2, "s.txt:1: '3' is not a remote (1 or 2)"},
        {"remote 0", with_script(), "0 0 A\n", 2, "s.txt:1: '0' is not a remote (1 or 2)"},
        {"remote 11", with_script(), "0 11 A\n", 2, "s.txt:1: '11' is not a remote (1 or 2)"},
        {"unknown button", with_script(), "0 1 A\n# fine so far\n10 1 JUMP\n", 2,
         "s.txt:3: unknown button 'JUMP'" + kButtons},
        {"lower-case button", with_script(), "0 1 a\n", 2, "s.txt:1: unknown button 'a'" + kButtons},
        {"empty button name", with_script(), "0 1 A+\n", 2, "s.txt:1: empty button name in 'A+'"},
        {"binary bytes", with_script(), "0 1 \xff\xfe\x01\n", 2, "s.txt:1: unknown button '\\xff\\xfe\\x01'" + kButtons},
        {"a picture for a script", with_script(), "\x89PNG\r\n\x1a\n"s + "\0\0\0\rIHDR"s, 2,
         "s.txt:1: expected PASS REMOTE STATE, e.g. '120 1 DOWN+A'"},
        {"NUL byte in a button", with_script(), "0 1 A\0B\n"s, 2, "s.txt:1: unknown button 'A\\0B'" + kButtons},
        {"NUL byte in a pass", with_script(), "0\0 1 A\n"s, 2, "s.txt:1: '0\\0" + pass_index},
        {"escape sequence", with_script(), "0 1 \x1b[2J\x1b[H\n", 2, "s.txt:1: unknown button '\\x1b[2J\\x1b[H'" + kButtons},
        {"a lone carriage return splits no line", with_script(), "0 1 A\r5 1 B\n", 2,
         "s.txt:1: unexpected '5' after the state"},
        {"a megabyte state", with_script(), "0 1 " + std::string(1 << 20, 'A') + "\n", 2,
         "s.txt:1: the state '" + a64 + "...' is too long (1048576 bytes)"},
        {"a megabyte pass", with_script(), std::string(1 << 20, '7') + " 1 A\n", 2,
         "s.txt:1: '" + std::string(64, '7') + "..." + pass_index},
        {"a megabyte of binary", with_script(), std::string(1 << 20, '\xff'), 2,
         "s.txt:1: expected PASS REMOTE STATE, e.g. '120 1 DOWN+A'"},
        {"a bad line after a hundred thousand good ones", with_script(), long_script + "100000 1 JUMP\n", 2,
         "s.txt:100001: unknown button 'JUMP'" + kButtons},
        {"frames: beyond a recording's end at a vertical blank", {"--headless", "--input", "s.txt", "--frames", "10"},
         "# tarv 1.1.0 recording, video 60\n0 1 A\n# end: stopped at the vertical blank of pass 9\n", 2,
         "--frames: pass 10 lies beyond the run, whose last pass is 9 (where the recording 's.txt' stopped; "
         "--passes overrides it)"},
        {"frames: at a recording's end before a scan", {"--headless", "--input", "s.txt", "--frames", "0,9-10"},
         "# tarv 1.1.0 recording, video 60\n0 1 A\n# end: stopped before the scan of pass 10\n", 2,
         "--frames: pass 10 lies beyond the run, whose last pass is 9 (where the recording 's.txt' stopped; "
         "--passes overrides it)"},
        {"script named with a newline", {"--headless", "--input", "bad\nname.txt"}, "0 1 JUMP\n", 2,
         "bad\\nname.txt:1: unknown button 'JUMP'" + kButtons, "bad\nname.txt"},
    };
}

// The arguments here are well formed and it is the system that refuses, hence status 1 in each
// row. The wording after the last colon is the system's own error text. /dev/full is the Linux
// device on which every write fails for lack of space; it lies outside the temporary folder, so
// the listing stays as it was.
std::vector<Case> output_cases() {
    return {
        {"events under a file", {"--headless", "--events", "plain/e.log"}, "", 1,
         "--events: cannot write 'plain/e.log': Not a directory"},
        {"events in a missing folder", {"--headless", "--events", "no/such/e.log"}, "", 1,
         "--events: cannot write 'no/such/e.log': No such file or directory"},
        {"audio onto a folder", {"--headless", "--audio", "sub"}, "", 1, "--audio: cannot write 'sub': Is a directory"},
        {"audio in a missing folder", {"--headless", "--audio", "no/such/a.wav"}, "", 1,
         "--audio: cannot write 'no/such/a.wav': No such file or directory"},
        {"pictures under a file", {"--headless", "--frames", "0", "--frames-dir", "plain/pics"}, "", 1,
         "--frames-dir: cannot create 'plain/pics': Not a directory"},
        {"newline in an output's name", {"--headless", "--events", "no/such\n.log"}, "", 1,
         "--events: cannot write 'no/such\\n.log': No such file or directory"},
        // Every output's message escapes its name; so do the online options'.
        {"a terminal title in the recording's name", {"--headless", "--record", "no/\x1b]0;x\x07/r.txt"}, "", 1,
         "--record: cannot write 'no/\\x1b]0;x\\x07/r.txt': No such file or directory"},
        {"a screen clear in the movie's name", {"--headless", "--movie", "no/\x1b[2J\n.mp4"}, "", 1,
         "--movie: cannot write 'no/\\x1b[2J\\n.mp4': No such file or directory"},
        {"a screen clear in the sound's name", {"--headless", "--audio", "no/\x1b[2J.wav"}, "", 1,
         "--audio: cannot write 'no/\\x1b[2J.wav': No such file or directory"},
        {"control bytes in a host's name", {"--headless", "--join", "ho\x1b[2Jst\n:5000"}, "", 1,
         "--join: cannot find the address of 'ho\\x1b[2Jst\\n' (Name or service not known)"},
        {"control bytes in a local address", {"--headless", "--host", "a\rb\x1b[H:5000"}, "", 1,
         "--host: cannot find the address of 'a\\rb\\x1b[H' (Name or service not known)"},
        // Down, down, A: "Online Mode" sounds at pass 5, so the log has a line to write.
        {"events onto a full disk", {"--headless", "--passes", "600", "--input", "s.txt", "--events", "/dev/full"},
         "1 1 DOWN\n2 1 -\n3 1 DOWN\n4 1 -\n5 1 A\n6 1 -\n", 1, "cannot write '/dev/full': No space left on device"},
        // The header is written at once, so a full disk is known at start.
        {"audio onto a full disk", {"--headless", "--passes", "600", "--audio", "/dev/full"}, "", 1,
         "--audio: cannot write '/dev/full': No space left on device"},
    };
}

// Runs each row in a folder of its own and checks four things: the exit status, the whole of
// standard error, an empty standard output and an untouched folder. The checks are EXPECTs, so one
// failing row does not hide the rows after it.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Adds the row's description to any failure below; without it a failed comparison would
        // not tell which of the many rows it belongs to.
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Taken from what prepare() made, before the program starts, so it is the state that the
        // folder must still have afterwards.
        const std::set<std::string> before = prepare(dir, c.script_name, c.script);
        auto r = run_tarv(c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        // Equality, not a search for the message: a second line, a warning or a sanitizer report
        // after the right message fails the row too.
        EXPECT_EQ(r.err, "tarv: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        // Works both ways: an output that was left behind fails the comparison, and so does an
        // input that was removed.
        EXPECT_EQ(listing(dir.path()), before) << "the refused run wrote something";
        // The listing compares names only, so the script's bytes are compared separately. Rows
        // without a script have no such file to read.
        if (!c.script.empty()) {
            EXPECT_EQ(read_text(dir.file(c.script_name)), c.script);
        }
    }
}

TEST(BadInput, CommandLineMistakes) { run_cases(command_line_cases()); }

TEST(BadInput, ScriptMistakes) { run_cases(script_cases()); }

TEST(BadInput, OutputsThatCannotBeWritten) { run_cases(output_cases()); }

// Down, down, A on the title menu: each move of the cursor stops the sound
// (nothing plays: -1), and "Online Mode" plays the wall sound.
const std::string kOnline = "1 1 DOWN\n2 1 -\n3 1 DOWN\n4 1 -\n5 1 A\n6 1 -\n";
// Each event starts with its pass. The cursor goes from entry 0 to 1 in pass 1 and to 2 in pass 3,
// where A then sounds in pass 5. The releases in passes 2, 4 and 6 log nothing, but they are
// needed: the menu reacts to fresh presses only, so a DOWN held from pass 1 to 3 would move it
// once.
const std::vector<std::string> kOnlineEvents = {"1 mod-stop -1", "3 mod-stop -1", "5 mod-set bounce.wav",
                                                "5 mod-start 0"};

// The argument from must not be empty: find() would then match at every position and the loop
// would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, which is vital because the replacements used
    // here contain what they replace. In "A\nB" the match is at 1, "\r\n" takes up 1 and 2, and
    // the search resumes at 3; from 2 it would find the same "\n" again for ever.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// The spellings differ in bytes but not in meaning, so the single list kOnlineEvents serves as the
// expected log for all of them.
TEST(BadInput, ScriptsFromOtherEditorsMeanTheSame) {
    struct Spelling {
        const char* what;
        std::string script;
    };
    // Each spelling wraps or rewrites kOnline without touching its passes or buttons. The last one
    // puts a line for pass 0 in front, which only states that no button is held and so adds no
    // event; its s suffix keeps the NUL byte inside the comment from ending the string.
    const Spelling spellings[] = {
        {"CRLF line ends", replace_all(kOnline, "\n", "\r\n")},
        {"a byte-order mark and CRLF", "\xEF\xBB\xBF" + replace_all(kOnline, "\n", "\r\n")},
        {"tabs and comments", "# start\n" + replace_all(kOnline, " ", "\t \t") + "# end"},
        {"no line end at the end", kOnline.substr(0, kOnline.size() - 1)},
        {"a megabyte comment", "# " + std::string(1 << 20, 'x') + "\n" + kOnline},
        {"control bytes in a comment", "0 1 - # \x1b[2J \0 \xff\n"s + kOnline},
    };
    for (const Spelling& s : spellings) {
        SCOPED_TRACE(s.what);
        TempDir dir;
        write_text(dir.file("s.txt"), s.script);
        // Ten passes, 0 to 9, reach beyond the script's last line at pass 6, so the whole script
        // is played before the run ends.
        auto r = run_tarv({"--headless", "--passes", "10", "--input", "s.txt", "--events", "e.log"}, dir.path());
        EXPECT_EQ(r.status, 0);
        // The unusual spelling must be accepted silently: a warning about the byte-order mark or
        // the control bytes would fail here.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_lines(dir.file("e.log")), kOnlineEvents);
    }
}

// --frames is the exception to the "given twice; give it once" rule in command_line_cases(): its
// lists are joined. The two forms, with a space and with an equals sign, are mixed on purpose.
TEST(BadInput, FramesGivenTwiceAddUp) {
    TempDir dir;
    auto r = run_tarv({"--headless", "--passes", "6", "--frames", "1", "--frames=3-4"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Goes through all six passes, not only the listed ones, so that pictures for 0, 2 and 5 would
    // be noticed as well. Without --frames-dir they are looked for in the run's own folder.
    for (int pass = 0; pass < 6; ++pass)
        EXPECT_EQ(fs::exists(dir.path() / tarv_test::frame_name(pass)), pass == 1 || pass == 3 || pass == 4) << pass;
}

// The last pass a run reaches is a picture it writes; where the game ends
// the run first, a listed pass after it is an error found at the end: the
// pictures before it are written, and one line names the pass.
TEST(BadInput, FramesTheRunNeverReaches) {
    // Down three times to Exit and A at pass 40: the game ends in pass 40,
    // before its picture.
    const std::string exit_at_40 = "10 1 DOWN\n11 1 -\n20 1 DOWN\n21 1 -\n30 1 DOWN\n31 1 -\n40 1 A\n41 1 -\n";
    // Stopping before the scan of pass 10 leaves pass 9 as the last complete one, so picture 9 can
    // be had without --passes, and picture 11 needs --passes 12.
    const std::string recording = "# tarv 1.1.0 recording, video 60\n0 1 A\n# end: stopped before the scan of pass 10\n";
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> args;
        int status;
        std::string err;
        std::vector<int> written;
    };
    // In the exit rows the third DOWN puts the cursor on entry 3, and A calls std::exit before
    // title_pass() reaches VIDEO_WaitVSync(). For "90,38-45" the pictures 38 and 39 are written,
    // and the message names 40, the lowest listed pass that is missing, although 90 comes first in
    // the list.
    const Case cases[] = {
        {"the last pass of --passes", "", {"--passes", "5", "--frames", "4"}, 0, "", {4}},
        {"the last pass before a recording's end", recording, {"--input", "s.txt", "--frames", "9"}, 0, "", {9}},
        {"--passes beyond a recording's end", recording, {"--input", "s.txt", "--passes", "12", "--frames", "11"}, 0,
         "", {11}},
        {"the last picture before the game's exit", exit_at_40, {"--passes", "100", "--input", "s.txt", "--frames", "39"},
         0, "", {39}},
        {"the pass of the game's exit", exit_at_40, {"--passes", "100", "--input", "s.txt", "--frames", "30,40"}, 2,
         "tarv: --frames: pass 40 never came: the game exited at pass 40\n", {30}},
        {"a range across the exit", exit_at_40, {"--passes", "100", "--input", "s.txt", "--frames", "90,38-45"}, 2,
         "tarv: --frames: pass 40 never came: the game exited at pass 40\n", {38, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The first row has no script and no --input either, so nothing needs to be written for
        // it.
        if (!c.script.empty()) write_text(dir.file("s.txt"), c.script);
        std::vector<std::string> args = {"--headless", "--frames-dir", "pics", "--events", "e.log"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = run_tarv(args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        std::set<std::string> want, got;
        for (int pass : c.written) want.insert(tarv_test::frame_name(pass));
        // The iterator throws when the folder pics does not exist, which fails the test too. Each
        // row expects at least one picture, so the folder has to be there.
        for (const auto& entry : fs::directory_iterator(dir.path() / "pics")) got.insert(entry.path().filename().string());
        // Comparing whole sets catches a picture that was not asked for as well as one that is
        // missing.
        EXPECT_EQ(got, want);
        // The events log is finished as at any end.
        if (c.script == exit_at_40) {
            // The 0 is the status that the game passed to std::exit. It stays 0 in the rows where
            // tarv itself ends with 2 because a listed picture never came.
            EXPECT_EQ(read_lines(dir.file("e.log")).back(), "40 exit 0");
        }
    }
}

// A pipe that tarv reads its script from, written by the test.
class ScriptPipe {
public:
    // Makes the pipe before the program starts, so that the name is there when it opens its
    // script. An EXPECT is used because a fatal ASSERT returns from the function, which a
    // constructor does not allow.
    explicit ScriptPipe(const std::string& path) : path_(path) { EXPECT_EQ(mkfifo(path.c_str(), 0600), 0); }
    // Closes the writing end on every way out, also when an ASSERT leaves the test early or when
    // the test never closes it itself.
    ~ScriptPipe() { close(); }

    // Waits for tarv to open the pipe (it has its signal handlers by then).
    bool connect() {
        // Tries up to 10000 times, a millisecond or more apart, so a program that never opens the
        // pipe fails the test after some ten seconds instead of hanging it.
        for (int i = 0; i < 10000 && fd_ < 0; ++i) {
            // Opening a pipe for writing with O_NONBLOCK fails as long as nobody has it open for
            // reading, so success itself is the sign that tarv has arrived. O_CLOEXEC keeps a
            // program started meanwhile from inheriting the writing end, which would hold back the
            // end of file.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return fd_ >= 0;
    }
    // Call it only after connect() has succeeded. The descriptor does not block, so a full pipe
    // would give a short count or an error, which the comparison reports; the scripts sent here
    // are only some dozens of bytes.
    void write(const std::string& text) { EXPECT_EQ(::write(fd_, text.data(), text.size()), ssize_t(text.size())); }
    // Closing the only writing end is what gives the reader its end of file. Setting fd_ back to
    // -1 makes a second call, such as the destructor's, do nothing.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    // -1 means not connected; connect() loops on it and close() tests it.
    int fd_ = -1;
};

// A pipe can be read only once and has no size to ask for, so the program has to keep what it has
// checked in order to play it.
TEST(BadInput, AScriptFromAPipeIsCheckedWholeAndPlayed) {
    struct Case {
        const char* what;
        std::string script;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"good", kOnline, 0, ""},
        {"bad last line", kOnline + "7 1 JUMP\n", 2, "tarv: pipe:7: unknown button 'JUMP'" + kButtons + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ScriptPipe pipe(dir.file("pipe"));
        // The run has to go on beside the test: the script is written only after the program has
        // opened the pipe, so waiting for its end here would block both sides.
        auto running = tarv_test::start_tarv(
            {"--headless", "--passes", "10", "--input", "pipe", "--events", "e.log", "--audio", "a.wav"}, dir.path());
        // Fatal, because without a connection the writes below would go to descriptor -1.
        ASSERT_TRUE(pipe.connect());
        // In pieces, as a slow writer gives it.
        for (char byte : c.script) pipe.write(std::string(1, byte));
        // Must come before the wait: the check of the script ends at end of file, and while this
        // end stays open that never comes.
        pipe.close();
        auto r = tarv_test::wait_tarv(running);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (c.status == 0) {
            EXPECT_EQ(read_lines(dir.file("e.log")), kOnlineEvents);
        } else {
            // Only the pipe made by the test may be there, so neither e.log nor a.wav was created
            // before the bad last line was found.
            EXPECT_EQ(listing(dir.path()), std::set<std::string>{"pipe"});
        }
    }
}

// The pipe is left open until the end of each round, so the script never reaches its end and only
// the signal can finish the run.
TEST(BadInput, AStopSignalWhileTheScriptIsCheckedEndsTheRunWithNothingWritten) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        ScriptPipe pipe(dir.file("pipe"));
        auto running = tarv_test::start_tarv(
            {"--headless", "--input", "pipe", "--events", "e.log", "--audio", "a.wav", "--frames", "0"}, dir.path());
        ASSERT_TRUE(pipe.connect());
        // The writer is slow: the check waits on the pipe when the signal comes.
        pipe.write("0 1 A\n1 1 -\n");
        // Gives tarv time to take in the two lines and to wait for more, so that the signal meets
        // it in the middle of the check.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(running.pid, signal);
        auto r = tarv_test::wait_tarv(running);
        // The shell's convention for a death by signal: SIGINT, number 2, gives 130, SIGTERM, 15,
        // gives 143 and SIGHUP, 1, gives 129.
        EXPECT_EQ(r.status, 128 + signal);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(listing(dir.path()), std::set<std::string>{"pipe"});
    }
}

// Passes at which a stop signal ended the run, told by the WAV it wrote.
size_t passes_in_wav(const std::string& path) {
    const tarv_test::Wav wav = tarv_test::read_wav(path);
    // Two bytes a sample and a header of 44 bytes must account for the whole file. Three passes
    // hold 4800 samples, so 9600 + 44 = 9644 bytes; a header whose length was never brought up to
    // date would give fewer samples than the file holds.
    EXPECT_EQ(wav.samples.size() * 2 + 44, fs::file_size(path)) << "the header was not finished";
    // Each pass contributes 1600 samples, so a remainder means that the run stopped in the middle
    // of a pass's sound.
    EXPECT_EQ(wav.samples.size() % 1600, 0u) << "a pass's sound was cut";
    return wav.samples.size() / 1600;
}

TEST(BadInput, AStopSignalMidRunKeepsTheSoundAndTheEventsUpToTheLastPass) {
    // Into a match against the computer: the ball's bounces log events all along.
    const std::string match = "2 1 A\n3 1 -\n5 1 A\n6 1 -\n";
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        // The first A takes "New game" to the players menu and the second takes "1P VS CPU", which
        // is preselected there. The releases in between make the second A a fresh press.
        write_text(dir.file("s.txt"), match);
        // The largest number of passes allowed, so that the run cannot finish by itself before the
        // signal comes.
        auto running = tarv_test::start_tarv({"--headless", "--passes", "1000000000", "--input", "s.txt", "--events",
                                              "e.log", "--audio", "a.wav"},
                                             dir.path());
        // Wait for a few bounces.
        for (int i = 0; i < 20000 && (!fs::exists(dir.path() / "e.log") || read_lines(dir.file("e.log")).size() < 6); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(running.pid, signal);
        auto r = tarv_test::wait_tarv(running);
        EXPECT_EQ(r.status, 128 + signal);
        EXPECT_EQ(r.err, "");
        const size_t passes = passes_in_wav(dir.file("a.wav"));
        // Fatal, because the count becomes the --passes value of the reference run, and 0 is
        // refused there.
        ASSERT_GT(passes, 0u);
        // A run told to stop after exactly as many passes wrote the same: the
        // interrupted run lost nothing of what it had played.
        auto reference = run_tarv({"--headless", "--passes", std::to_string(passes), "--input", "s.txt", "--events",
                                   "ref.log", "--audio", "ref.wav"},
                                  dir.path());
        ASSERT_EQ(reference.status, 0) << reference.err;
        const auto events = read_lines(dir.file("e.log"));
        // Keeps the next comparison meaningful: two logs that are both empty would be equal as
        // well.
        EXPECT_GE(events.size(), 6u);
        EXPECT_EQ(events, read_lines(dir.file("ref.log")));
        // Compared inside EXPECT_TRUE so that a mismatch prints one short line; EXPECT_EQ would
        // print both sound files in full.
        EXPECT_TRUE(read_text(dir.file("a.wav")) == read_text(dir.file("ref.wav"))) << "the sound differs";
    }
}

}  // namespace
