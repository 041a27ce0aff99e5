// The title picture: 216 x 72 grey-scale words; two bars in opposite
// corners, three letters and a square ball between them, and a pure black
// band under the letters where the menus print their version line.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "img/logo.h"
#include "pixels.h"

namespace {

using namespace assets_test;

struct Rect {
    int x0, y0, x1, y1;  // inclusive
};

// With inclusive corners this is 18 by 36 pixels, the same size as bottom_bar.
constexpr Rect top_bar{0, 0, 17, 35};
constexpr Rect bottom_bar{198, 36, 215, 71};
constexpr Rect ball{81, 25, 98, 43};
constexpr Rect letters[] = {{48, 18, 71, 52}, {114, 18, 137, 52}, {147, 18, 170, 52}};
// Stops at column 197 because bottom_bar starts at 198 on these rows. The menus draw the logo at
// (212, 50) and the version text at (248, 110), so the text starts at (36, 60) in the picture,
// inside this band.
constexpr Rect text_band{0, 56, 197, 71};

u16 at(int x, int y) { return logo_img[y * logo_width + x]; }

bool inside(const Rect& r, int x, int y) {
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

// Near-white: what the white areas are made of.
bool near_white(u16 w) { return is_grey(w) && grey_level(w) >= 26; }

TEST(Logo, Size) {
    EXPECT_EQ(logo_width, 216);
    EXPECT_EQ(logo_high, 72);
    EXPECT_EQ(sizeof(logo_img) / sizeof(logo_img[0]), 15552u);
}

TEST(Logo, GreyOnlyWithSeventyEightWordsAndNoKeyColour) {
    std::set<u16> words;
    for (u16 w : logo_img) {
        ASSERT_TRUE(is_grey(w)) << std::hex << w;
        ASSERT_NE(w, key_colour);
        words.insert(w);
    }
    // The count is exact, so a picture converted again with even one shade more or fewer fails
    // here.
    EXPECT_EQ(words.size(), 78u);
}

TEST(Logo, BarsAndBallAreSolidWhiteWithBlackAround) {
    for (const Rect& r : {top_bar, bottom_bar, ball}) {
        // Reaches one pixel beyond the rectangle on each side, so a shape that is too large fails
        // as surely as one that is too small.
        for (int y = r.y0 - 1; y <= r.y1 + 1; ++y) {
            for (int x = r.x0 - 1; x <= r.x1 + 1; ++x) {
                // The frame of top_bar starts at -1, and that of bottom_bar ends at column 216 and
                // row 72; at() checks no bounds, so these must be skipped.
                if (x < 0 || y < 0 || x >= logo_width || y >= logo_high) continue;
                if (inside(r, x, y)) {
                    ASSERT_TRUE(near_white(at(x, y))) << x << "," << y;
                } else {
                    ASSERT_EQ(at(x, y), black) << x << "," << y;
                }
            }
        }
    }
}

TEST(Logo, TextBandIsPureBlack) {
    for (int y = text_band.y0; y <= text_band.y1; ++y)
        for (int x = text_band.x0; x <= text_band.x1; ++x)
            ASSERT_EQ(at(x, y), black) << x << "," << y;
}

// Pixels within the letter places pass here whatever they hold; the next test looks at those.
TEST(Logo, NothingOutsideBarsBallAndLetterPlaces) {
    for (int y = 0; y < logo_high; ++y) {
        for (int x = 0; x < logo_width; ++x) {
            bool placed = inside(top_bar, x, y) || inside(bottom_bar, x, y) || inside(ball, x, y);
            for (const Rect& r : letters) placed = placed || inside(r, x, y);
            if (!placed) {
                ASSERT_EQ(at(x, y), black) << x << "," << y;
            }
        }
    }
}

TEST(Logo, LettersFillTheirPlacesWithWhiteAndGreyEdges) {
    for (const Rect& r : letters) {
        // A place without ink keeps min_x at 216 and max_x at -1 and so fails the edge checks
        // below.
        int min_x = logo_width, max_x = -1, min_y = logo_high, max_y = -1;
        int whites = 0, greys = 0;
        for (int y = r.y0; y <= r.y1; ++y) {
            for (int x = r.x0; x <= r.x1; ++x) {
                const u16 w = at(x, y);
                if (w == black) continue;
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
                min_y = std::min(min_y, y);
                max_y = std::max(max_y, y);
                // Near-white words other than 0xFFFF count as neither, so greys holds only the
                // clearly darker edge pixels.
                if (w == white) ++whites;
                else if (!near_white(w)) ++greys;
            }
        }
        // 24 pixels wide on rows 18 to 52.
        EXPECT_EQ(min_x, r.x0);
        EXPECT_EQ(max_x, r.x1);
        EXPECT_EQ(min_y, r.y0);
        EXPECT_EQ(max_y, r.y1);
        EXPECT_GT(whites, 100) << "letter at x " << r.x0;
        EXPECT_GT(greys, 20) << "letter at x " << r.x0 << " has hard edges";
    }
}

TEST(Logo, WhiteAreasAreMostlyPureWhite) {
    int bright = 0, pure = 0;
    for (u16 w : logo_img) {
        if (!near_white(w)) continue;
        ++bright;
        if (w == white) ++pure;
    }
    // Asks for more than nine tenths without dividing: of 1000 near-white words 901 pure ones pass
    // and 900 fail. A picture with none fails too, as 0 > 0 is false.
    EXPECT_GT(pure * 10, bright * 9);
}

}  // namespace
