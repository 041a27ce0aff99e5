// The drawing kit, pixel by pixel: every expected picture below was worked
// out by hand from the drawing rules, on a frame whose words all start at a
// value no call writes, so a stray or missing write shows.
#include "GRRLIB.h"
#include "console/video.h"
#include "console/wpad.h"
#include "core/backend.h"
#include "core/display.h"
#include "core/power.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Defined by the kit for its tests: whether this run draws with the wide stores.
bool kit_wide_stores_in_use();

namespace {

constexpr int screen_w = 640;
constexpr int screen_h = 480;
constexpr u16 untouched = 0x5A5A;
constexpr u16 ink = 0x0F0F;

struct Pixel {
    int x;
    int y;
    u16 color;
};

// Lays rows of letters out from (x, y); '.' leaves the pixel as it was.
std::vector<Pixel> place(int x, int y, const std::vector<std::string>& rows,
                         const std::map<char, u16>& colors) {
    std::vector<Pixel> out;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] != '.') out.push_back({x + int(c), y + int(r), colors.at(rows[r][c])});
    return out;
}

std::vector<Pixel> points(const std::vector<std::pair<int, int>>& xys, u16 color) {
    std::vector<Pixel> out;
    for (auto [x, y] : xys) out.push_back({x, y, color});
    return out;
}

class Kit : public ::testing::Test {
protected:
    void SetUp() override {
        frame.assign(std::size_t(screen_w) * screen_h, untouched);
        GRRLIB_buffer = frame.data();
        // A fill begins a picture, and with no console to put it off for
        // the kit draws at once from here on, whatever a test before this
        // one had it do.
        GRRLIB_FillScreen(untouched);
    }
    void TearDown() override { GRRLIB_buffer = nullptr; }

    // The frame must hold exactly these pixels (those off the screen are
    // dropped, as the kit drops them) and be untouched everywhere else.
    void expect_frame(const std::vector<Pixel>& changed) {
        std::vector<u16> want(frame.size(), untouched);
        for (const Pixel& p : changed)
            if (p.x >= 0 && p.x < screen_w && p.y >= 0 && p.y < screen_h)
                want[std::size_t(p.y) * screen_w + p.x] = p.color;
        int wrong = 0;
        std::string report;
        for (int y = 0; y < screen_h; ++y)
            for (int x = 0; x < screen_w; ++x) {
                const std::size_t i = std::size_t(y) * screen_w + x;
                if (frame[i] == want[i]) continue;
                if (++wrong <= 8) {
                    char line[80];
                    std::snprintf(line, sizeof line, "\n  (%d, %d): 0x%04X, want 0x%04X", x, y,
                                  frame[i], want[i]);
                    report += line;
                }
            }
        EXPECT_EQ(wrong, 0) << "pixels differ:" << report;
    }

    std::vector<u16> frame;
};

// ---------------------------------------------------------------- pixels

TEST_F(Kit, PutPixelWritesOnlyInsideTheScreen) {
    const std::vector<std::pair<int, int>> inside = {{0, 0}, {639, 0}, {0, 479}, {639, 479}};
    const std::vector<std::pair<int, int>> outside = {{-1, 0},  {640, 0},     {0, -1},
                                                      {0, 480}, {INT_MIN, 5}, {5, INT_MAX}};
    for (auto [x, y] : inside) GRRLIB_PutPixel(x, y, ink);
    for (auto [x, y] : outside) GRRLIB_PutPixel(x, y, ink);
    expect_frame(points(inside, ink));
}

// Words with two like bytes and with two different ones.
TEST_F(Kit, FillScreenSetsEveryWord) {
    for (u16 color : {u16(0x1234), u16(0x0000), u16(0xF1F1), u16(0x2104)}) {
        GRRLIB_FillScreen(color);
        for (std::size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(frame[i], color) << "word " << i;
    }
}

// ----------------------------------------------------------------- lines

struct LineCase {
    const char* name;
    int x1, y1, x2, y2;                     // ints, taken to 16 bits by the call itself
    std::vector<std::pair<int, int>> path;  // every pixel of the line, on the screen or not
};

class LineRule : public Kit, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineRule, DrawsTheCounterPath) {
    const LineCase& c = GetParam();
    GRRLIB_Line(c.x1, c.y1, c.x2, c.y2, ink);
    expect_frame(points(c.path, ink));
}

