// The headless button script: what a line means and what is refused, with where.
#include "script/reader.h"
#include "console/wpad.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using console::script::ScriptLine;

// The outcome of one parse; error is compared only when ok is false.
struct Parsed {
    bool ok;
    std::vector<ScriptLine> lines;
    std::string error;
};

// The name s.txt is only a label that the parser puts in front of its messages; the text comes
// from memory.
Parsed parse(const std::string& text) {
    std::istringstream in(text);
    Parsed p;
    p.ok = console::script::parse_input_script(in, "s.txt", p.lines, p.error);
    return p;
}

TEST(InputScript, LinesCommentsAndStates) {
    // Eight lines of text give six entries, as the comment line and the blank one leave nothing
    // behind. Passes 120 and 300 each appear twice: equal passes are in order, and both lines are
    // kept as written.
    Parsed p = parse(
        "# a comment\n"
        "\n"
        "0 1 A\n"
        "  120 1 DOWN+A   # trailing comment\n"
        "120 2 connect\n"
        "300 2 UP+DOWN+LEFT+RIGHT+ONE+TWO+MINUS+PLUS+HOME+B+A\n"
        "300 2 -\n"
        "301 2 disconnect\n");
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.lines.size(), 6u);
    EXPECT_EQ(p.lines[0].pass, 0);
    EXPECT_EQ(p.lines[0].buttons, WPAD_BUTTON_A);
    EXPECT_EQ(p.lines[1].pass, 120);
    EXPECT_EQ(p.lines[1].remote, 1);
    EXPECT_EQ(p.lines[1].buttons, WPAD_BUTTON_DOWN | WPAD_BUTTON_A);
    EXPECT_EQ(p.lines[2].kind, ScriptLine::Connect);
    EXPECT_EQ(p.lines[2].remote, 2);
    // Naming all eleven buttons gives the full mask, opposite directions included; the parser does
    // not rule out such pairs.
    EXPECT_EQ(p.lines[3].buttons, WPAD_BUTTON_ALL);
    // A lone dash is an ordinary buttons line with an empty mask, not a kind of its own.
    EXPECT_EQ(p.lines[4].kind, ScriptLine::Buttons);
    EXPECT_EQ(p.lines[4].buttons, 0u);
    EXPECT_EQ(p.lines[5].kind, ScriptLine::Disconnect);
}

// Both ends of the pass range are passes a script may name.
TEST(InputScript, TheFirstAndTheLastPassAreTaken) {
    // One more than this upper end, 1000000001, is refused in the table below.
    Parsed p = parse("0 1 A\n1000000000 1 -\n");
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.lines.size(), 2u);
    EXPECT_EQ(p.lines[1].pass, 1'000'000'000);
}

TEST(InputScript, BadLinesAreRefusedWithFileAndLine) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"0 1\n", "s.txt:1: expected PASS REMOTE STATE, e.g. '120 1 DOWN+A'"},
        {"# ok\n0 1 A extra\n", "s.txt:2: unexpected 'extra' after the state"},
        {"x 1 A\n", "s.txt:1: 'x' is not a pass index from 0 to 1000000000"},
        {"-1 1 A\n", "s.txt:1: '-1' is not a pass index from 0 to 1000000000"},
        {"1000000001 1 A\n", "s.txt:1: '1000000001' is not a pass index from 0 to 1000000000"},
        {"5 1 A\n3 1 B\n", "s.txt:2: pass 3 comes after pass 5; lines must be in pass order"},
        {"0 3 A\n", "s.txt:1: '3' is not a remote (1 or 2)"},
        {"0 0 A\n", "s.txt:1: '0' is not a remote (1 or 2)"},
        {"0 1 JUMP\n",
         "s.txt:1: unknown button 'JUMP' (buttons are A B ONE TWO MINUS PLUS HOME UP DOWN LEFT "
         "RIGHT)"},
        {"0 1 a\n",
         "s.txt:1: unknown button 'a' (buttons are A B ONE TWO MINUS PLUS HOME UP DOWN LEFT RIGHT)"},
        {"0 1 A+\n", "s.txt:1: empty button name in 'A+'"},
        {"0 1 +A\n", "s.txt:1: empty button name in '+A'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = parse(c.text);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, c.error);
    }
}

}  // namespace
