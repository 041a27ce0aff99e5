// The ten score digits: 17 x 24 grey-scale words each, one white numeral on
// black, anti-aliased with a handful of greys.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "num/eight.h"
#include "num/five.h"
#include "num/four.h"
#include "num/nine.h"
#include "num/one.h"
#include "num/seven.h"
#include "num/six.h"
#include "num/three.h"
#include "num/two.h"
#include "num/zero.h"
#include "pixels.h"

namespace {

using namespace assets_test;

// Holds one picture under its name, with the array reduced to a pointer. words keeps the element
// count, which img alone can no longer tell.
struct Digit {
    const char* name;
    int width;
    int high;
    const u16* img;
    std::size_t words;
};

// DIGIT(two) yields "two", two_width, two_high, two_img and its word count. sizeof has to see the
// array itself here; taken on Digit::img it would give the size of a pointer.
#define DIGIT(n) {#n, n##_width, n##_high, n##_img, sizeof(n##_img) / sizeof(n##_img[0])}
// The index equals the numeral, which the test of the one relies on when it takes digits[1].
const Digit digits[] = {DIGIT(zero), DIGIT(one), DIGIT(two),   DIGIT(three), DIGIT(four),
                        DIGIT(five), DIGIT(six), DIGIT(seven), DIGIT(eight), DIGIT(nine)};
#undef DIGIT

constexpr int W = 17;
constexpr int H = 24;

// Indexes row by row with W, not d.width, and checks no bounds: x 3, y 2 reads word 2 * 17 + 3 =
// 37.
u16 at(const Digit& d, int x, int y) { return d.img[y * W + x]; }

// Both y0 and y1 are included, and even the faintest grey counts as ink.
bool column_has_ink(const Digit& d, int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
        if (at(d, x, y) != black) return true;
    return false;
}

bool row_has_ink(const Digit& d, int y) {
    for (int x = 0; x < W; ++x)
        if (at(d, x, y) != black) return true;
    return false;
}

TEST(Digits, Size) {
    for (const Digit& d : digits) {
        EXPECT_EQ(d.width, 17) << d.name;
        EXPECT_EQ(d.high, 24) << d.name;
        EXPECT_EQ(d.words, 408u) << d.name;
    }
}

TEST(Digits, GreyWordsWithBlackAndWhiteCommonest) {
    for (const Digit& d : digits) {
        std::map<u16, int> count;
        for (int i = 0; i < W * H; ++i) {
            // ASSERT leaves the test at the first bad word, so the counts below are made of greys
            // alone.
            ASSERT_TRUE(is_grey(d.img[i])) << d.name << " word " << i;
            ASSERT_NE(d.img[i], key_colour) << d.name;
            ++count[d.img[i]];
        }
        // 8 to 14 greys between black and white shade the edges.
        const int greys = static_cast<int>(count.size()) - count.count(black) - count.count(white);
        EXPECT_GE(greys, 8) << d.name;
        EXPECT_LE(greys, 14) << d.name;
        // Black field, white figure: those two outnumber every grey.
        ASSERT_TRUE(count.count(black) && count.count(white)) << d.name;
        EXPECT_GT(count[black], count[white]) << d.name;
        for (const auto& [word, n] : count)
            if (word != black && word != white) {
                EXPECT_GT(count[white], n) << d.name;
            }
    }
}

TEST(Digits, FillTheHeightAndMostOfTheWidth) {
    for (const Digit& d : digits) {
        EXPECT_TRUE(row_has_ink(d, 0)) << d.name;
        EXPECT_TRUE(row_has_ink(d, H - 1)) << d.name;
        if (std::string(d.name) == "one") continue;
        // A blank picture leaves these starting values untouched: its width would come out as -1 -
        // 17 + 1 = -17 and fail the lower bound.
        int first = W, last = -1;
        for (int x = 0; x < W; ++x) {
            if (column_has_ink(d, x, 0, H - 1)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        EXPECT_GE(last - first + 1, 14) << d.name;
        EXPECT_LE(last - first + 1, 17) << d.name;
    }
}

TEST(Digits, OneHasAFlagAndANinePixelBase) {
    const Digit& one = digits[1];
    // Bottom row: a single white run 9 pixels long.
    int first = -1, last = -1, inked = 0;
    for (int x = 0; x < W; ++x) {
        if (at(one, x, H - 1) == black) continue;
        if (first < 0) first = x;
        last = x;
        ++inked;
    }
    EXPECT_EQ(last - first + 1, 9);
    // Span and count together rule out a gap: nine inked pixels with one hole would span 10.
    EXPECT_EQ(inked, 9);
    // The flag reaches out to the left of the stem near the top.
    int stem_left = W, flag_left = W;
    // Going right to left, the last assignment wins, so each variable ends at its leftmost inked
    // column.
    for (int x = W - 1; x >= 0; --x) {
        if (at(one, x, H / 2) != black) stem_left = x;
        if (column_has_ink(one, x, 0, 7)) flag_left = x;
    }
    // The flag must start at least three columns before the stem: with the stem at 7, a flag at 4
    // passes and one at 5 fails.
    EXPECT_LT(flag_left + 2, stem_left);
}

TEST(Digits, TenDifferentPictures) {
    for (int i = 0; i < 10; ++i)
        for (int j = i + 1; j < 10; ++j)
            EXPECT_FALSE(std::equal(digits[i].img, digits[i].img + W * H, digits[j].img))
                << digits[i].name << " and " << digits[j].name;
}

}  // namespace
