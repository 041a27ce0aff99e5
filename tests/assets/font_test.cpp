// The bitmap font: 256 cells of 9 x 16 words in code page 437 order, cell k
// holding code k + 1, paper 0xFFFF and ink 0x0000 only.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fonts/font5.h"

namespace {

constexpr u16 paper = 0xFFFF;
constexpr u16 ink = 0x0000;
constexpr int cell_words = 9 * 16;

// The cell that printing code `code` (1 to 256) uses.
const u16* cell(int code) { return font5 + (code - 1) * cell_words; }

u16 at(int code, int col, int row) { return cell(code)[row * 9 + col]; }

bool row_has_ink(int code, int row) {
    for (int col = 0; col < 9; ++col)
        if (at(code, col, row) == ink) return true;
    return false;
}

int first_ink_row(int code) {
    for (int row = 0; row < 16; ++row)
        if (row_has_ink(code, row)) return row;
    return -1;
}

int last_ink_row(int code) {
    for (int row = 15; row >= 0; --row)
        if (row_has_ink(code, row)) return row;
    return -1;
}

bool all_words(int code, u16 word) {
    for (int i = 0; i < cell_words; ++i)
        if (cell(code)[i] != word) return false;
    return true;
}

std::string name(int code) {
    return "code " + std::to_string(code) + " '" + std::string(1, static_cast<char>(code)) + "'";
}

TEST(Font, CellSizeAndCount) {
    EXPECT_EQ(font5_char_width, 9);
    EXPECT_EQ(font5_char_high, 16);
    EXPECT_EQ(sizeof(font5) / sizeof(font5[0]), 256u * 9u * 16u);
}

TEST(Font, HoldsOnlyPaperAndInk) {
    std::set<u16> words(font5, font5 + 256 * cell_words);
    EXPECT_EQ(words, (std::set<u16>{paper, ink}));
}

TEST(Font, BlankAndSolidCells) {
    // The ball and the bars are runs of spaces printed on white: the space
    // must be all paper.
    EXPECT_TRUE(all_words(32, paper));
    EXPECT_TRUE(all_words(255, paper));
    EXPECT_TRUE(all_words(219, ink));   // full block
    EXPECT_TRUE(all_words(256, ink));   // the 256th cell, never reached by text
    for (int code = 1; code <= 255; ++code) {
        if (code == 32 || code == 255) continue;
        EXPECT_NE(first_ink_row(code), -1) << name(code) << " holds no glyph";
    }
}

TEST(Font, CellKHoldsCodeKPlusOne) {
    // Code 1, the smiling face, opens the table; a table shifted by one cell
    // would put the (blank) code 0 first and the full block at cell 219.
    EXPECT_NE(first_ink_row(1), -1);
    // Lower half block 220 and upper half block 223: rows split around the middle.
    EXPECT_EQ(at(220, 3, 0), paper);
    EXPECT_EQ(at(220, 3, 15), ink);
    EXPECT_EQ(at(223, 3, 0), ink);
    EXPECT_EQ(at(223, 3, 15), paper);
    // Left and right half blocks 221 and 222.
    EXPECT_EQ(at(221, 0, 8), ink);
    EXPECT_EQ(at(221, 7, 8), paper);
    EXPECT_EQ(at(222, 0, 8), paper);
    EXPECT_EQ(at(222, 7, 8), ink);
}

TEST(Font, NinthColumnRule) {
    for (int code = 1; code <= 255; ++code) {
        for (int row = 0; row < 16; ++row) {
            const u16 want = (code >= 192 && code <= 223) ? at(code, 7, row) : paper;
            ASSERT_EQ(at(code, 8, row), want) << name(code) << " row " << row;
        }
    }
    // Line-drawing characters reach the cell's right edge, so they join.
    EXPECT_EQ(at(196, 8, first_ink_row(196)), ink);  // horizontal line
    EXPECT_EQ(at(197, 8, 7), ink);                   // cross
}

TEST(Font, PrintableAsciiLeavesRowFifteenPaper) {
    for (int code = 32; code <= 126; ++code)
        for (int col = 0; col < 9; ++col)
            ASSERT_EQ(at(code, col, 15), paper) << name(code) << " column " << col;
}

struct InkRows {
    const char* chars;
    int first;
    int last;
};

TEST(Font, InkRowsOfLettersAndDigits) {
    const InkRows table[] = {
        {"ABCDEFGHIJKLMNOPRSTUVWXYZ", 2, 11},  // capitals
        {"Q", 2, 13},                          // its tail
        {"0123456789", 2, 11},
        {"acemnorsuvwxz", 5, 11},              // x-height
        {"gpqy", 5, 14},                       // descenders
    };
    for (const InkRows& t : table) {
        for (const char* p = t.chars; *p; ++p) {
            const int code = static_cast<unsigned char>(*p);
            EXPECT_EQ(first_ink_row(code), t.first) << name(code);
            EXPECT_EQ(last_ink_row(code), t.last) << name(code);
        }
    }
    EXPECT_EQ(last_ink_row('j'), 14);
}

TEST(Font, MainVerticalStrokesAreTwoPixelsWide) {
    // Each row of H away from its cross bar, and every row of the bar |,
    // is made of ink runs exactly two pixels long.
    for (int code : {int('H'), int('|')}) {
        for (int row = first_ink_row(code); row <= last_ink_row(code); ++row) {
            int ones = 0;
            int runs = 0;
            int run = 0;
            for (int col = 0; col <= 9; ++col) {
                if (col < 9 && at(code, col, row) == ink) {
                    ++run;
                    ++ones;
                } else if (run > 0) {
                    if (run == 2) ++runs;
                    run = 0;
                }
            }
            if (ones == 0 || ones > 4) continue;  // a gap or the cross bar
            EXPECT_EQ(runs * 2, ones) << name(code) << " row " << row;
        }
    }
}

}  // namespace