INSTANTIATE_TEST_SUITE_P(
    Kit, LineRule,
    ::testing::Values(
        LineCase{"horizontal", 2, 3, 6, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
        LineCase{"horizontal_leftwards", 6, 3, 2, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
        LineCase{"vertical", 4, 1, 4, 4, {{4, 1}, {4, 2}, {4, 3}, {4, 4}}},
        LineCase{"single_point", 7, 8, 7, 8, {{7, 8}}},
        LineCase{"diagonal_45", 1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        // |dx| == |dy|: x is the major axis and both step on every pixel.
        LineCase{"tie_up_right", 2, 5, 5, 2, {{2, 5}, {3, 4}, {4, 3}, {5, 2}}},
        // 4 by 2: the counter gains 3 and steps y on reaching 5.
        LineCase{"shallow", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        // The same line from the other end takes the other pixels.
        LineCase{"shallow_reversed", 4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},
        // 4 by 1: the step comes after the third pixel from either end.
        LineCase{"half_way_step", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
        LineCase{"half_way_step_reversed", 4, 1, 0, 0, {{4, 1}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        // 2 by 5: y is major, the counter gains 3 and steps x on reaching 6.
        LineCase{"steep", 0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        LineCase{"steep_reversed", 2, 5, 0, 0, {{2, 5}, {2, 4}, {1, 3}, {1, 2}, {0, 1}, {0, 0}}},
        // The path starts off the screen: it is not clipped first and redrawn.
        LineCase{"start_off_top_left",
                 -2,
                 -1,
                 3,
                 1,
                 {{-2, -1}, {-1, -1}, {0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        LineCase{
            "end_off_bottom_right",
            636,
            478,
            642,
            480,
            {{636, 478}, {637, 478}, {638, 478}, {639, 479}, {640, 479}, {641, 480}, {642, 480}}},
        LineCase{"wholly_off", -10, -3, -2, -1, {}},
        // 65541 and 65544 reach the call as 5 and 8.
        LineCase{"wrapped_coordinates", 65541, 7, 65544, 7, {{5, 7}, {6, 7}, {7, 7}, {8, 7}}},
        LineCase{"wrapped_negative", -65536 + 3, 2, 3, -65536 + 4, {{3, 2}, {3, 3}, {3, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Ends 65,535 apart: the differences do not fit in 16 bits.
TEST_F(Kit, LineAcrossTheWhole16BitRange) {
    GRRLIB_Line(-32768, 10, 32767, 10, ink);
    // 65,535 by 1: the counter gains 2 and first reaches 65,536 after the
    // 32,768th pixel, x = -1; the next step comes only after the last one.
    GRRLIB_Line(-32768, 100, 32767, 101, ink);
    GRRLIB_Line(5, -32768, 5, 32767, ink);
    std::vector<Pixel> want;
    for (int x = 0; x < screen_w; ++x) {
        want.push_back({x, 10, ink});
        want.push_back({x, 101, ink});
    }
    for (int y = 0; y < screen_h; ++y) want.push_back({5, y, ink});
    expect_frame(want);
}

// ------------------------------------------------------------ rectangles

struct Band {
    int x0, x1, y0, y1;  // inclusive
};

// Straight lines and the rows of a filled rectangle are runs: checked in a
// colour of two like bytes and in one of two different bytes, which take
// different ways through the kit, at lengths around its blocks of 8 and 16
// words, cut at each edge of the screen, and with coordinates that wrap to
// 16 bits on the way in.
struct RunCase {
    const char* name;
    bool rectangle;  // x1, y1 and hight, widht of a filled rectangle; else a line
    int x1, y1, x2, y2;
    Band band;  // empty when x0 > x1
};

class RunRule : public Kit, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunRule, CoversTheSpanInEitherColour) {
    const RunCase& c = GetParam();
    for (u16 color : {ink, u16(0x1234)}) {
        SetUp();
        if (c.rectangle)
            GRRLIB_DrawRectangle(c.x1, c.y1, c.x2, c.y2, color, 1);
        else
            GRRLIB_Line(c.x1, c.y1, c.x2, c.y2, color);
        std::vector<Pixel> want;
        for (int y = c.band.y0; y <= c.band.y1; ++y)
            for (int x = c.band.x0; x <= c.band.x1; ++x) want.push_back({x, y, color});
        SCOPED_TRACE(color);
        expect_frame(want);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kit, RunRule,
    ::testing::Values(
        RunCase{"row_of_15", false, 2, 5, 16, 5, {2, 16, 5, 5}},
        RunCase{"row_of_16", false, 2, 6, 17, 6, {2, 17, 6, 6}},
        RunCase{"row_of_17", false, 3, 7, 19, 7, {3, 19, 7, 7}},
        RunCase{"row_of_33_leftwards", false, 40, 8, 8, 8, {8, 40, 8, 8}},
        // Long runs go by wider stores from an aligned word: around the
        // length where they start, from starts off that alignment.
        // Runs of 16 words or more go by wider stores, the first and the
        // last sixteen words unaligned over the aligned ones between.
        RunCase{"row_of_31_from_an_odd_word", false, 5, 12, 35, 12, {5, 35, 12, 12}},
        RunCase{"row_of_48", false, 64, 13, 111, 13, {64, 111, 13, 13}},
        RunCase{"row_of_255", false, 1, 14, 255, 14, {1, 255, 14, 14}},
        RunCase{"row_of_256_from_an_odd_word", false, 3, 15, 258, 15, {3, 258, 15, 15}},
        RunCase{"row_of_321_leftwards", false, 327, 16, 7, 16, {7, 327, 16, 16}},
        RunCase{"row_whole", false, -1, 17, 640, 17, {0, 639, 17, 17}},
        RunCase{"rectangle_of_long_rows", true, 9, 30, 4, 600, {9, 609, 30, 34}},
        RunCase{"row_cut_left", false, -5, 9, 20, 9, {0, 20, 9, 9}},
        RunCase{"row_cut_right", false, 600, 9, 700, 9, {600, 639, 9, 9}},
        RunCase{"row_to_the_last_column", false, 639, 10, 623, 10, {623, 639, 10, 10}},
        RunCase{"row_first_column_only", false, -40, 11, 0, 11, {0, 0, 11, 11}},
        RunCase{"row_right_of_the_screen", false, 640, 11, 700, 11, {1, 0, 0, 0}},
        RunCase{"row_below_the_screen", false, 0, 480, 20, 480, {1, 0, 0, 0}},
        RunCase{"row_last_row", false, 0, 479, 20, 479, {0, 20, 479, 479}},
        // 66,166 and 66,236 reach the call as 630 and 700; 65,548 as 12.
        RunCase{"row_wrapped", false, 66166, 65548, 66236, 65548, {630, 639, 12, 12}},
        // 32,773 reaches the call as -32,763.
        RunCase{"row_wrapped_negative", false, 10, 13, 32773, 13, {0, 10, 13, 13}},
        RunCase{"column_of_9", false, 11, 100, 11, 108, {11, 11, 100, 108}},
        RunCase{"column_of_17_upwards", false, 12, 116, 12, 100, {12, 12, 100, 116}},
        RunCase{"column_cut_top", false, 7, -3, 7, 4, {7, 7, 0, 4}},
        RunCase{"column_cut_bottom", false, 8, 470, 8, 500, {8, 8, 470, 479}},
        RunCase{"column_last_column", false, 639, 0, 639, 30, {639, 639, 0, 30}},
        RunCase{"column_right_of_the_screen", false, 640, 0, 640, 30, {1, 0, 0, 0}},
        RunCase{"column_wrapped", false, 65545, 65538, 65545, 65541, {9, 9, 2, 5}},
        RunCase{"rectangle_cut_left_and_bottom", true, -5, 470, 20, 30, {0, 25, 470, 479}},
        RunCase{"rectangle_cut_right", true, 630, 20, 2, 17, {630, 639, 20, 22}},
        // x 65,539 is 3 and its right end 65,559 is 23; rows 65,540 to 65,542 are 4 to 6.
        RunCase{"rectangle_wrapped", true, 65539, 65540, 2, 20, {3, 23, 4, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RectCase {
    const char* name;
    int x, y, hight, widht;
    u8 filled;
    std::vector<Band> bands;
};

class RectangleRule : public Kit, public ::testing::WithParamInterface<RectCase> {};

TEST_P(RectangleRule, CoversItsRowsAndColumns) {
    const RectCase& c = GetParam();
    GRRLIB_DrawRectangle(c.x, c.y, c.hight, c.widht, ink, c.filled);
    std::vector<Pixel> want;
    for (const Band& b : c.bands)
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) want.push_back({x, y, ink});
    expect_frame(want);
}

INSTANTIATE_TEST_SUITE_P(
    Kit, RectangleRule,
    ::testing::Values(
        // The game's menu box.
        RectCase{"menu_box", 39, 159, 97, 262, 1, {{39, 301, 159, 256}}},
        RectCase{"height_before_width", 10, 20, 3, 5, 1, {{10, 15, 20, 23}}},
        RectCase{"any_non_zero_fills", 10, 20, 3, 5, 2, {{10, 15, 20, 23}}},
        RectCase{"height_0_is_one_row", 10, 20, 0, 5, 1, {{10, 15, 20, 20}}},
        RectCase{"negative_height_draws_nothing", 10, 20, -1, 5, 1, {}},
        RectCase{"negative_width_runs_left", 10, 20, 1, -3, 1, {{7, 10, 20, 21}}},
        RectCase{"filled_over_top_left", -5, -5, 10, 10, 1, {{0, 5, 0, 5}}},
        RectCase{"very_tall", 0, 0, INT_MAX, 3, 1, {{0, 3, 0, 479}}},
        RectCase{"outline",
                 10,
                 20,
                 4,
                 6,
                 0,
                 {{10, 16, 20, 20}, {10, 16, 24, 24}, {10, 10, 20, 24}, {16, 16, 20, 24}}},
        RectCase{"outline_negative_height",
                 10,
                 20,
                 -2,
                 3,
                 0,
                 {{10, 13, 18, 18}, {10, 13, 20, 20}, {10, 10, 18, 20}, {13, 13, 18, 20}}},
        RectCase{"outline_over_bottom_right",
                 630,
                 470,
                 20,
                 20,
                 0,
                 {{630, 639, 470, 470}, {630, 630, 470, 479}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ text

constexpr u16 paper = 0xFFFF;
constexpr u16 fg = 0xAAAA;
constexpr u16 bg = 0xBBBB;

// Glyph rows written as letters: P paper, I ink (0x0000), X another word,
// which is not paper and so draws as foreground too.
std::vector<u16> glyphs(const std::vector<std::string>& rows) {
    std::vector<u16> out;
    for (const std::string& row : rows)
        for (char ch : row) out.push_back(ch == 'P' ? paper : ch == 'I' ? 0x0000 : 0x1234);
    return out;
}

// Fonts of two cells each, cell 0 (code 1) above cell 1 (code 2), and how
// "\x01\x02" comes out of them: F for foreground, B for background.
struct FontFixture {
    int xsize, ysize;
    std::vector<u16> words;
    std::vector<std::string> drawn;
};

// 3 x 2 cells: a checker, and ink in one corner above an odd word.
const FontFixture narrow_font = {3,
                                 2,
                                 glyphs({"IPI", "PIP",  //
                                         "PPI", "XPP"}),
                                 {"FBFBBF",  //
                                  "BFBFBB"}};

// 9 x 2 cells, the game's width: eight columns go at once and one after.
const FontFixture wide_font = {9,
                               2,
                               glyphs({"PIPPIIPPI", "IIIPPPIPI",  //
                                       "PPPPPPPPI", "IPPPXPPPP"}),
                               {"BFBBFFBBFBBBBBBBBF",  //
                                "FFFBBBFBFFBBBFBBBB"}};

// 17 x 1 cells: two blocks of eight that overlap by seven columns.
const FontFixture broad_font = {17,
                                1,
                                glyphs({"PIPPIIPPIPPPIIPIP", "IXPPPPIIIPPPPIPPI"}),
                                {"BFBBFFBBFBBBFFBFB"
                                 "FFBBBBFFFBBBBFBBF"}};

struct PrintCase {
    const char* name;
    const FontFixture* font;
    int x, y;
};

class PrintRule : public Kit, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintRule, WritesEveryPixelOfEachCellOnTheScreen) {
    const PrintCase& c = GetParam();
    const FontFixture& f = *c.font;
    GRRLIB_Print(c.x, c.y, f.xsize, f.ysize, "\x01\x02", f.words.data(), fg, bg);
    expect_frame(place(c.x, c.y, f.drawn, {{'F', fg}, {'B', bg}}));
}

INSTANTIATE_TEST_SUITE_P(
    Kit, PrintRule,
    ::testing::Values(
        PrintCase{"inside", &narrow_font, 5, 7}, PrintCase{"over_left_edge", &narrow_font, -4, 10},
        PrintCase{"over_right_edge", &narrow_font, 638, 10},
        PrintCase{"over_top_edge", &narrow_font, 10, -1},
        PrintCase{"over_bottom_edge", &narrow_font, 10, 479},
        PrintCase{"bottom_right_corner", &narrow_font, 635, 479},
        PrintCase{"off_left", &narrow_font, -6, 0}, PrintCase{"off_right", &narrow_font, 640, 0},
        PrintCase{"off_top", &narrow_font, 0, -2}, PrintCase{"off_bottom", &narrow_font, 0, 480},
        PrintCase{"wide_inside", &wide_font, 100, 50},
        PrintCase{"wide_one_column_off_left", &wide_font, -1, 50},
        PrintCase{"wide_three_columns_off_left", &wide_font, -3, 50},
        PrintCase{"wide_second_cell_cut_right", &wide_font, 625, 50},
        PrintCase{"wide_first_cell_cut_right", &wide_font, 633, 50},
        // Where the processor has 32-byte stores a row of the text goes
        // sixteen words at a time: exactly sixteen, on either side.
        PrintCase{"wide_sixteen_columns_on_left", &wide_font, -2, 50},
        PrintCase{"wide_sixteen_columns_on_right", &wide_font, 624, 50},
        PrintCase{"broad_inside", &broad_font, 100, 60},
        PrintCase{"broad_one_column_off_left", &broad_font, -1, 60},
        PrintCase{"broad_ten_columns_of_the_second_cell", &broad_font, 613, 60},
        PrintCase{"broad_eight_columns_of_the_second_cell", &broad_font, 615, 60}),
    [](const auto& info) { return std::string(info.param.name); });

// A text longer than the screen is wide, cut on both sides: every cell on
// the screen is drawn from its own glyph, in its place, whole or cut.
TEST_F(Kit, PrintALineWiderThanTheScreen) {
    const FontFixture& f = wide_font;
    std::string text;
    for (int k = 0; k < 75; ++k) text += k % 3 == 2 ? '\x02' : '\x01';
    const int x = -13;
    GRRLIB_Print(x, 300, f.xsize, f.ysize, text.c_str(), f.words.data(), fg, bg);
    std::vector<std::string> drawn(f.ysize);
    for (int r = 0; r < f.ysize; ++r)
        for (char code : text) drawn[r] += f.drawn[r].substr(code == '\x01' ? 0 : f.xsize, f.xsize);
    expect_frame(place(x, 300, drawn, {{'F', fg}, {'B', bg}}));
}

// Code 255 is the last code and comes from cell 254: a font of exactly 255
// cells, all ink but that one, shows a wrong cell or a read past the end.
TEST_F(Kit, PrintCode255UsesCell254) {
    std::vector<u16> font(255 * 6, 0x0000);
    const u16 cell_254[6] = {paper, paper, paper, paper, paper, 0x0000};
    std::copy(cell_254, cell_254 + 6, font.begin() + 254 * 6);
    GRRLIB_Print(20, 30, 3, 2, "\xFF", font.data(), fg, bg);
    expect_frame(place(20, 30, {"BBB", "BBF"}, {{'F', fg}, {'B', bg}}));
}

TEST_F(Kit, PrintPaintsOverWhatWasThere) {
    GRRLIB_FillScreen(ink);
    GRRLIB_Print(0, 0, 3, 2, "\x02", narrow_font.words.data(), fg, bg);
    EXPECT_EQ(frame[0], bg);
    EXPECT_EQ(frame[2], fg);
    EXPECT_EQ(frame[screen_w + 0], fg);
    EXPECT_EQ(frame[screen_w + 1], bg);
    EXPECT_EQ(frame[3], ink);
}

// -------------------------------------------------------------- pictures

constexpr u16 key = 0xF01E;

// Pictures written as letters: A to K are words 0x1001 to 0x100B, no two
// alike; '.' is the key.
const std::map<char, u16> picture_words = {
    {'A', 0x1001}, {'B', 0x1002}, {'C', 0x1003}, {'D', 0x1004}, {'E', 0x1005}, {'F', 0x1006},
    {'G', 0x1007}, {'H', 0x1008}, {'I', 0x1009}, {'J', 0x100A}, {'K', 0x100B}};

struct PictureFixture {
    int width, high;
    std::vector<u16> words;
    std::vector<std::string> rows;
};

PictureFixture picture(const std::vector<std::string>& rows) {
    PictureFixture p{int(rows[0].size()), int(rows.size()), {}, rows};
    for (const std::string& row : rows)
        for (char ch : row) p.words.push_back(ch == '.' ? key : picture_words.at(ch));
    return p;
}

const PictureFixture abcdef = picture({"ABC", "DEF"});
const PictureFixture ab_d_f = picture({"AB.", "D.F"});
// Eight words go at once and the rest one by one: a key in each part.
const PictureFixture wide = picture({"AB.DEFGHI.K"});
// 11 wide, so the last eight words go over five of the first eight, with a
// key among those five; 17 wide, two blocks and a third over seven of them.
const PictureFixture wide_overlap = picture({"AB.DE.GHI.K", ".BCDEF.HIJK"});
const PictureFixture broad = picture({"A.CDEFGHIJ.BCD.FG"});
// Where the processor has 32-byte stores, rows of 16 words or more go
// sixteen at a time, the last sixteen over the ones before: 16 wide, one
// block; 33 wide, two blocks and a third over fifteen of them, keys on both
// sides of each seam and under the overlap.
const PictureFixture sixteen = picture({"AB.DEFGHIJK.BCD.", ".BCDEFGHIJKABCDE"});
const PictureFixture thirty_three = picture({"ABCDEFGHIJKABC..CDEFGHIJKAB.D.FGH", "A.CDEFGHIJKA.CDE.GHIJKABCDE.GHIJ."});

TEST_F(Kit, MagentaIsTheKey) { EXPECT_EQ(GRRLIB_magenta, key); }

struct CopyCase {
    const char* name;
    const PictureFixture* picture;
    int x, y;
};

class CopyRule : public Kit, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyRule, CopiesAllButTheKeyOnTheScreen) {
    const CopyCase& c = GetParam();
    const PictureFixture& p = *c.picture;
    GRRLIB_DrawImg(c.x, c.y, p.width, p.high, p.words.data(), 0.0f, 1.0f);
    expect_frame(place(c.x, c.y, p.rows, picture_words));
}

INSTANTIATE_TEST_SUITE_P(Kit, CopyRule,
                         ::testing::Values(CopyCase{"inside", &ab_d_f, 10, 20},
                                           CopyCase{"over_left_edge", &ab_d_f, -1, 5},
                                           CopyCase{"over_right_edge", &ab_d_f, 638, 5},
                                           CopyCase{"over_top_edge", &ab_d_f, 5, -1},
                                           CopyCase{"over_bottom_edge", &ab_d_f, 5, 479},
                                           CopyCase{"off_left", &ab_d_f, -3, 0},
                                           CopyCase{"off_right", &ab_d_f, 640, 0},
                                           CopyCase{"off_top", &ab_d_f, 0, -2},
                                           CopyCase{"off_bottom", &ab_d_f, 0, 480},
                                           CopyCase{"wide_inside", &wide, 10, 5},
                                           CopyCase{"wide_one_column_off_left", &wide, -1, 5},
                                           CopyCase{"wide_eight_columns_on", &wide, 632, 5},
                                           CopyCase{"wide_seven_columns_on", &wide, 633, 5},
                                           CopyCase{"key_where_blocks_overlap", &wide_overlap, 7, 9},
                                           CopyCase{"key_where_blocks_overlap_cut_left",
                                                    &wide_overlap, -2, 9},
                                           CopyCase{"seventeen_wide", &broad, 20, 30},
                                           CopyCase{"seventeen_wide_cut_right", &broad, 628, 30},
                                           CopyCase{"sixteen_wide", &sixteen, 40, 12},
                                           CopyCase{"sixteen_wide_one_off_left", &sixteen, -1, 12},
                                           CopyCase{"thirty_three_wide", &thirty_three, 101, 7},
                                           CopyCase{"thirty_three_sixteen_on_right", &thirty_three, 624, 7},
                                           CopyCase{"thirty_three_seventeen_on_left", &thirty_three, -16, 7},
                                           CopyCase{"thirty_three_fifteen_on_left", &thirty_three, -18, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// The turned path keeps the centre at (x + 1.5, y + 1) and samples each
// screen pixel's centre; the pictures below follow from that by hand.
struct TurnCase {
    const char* name;
    float angle, zoom;
    int x, y;
    bool keyed;
    int origin_x, origin_y;  // top-left of the expected rows
    std::vector<std::string> rows;
};

class TurnRule : public Kit, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(TurnRule, MapsEachPixelBackIntoThePicture) {
    const TurnCase& c = GetParam();
    GRRLIB_DrawImg(c.x, c.y, 3, 2, (c.keyed ? ab_d_f : abcdef).words.data(), c.angle, c.zoom);
    expect_frame(place(c.origin_x, c.origin_y, c.rows, picture_words));
}

constexpr float pi = std::numbers::pi_v<float>;

INSTANTIATE_TEST_SUITE_P(
    Kit, TurnRule,
    ::testing::Values(
        TurnCase{"zoom_2_doubles_every_pixel",
                 0.0f,
                 2.0f,
                 10,
                 20,
                 false,
                 8,
                 19,
                 {"AABBCC", "AABBCC", "DDEEFF", "DDEEFF"}},
        TurnCase{"zoom_2_over_top_left",
                 0.0f,
                 2.0f,
                 1,
                 0,
                 false,
                 -1,
                 -1,
                 {"AABBCC", "AABBCC", "DDEEFF", "DDEEFF"}},
        TurnCase{"quarter_turn_clockwise", pi / 2, 1.0f, 10, 20, false, 11, 19, {"DA", "EB", "FC"}},
        TurnCase{
            "quarter_turn_anticlockwise", -pi / 2, 1.0f, 10, 20, false, 10, 20, {"CF", "BE", "AD"}},
        TurnCase{"half_turn", pi, 1.0f, 10, 20, false, 10, 20, {"FED", "CBA"}},
        TurnCase{"half_turn_skips_the_key", pi, 1.0f, 10, 20, true, 10, 20, {"F.D", ".BA"}},
        TurnCase{"half_turn_over_left_edge", pi, 1.0f, -1, 0, false, -1, 0, {"FED", "CBA"}},
        TurnCase{"full_turn_is_the_copy", 2 * pi, 1.0f, 10, 20, false, 10, 20, {"ABC", "DEF"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Far-off places and extreme zooms: whatever lands on the screen must be a
// word of the picture, and nothing may be read or written out of bounds.
TEST_F(Kit, ExtremePicturesStayInsideThePictureAndTheFrame) {
    struct Call {
        int x, y;
        float angle, zoom;
    };
    const Call calls[] = {
        {INT_MAX, INT_MAX, 0.0f, 1.0f}, {INT_MIN, INT_MIN, 0.0f, 1.0f},
        {INT_MAX, INT_MAX, 0.0f, 2.0f}, {INT_MIN, INT_MIN, 1.0f, 3.0f},
        {320, 240, 0.3f, 1000.0f},      {320, 240, 0.0f, 1e-9f},
        {320, 240, 0.0f, 1e9f},         {-1000000, 240, 1.0f, 5000.0f},
        {300, 200, 0.7f, 1e-3f},        {-3, 478, -2.5f, 0.5f},
    };
    for (const Call& c : calls)
        GRRLIB_DrawImg(c.x, c.y, 3, 2, abcdef.words.data(), c.angle, c.zoom);
    for (std::size_t i = 0; i < frame.size(); ++i)
        ASSERT_TRUE(frame[i] == untouched || (frame[i] >= 0x1001 && frame[i] <= 0x1006))
            << "word " << i << " is 0x" << std::hex << frame[i];
}

TEST_F(Kit, TextFarOffTheScreenDrawsNothing) {
    GRRLIB_Print(INT_MIN, 10, 9, 2, "\x01\x02\x01", wide_font.words.data(), fg, bg);
    GRRLIB_Print(INT_MAX - 5, 10, 9, 2, "\x01\x02", wide_font.words.data(), fg, bg);
    GRRLIB_Print(10, INT_MIN, 9, 2, "\x01", wide_font.words.data(), fg, bg);
    GRRLIB_Print(10, INT_MAX, 9, 2, "\x01", wide_font.words.data(), fg, bg);
    expect_frame({});
}

// ------------------------------------------------ calls that draw nothing

struct NothingCase {
    const char* name;
    void (*draw)();
};

class DrawsNothing : public Kit, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(DrawsNothing, LeavesTheFrameAlone) {
    GetParam().draw();
    expect_frame({});
}

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Kit, DrawsNothing,
    ::testing::Values(
        NothingCase{"zoom_0",
                    [] { GRRLIB_DrawImg(10, 10, 3, 2, abcdef.words.data(), 0.0f, 0.0f); }},
        NothingCase{"negative_zoom",
                    [] { GRRLIB_DrawImg(10, 10, 3, 2, abcdef.words.data(), 0.0f, -1.0f); }},
        NothingCase{"zoom_nan",
                    [] { GRRLIB_DrawImg(10, 10, 3, 2, abcdef.words.data(), 0.0f, nan_f); }},
        NothingCase{"zoom_infinite",
                    [] { GRRLIB_DrawImg(10, 10, 3, 2, abcdef.words.data(), 0.0f, inf_f); }},
        NothingCase{"angle_nan",
                    [] { GRRLIB_DrawImg(10, 10, 3, 2, abcdef.words.data(), nan_f, 1.0f); }},
        NothingCase{"angle_infinite",
                    [] { GRRLIB_DrawImg(10, 10, 3, 2, abcdef.words.data(), -inf_f, 2.0f); }},
        NothingCase{"picture_width_0",
                    [] { GRRLIB_DrawImg(10, 10, 0, 2, abcdef.words.data(), 0.0f, 1.0f); }},
        NothingCase{"turned_picture_height_0",
                    [] { GRRLIB_DrawImg(10, 10, 3, 0, abcdef.words.data(), 1.0f, 1.0f); }},
        NothingCase{"empty_text",
                    [] { GRRLIB_Print(10, 10, 3, 2, "", narrow_font.words.data(), fg, bg); }},
        NothingCase{"cell_width_0",
                    [] { GRRLIB_Print(10, 10, 0, 2, "\x01", narrow_font.words.data(), fg, bg); }},
        NothingCase{"cell_height_0",
                    [] { GRRLIB_Print(10, 10, 3, 0, "\x01", narrow_font.words.data(), fg, bg); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------ the words around the frame

// The frame is the middle of a larger block here, with guard rows above and
// below it, so that a write one row past either end lands on a word the
// test can read rather than on whatever the heap keeps there. Every call
// below reaches exactly one pixel over an edge; only the screen's pixels
// may change (writes outside 0..639, 0..479 are dropped).
struct EdgeCase {
    const char* name;
    void (*draw)();
    std::vector<std::pair<int, int>> on_screen;
};

// ctest names the case by its name, not by its bytes.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class FrameEdge : public ::testing::TestWithParam<EdgeCase> {
protected:
    static constexpr int guard_rows = 2;
    void SetUp() override {
        block.assign(std::size_t(screen_w) * (screen_h + 2 * guard_rows), untouched);
        GRRLIB_buffer = block.data() + std::size_t(guard_rows) * screen_w;
        GRRLIB_FillScreen(untouched);
    }
    void TearDown() override { GRRLIB_buffer = nullptr; }
    std::vector<u16> block;
};

TEST_P(FrameEdge, WritesNothingPastTheFrame) {
    const EdgeCase& c = GetParam();
    c.draw();
    std::vector<u16> want(block.size(), untouched);
    for (auto [x, y] : c.on_screen) want[std::size_t(y + guard_rows) * screen_w + x] = ink;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const int row = int(i / screen_w) - guard_rows, column = int(i % screen_w);
        ASSERT_EQ(block[i], want[i]) << "word at row " << row << ", column " << column
                                     << (row < 0 || row >= screen_h ? ", outside the frame" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kit, FrameEdge,
    ::testing::Values(
        EdgeCase{"column_479_to_480", [] { GRRLIB_Line(5, 479, 5, 480, ink); }, {{5, 479}}},
        EdgeCase{"column_480_to_479", [] { GRRLIB_Line(5, 480, 5, 479, ink); }, {{5, 479}}},
        EdgeCase{"column_0_to_minus_1", [] { GRRLIB_Line(6, 0, 6, -1, ink); }, {{6, 0}}},
        EdgeCase{"last_column_479_to_480", [] { GRRLIB_Line(639, 480, 639, 479, ink); }, {{639, 479}}},
        EdgeCase{"row_639_to_640", [] { GRRLIB_Line(639, 479, 640, 479, ink); }, {{639, 479}}},
        EdgeCase{"row_0_to_minus_1", [] { GRRLIB_Line(-1, 0, 0, 0, ink); }, {{0, 0}}},
        EdgeCase{"slant_off_the_bottom", [] { GRRLIB_Line(638, 478, 640, 480, ink); },
                 {{638, 478}, {639, 479}}},
        EdgeCase{"pixel_below", [] { GRRLIB_PutPixel(0, 480, ink); }, {}},
        EdgeCase{"pixel_right", [] { GRRLIB_PutPixel(640, 479, ink); }, {}},
        EdgeCase{"filled_rectangle_479_to_480", [] { GRRLIB_DrawRectangle(3, 479, 1, 0, ink, 1); },
                 {{3, 479}}},
        EdgeCase{"outline_479_to_480", [] { GRRLIB_DrawRectangle(3, 479, 1, 0, ink, 0); }, {{3, 479}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Before the game has set the frame there is nowhere to draw: every call
// is dropped. Nor does the kit hold on to a frame it drew into before, or
// make one of its own; given the frame again, it draws as ever.
// The kit's tests run twice where the processor has 32-byte stores, once as
// they come and once with TARV_KIT_PORTABLE=1: each run must draw the way
// it was asked to, or one of the two ways goes untested.
TEST(KitStores, EachRunDrawsTheWayItWasAskedTo) {
    const char* portable = std::getenv("TARV_KIT_PORTABLE");
    if (portable && std::string(portable) == "1") {
        EXPECT_FALSE(kit_wide_stores_in_use());
        return;
    }
#if defined(__x86_64__)
    EXPECT_EQ(kit_wide_stores_in_use(), __builtin_cpu_supports("avx2") != 0);
#else
    EXPECT_FALSE(kit_wide_stores_in_use());
#endif
}

TEST(KitWithoutFrame, DrawingIsDropped) {
    std::vector<u16> earlier(std::size_t(screen_w) * screen_h, untouched);
    GRRLIB_buffer = nullptr;
    GRRLIB_FillScreen(ink);  // drawing at once from here on, as in Kit::SetUp
    GRRLIB_buffer = earlier.data();
    GRRLIB_PutPixel(7, 7, ink);
    GRRLIB_buffer = nullptr;
    GRRLIB_PutPixel(1, 1, ink);
    GRRLIB_FillScreen(ink);
    GRRLIB_Line(0, 0, 5, 3, ink);
    GRRLIB_DrawRectangle(0, 0, 3, 3, ink, 1);
    GRRLIB_Print(0, 0, 3, 2, "\x01", narrow_font.words.data(), fg, bg);
    GRRLIB_DrawImg(0, 0, 3, 2, abcdef.words.data(), 0.0f, 1.0f);
    GRRLIB_DrawImg(0, 0, 3, 2, abcdef.words.data(), 1.0f, 1.5f);
    EXPECT_EQ(GRRLIB_buffer, nullptr);
    int changed = 0;
    for (std::size_t i = 0; i < earlier.size(); ++i) changed += earlier[i] != untouched;
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(earlier[7 * screen_w + 7], ink);

    GRRLIB_buffer = earlier.data();
    GRRLIB_PutPixel(1, 1, ink);
    EXPECT_EQ(earlier[1 * screen_w + 1], ink);
    GRRLIB_buffer = nullptr;
}

// ---------------------------------------------------------- presentation

// Records what the kit asks of the console.
struct Calls {
    std::vector<std::string> names;
    std::vector<const u16*> frames;
};

class RecordingBackend : public console::core::Backend {
public:
    explicit RecordingBackend(Calls& calls) : calls_(calls) {}
    void video_init() override { calls_.names.push_back("video_init"); }
    void display_open() override { calls_.names.push_back("display_open"); }
    void display_attach(const u16* frame) override {
        calls_.names.push_back("display_attach");
        calls_.frames.push_back(frame);
    }
    void present(const u16* frame) override {
        calls_.names.push_back("present");
        calls_.frames.push_back(frame);
    }
    void wait_vsync() override { calls_.names.push_back("wait_vsync"); }
    void poll_input() override { calls_.names.push_back("poll_input"); }
    void shutdown(int) override { calls_.names.push_back("shutdown"); }

private:
    Calls& calls_;
};

class Presentation : public Kit {
protected:
    void SetUp() override {
        Kit::SetUp();
        std::string error;
        ASSERT_TRUE(console::core::power_on(std::make_unique<RecordingBackend>(calls), {}, error)) << error;
    }
    void TearDown() override {
        std::string error;
        console::core::power_on(nullptr, {}, error);
        Kit::TearDown();
    }
    Calls calls;
};

TEST_F(Presentation, InitVideoOpensTheDisplayThenWaitsOneBlank) {
    GRRLIB_InitVideo();
    EXPECT_EQ(calls.names, (std::vector<std::string>{"display_open", "wait_vsync"}));
}

TEST_F(Presentation, StartAttachesTheGamesFrame) {
    GRRLIB_Start();
    EXPECT_EQ(calls.names, std::vector<std::string>{"display_attach"});
    EXPECT_EQ(calls.frames, std::vector<const u16*>{frame.data()});
}

TEST_F(Presentation, RenderHandsTheFrameOverWithoutWaiting) {
    GRRLIB_Render();
    GRRLIB_PutPixel(3, 3, ink);
    GRRLIB_Render();
    EXPECT_EQ(calls.names, (std::vector<std::string>{"present", "present"}));
    EXPECT_EQ(calls.frames, (std::vector<const u16*>{frame.data(), frame.data()}));
    EXPECT_EQ(frame[3 * screen_w + 3], ink);
}

// -------------------------------------------------------- drawing on demand

// A console that says, pass by pass, what it will do with the picture.
class PictureBackend : public console::core::Backend {
public:
    Picture answer = Picture::OnRequest;
    void video_init() override {}
    void display_open() override {}
    void display_attach(const u16*) override {}
    void present(const u16*) override {}
    Picture picture(s64) override { return answer; }
    void wait_vsync() override {}
    void poll_input() override {}
    void shutdown(int) override {}
};

class OnDemand : public Kit {
protected:
    void SetUp() override {
        Kit::SetUp();
        power_on(false);
    }
    void TearDown() override {
        std::string error;
        console::core::power_on(nullptr, {}, error);
        Kit::TearDown();
    }
    void power_on(bool every_pass) {
        auto b = std::make_unique<PictureBackend>();
        backend = b.get();
        std::string error;
        ASSERT_TRUE(console::core::power_on(std::move(b), {60, "", every_pass}, error)) << error;
        GRRLIB_Start();
    }
    // A pass begins as the game's do: the scan, then the fill.
    void begin(console::core::Backend::Picture answer, u16 fill = ink) {
        backend->answer = answer;
        WPAD_ScanPads();
        GRRLIB_FillScreen(fill);
    }
    bool untouched_frame() const {
        for (u16 w : frame)
            if (w != untouched) return false;
        return true;
    }
    PictureBackend* backend = nullptr;
};

TEST_F(OnDemand, APassIsDrawnWhenItsPictureIsAskedFor) {
    begin(console::core::Backend::Picture::OnRequest);
    GRRLIB_PutPixel(3, 3, fg);
    GRRLIB_Line(0, 5, 4, 5, bg);
    EXPECT_TRUE(untouched_frame()) << "drawn before anything looked";
    console::core::paint_frame();
    std::vector<u16> want(frame.size(), ink);
    want[3 * screen_w + 3] = fg;
    for (int x = 0; x <= 4; ++x) want[5 * screen_w + x] = bg;
    EXPECT_EQ(frame, want);
}

TEST_F(OnDemand, APaintedConsoleFindsThePictureDrawnAtTheBlank) {
    begin(console::core::Backend::Picture::Painted);
    GRRLIB_PutPixel(3, 3, fg);
    VIDEO_WaitVSync();
    EXPECT_EQ(frame[0], ink);
    EXPECT_EQ(frame[3 * screen_w + 3], fg);
}

TEST_F(OnDemand, AnUnseenPassIsNeverDrawn) {
    begin(console::core::Backend::Picture::Unseen);
    GRRLIB_PutPixel(3, 3, fg);
    GRRLIB_Print(0, 0, 3, 2, "\x01", narrow_font.words.data(), fg, bg);
    GRRLIB_DrawImg(0, 0, 3, 2, abcdef.words.data(), 0.0f, 1.0f);
    VIDEO_WaitVSync();
    EXPECT_TRUE(untouched_frame());
}

TEST_F(OnDemand, UnseenPassesHideEveryPassWhateverTheConsoleSays) {
    {
        console::core::UnseenPasses hidden;
        begin(console::core::Backend::Picture::Painted);
        GRRLIB_PutPixel(3, 3, fg);
        VIDEO_WaitVSync();
        EXPECT_TRUE(untouched_frame());
    }
    begin(console::core::Backend::Picture::Painted);
    VIDEO_WaitVSync();
    EXPECT_EQ(frame[3 * screen_w + 3], ink);
}

// The frame holds the last picture painted; pictures skipped in between
// leave it so, and the same picture asked for again is neither drawn nor
// given a new generation, while any other is.
TEST_F(OnDemand, TheGenerationFollowsThePicturePaintedNotTheOnesSkipped) {
    const auto draw_a = [] { GRRLIB_PutPixel(1, 1, fg); };
    const auto draw_b = [] { GRRLIB_PutPixel(1, 1, bg); };
    begin(console::core::Backend::Picture::OnRequest);
    draw_a();
    const u64 first = console::core::paint_frame();
    EXPECT_EQ(console::core::paint_frame(), first);

    begin(console::core::Backend::Picture::Unseen);
    draw_b();
    begin(console::core::Backend::Picture::OnRequest);
    draw_a();
    frame[100] = untouched;  // would show if the picture were drawn again
    EXPECT_EQ(console::core::paint_frame(), first);
    EXPECT_EQ(frame[100], untouched);

    begin(console::core::Backend::Picture::OnRequest);
    draw_b();
    const u64 second = console::core::paint_frame();
    EXPECT_NE(second, first);
    EXPECT_EQ(frame[1 * screen_w + 1], bg);
    EXPECT_EQ(frame[100], ink);
}

// Two pictures that differ in any one argument of any one call are told
// apart; the same calls again are not.
struct Variant {
    const char* name;
    void (*draw)(bool other);
};

class GenerationRule : public OnDemand, public ::testing::WithParamInterface<Variant> {};

TEST_P(GenerationRule, ChangesWithEveryArgument) {
    const Variant& v = GetParam();
    begin(console::core::Backend::Picture::OnRequest);
    v.draw(false);
    const u64 before = console::core::paint_frame();
    const std::vector<u16> first = frame;
    begin(console::core::Backend::Picture::OnRequest);
    v.draw(false);
    EXPECT_EQ(console::core::paint_frame(), before);
    begin(console::core::Backend::Picture::OnRequest);
    v.draw(true);
    EXPECT_NE(console::core::paint_frame(), before);
    EXPECT_NE(frame, first) << "the fixture's two pictures should differ";
}

u16 other_image[6] = {0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006};

INSTANTIATE_TEST_SUITE_P(
    Kit, GenerationRule,
    ::testing::Values(
        Variant{"fill", [](bool o) { GRRLIB_FillScreen(o ? fg : bg); }},
        Variant{"pixel_x", [](bool o) { GRRLIB_PutPixel(o ? 2 : 1, 1, fg); }},
        Variant{"pixel_colour", [](bool o) { GRRLIB_PutPixel(1, 1, o ? bg : fg); }},
        Variant{"line_end", [](bool o) { GRRLIB_Line(0, 0, 9, o ? 4 : 3, fg); }},
        Variant{"rectangle_filled", [](bool o) { GRRLIB_DrawRectangle(2, 2, 5, 5, fg, o ? 1 : 0); }},
        Variant{"rectangle_width", [](bool o) { GRRLIB_DrawRectangle(2, 2, 5, o ? 6 : 5, fg, 1); }},
        Variant{"text_byte", [](bool o) { GRRLIB_Print(0, 0, 3, 2, o ? "\x02" : "\x01", narrow_font.words.data(), fg, bg); }},
        Variant{"text_length", [](bool o) { GRRLIB_Print(0, 0, 3, 2, o ? "\x01\x01" : "\x01", narrow_font.words.data(), fg, bg); }},
        Variant{"text_colour", [](bool o) { GRRLIB_Print(0, 0, 3, 2, "\x01", narrow_font.words.data(), fg, o ? ink : bg); }},
        Variant{"font", [](bool o) { GRRLIB_Print(0, 0, 3, 2, "\x01", (o ? wide_font : narrow_font).words.data(), fg, bg); }},
        Variant{"picture", [](bool o) { GRRLIB_DrawImg(0, 0, 3, 2, o ? other_image : abcdef.words.data(), 0.0f, 1.0f); }},
        Variant{"picture_angle", [](bool o) { GRRLIB_DrawImg(9, 9, 3, 2, abcdef.words.data(), o ? 1.0f : 0.0f, 1.0f); }},
        Variant{"call_order", [](bool o) {
            GRRLIB_PutPixel(1, 1, o ? bg : fg);
            GRRLIB_PutPixel(1, 1, o ? fg : bg);
        }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnDemand, TextIsTakenWhenPrintedNotWhenDrawn) {
    char text[] = "\x01";
    begin(console::core::Backend::Picture::OnRequest);
    GRRLIB_Print(20, 30, 3, 2, text, narrow_font.words.data(), fg, bg);
    text[0] = '\x02';
    console::core::paint_frame();
    EXPECT_EQ(frame[30 * screen_w + 20], fg);  // cell 0 starts with ink, cell 1 with paper
    EXPECT_EQ(frame[30 * screen_w + 21], bg);
}

// More calls than the list holds: what is kept is drawn and the rest goes
// on at once, the picture the same as ever; the next pass keeps again.
TEST_F(OnDemand, APictureOfManyCallsComesOutWhole) {
    std::vector<u16> want(frame.size(), ink);
    begin(console::core::Backend::Picture::OnRequest);
    for (int i = 0; i < 20000; ++i) {
        const int x = i % screen_w, y = i / screen_w;
        GRRLIB_PutPixel(x, y, u16(i));
        want[std::size_t(y) * screen_w + x] = u16(i);
    }
    std::string long_text(70000, '\x01');
    GRRLIB_Print(0, 100, 3, 2, long_text.c_str(), narrow_font.words.data(), fg, bg);
    for (int x = 0; x < screen_w; ++x)
        for (int y = 100; y < 102; ++y)
            want[std::size_t(y) * screen_w + x] = narrow_font.drawn[y - 100][x % 3] == 'F' ? fg : bg;
    const u64 first = console::core::paint_frame();
    EXPECT_EQ(frame, want);

    begin(console::core::Backend::Picture::OnRequest);
    GRRLIB_PutPixel(0, 0, fg);
    frame.assign(frame.size(), untouched);
    EXPECT_TRUE(untouched_frame()) << "the pass after a long one is kept again";
    EXPECT_NE(console::core::paint_frame(), first);
    EXPECT_EQ(frame[0], fg);
    EXPECT_EQ(frame[1], ink);
}

// Until a fill begins a picture, the frame is the game's own (the black it
// clears before the first pass): calls draw into it at once.
TEST_F(OnDemand, CallsBeforeTheFirstFillAreDrawnAtOnce) {
    GRRLIB_PutPixel(3, 3, fg);
    EXPECT_EQ(frame[3 * screen_w + 3], fg);
    const u64 first = console::core::paint_frame();
    EXPECT_NE(console::core::paint_frame(), first) << "a frame drawn at once may have changed at any call";
}

TEST_F(OnDemand, TheReferenceRunDrawsEveryCallAtOnce) {
    power_on(true);
    begin(console::core::Backend::Picture::Unseen);
    GRRLIB_PutPixel(3, 3, fg);
    EXPECT_EQ(frame[0], ink);
    EXPECT_EQ(frame[3 * screen_w + 3], fg);
}

TEST_F(OnDemand, AskingForASkippedPictureStopsTheProgram) {
    begin(console::core::Backend::Picture::Unseen);
    EXPECT_DEATH(console::core::paint_frame(), "the picture of pass 0 was asked for after it was skipped");
}

}  // namespace
