// Where the frame lands in the window: 4:3, letterboxed, and the shown part of
// the frame (x 12.85 to 627.15, y 9.06 to 470.94) spread over the picture.
#include "front/view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace console::front {
namespace {

struct PictureCase {
    int out_w, out_h;
    Rect want;
};

// Whole scaling: each frame pixel k x k output pixels, k the largest at
// which the shown part (614.3 x 461.88) fits; too small a window fills.
TEST(WholeRects, FramePixelsAreWholeSquares) {
    const struct {
        int out_w, out_h, k;
    } cases[] = {
        {1920, 1080, 2},  // 1080 / 461.88 = 2.34: not the 2.25 that fill takes
        {2560, 1440, 3},
        {1280, 1024, 2},
        {640, 480, 1},
        {1229, 924, 2},   // 2 x the shown part, just
        {1228, 924, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.out_w) + "x" + std::to_string(c.out_h));
        Rect pic{};
        FRect frame{};
        ASSERT_TRUE(whole_rects(c.out_w, c.out_h, pic, frame));
        EXPECT_EQ(frame.w, 640.0 * c.k);
        EXPECT_EQ(frame.h, 480.0 * c.k);
        EXPECT_EQ(frame.x, static_cast<int>(frame.x)) << "on whole pixels";
        EXPECT_EQ(frame.y, static_cast<int>(frame.y));
        // The shown part is inside the output, centred.
        EXPECT_GE(pic.x, 0);
        EXPECT_GE(pic.y, 0);
        EXPECT_LE(pic.x + pic.w, c.out_w);
        EXPECT_LE(pic.y + pic.h, c.out_h);
        EXPECT_LE(std::abs((pic.x + pic.w / 2) - c.out_w / 2), 1);
        EXPECT_LE(std::abs((pic.y + pic.h / 2) - c.out_h / 2), 1);
    }
    Rect pic{};
    FRect frame{};
    EXPECT_FALSE(whole_rects(600, 400, pic, frame));
}

TEST(PictureRect, IsTheLargestCentred4By3Rectangle) {
    const PictureCase cases[] = {
        {640, 480, {0, 0, 640, 480}},         // exact fit, no bands
        {1280, 960, {0, 0, 1280, 960}},
        {800, 480, {80, 0, 640, 480}},        // wide window: bands left and right
        {1920, 1080, {240, 0, 1440, 1080}},
        {640, 600, {0, 60, 640, 480}},        // tall window: bands above and below
        {400, 1000, {0, 350, 400, 300}},
    };
    for (const auto& c : cases) {
        const Rect r = picture_rect(c.out_w, c.out_h);
        EXPECT_EQ(r.x, c.want.x) << c.out_w << "x" << c.out_h;
        EXPECT_EQ(r.y, c.want.y) << c.out_w << "x" << c.out_h;
        EXPECT_EQ(r.w, c.want.w) << c.out_w << "x" << c.out_h;
        EXPECT_EQ(r.h, c.want.h) << c.out_w << "x" << c.out_h;
    }
}

TEST(FrameRect, SpreadsTheShownPartOfTheFrameOverThePicture) {
    const Rect pictures[] = {{0, 0, 640, 480}, {80, 0, 640, 480}, {240, 0, 1440, 1080}, {0, 350, 400, 300}};
    for (const Rect& pic : pictures) {
        const FRect at = frame_rect(pic);
        const double sx = at.w / 640.0, sy = at.h / 480.0;
        EXPECT_NEAR(at.x + 12.85 * sx, pic.x, 1e-9);
        EXPECT_NEAR(at.x + 627.15 * sx, pic.x + pic.w, 1e-9);
        EXPECT_NEAR(at.y + 9.06 * sy, pic.y, 1e-9);
        EXPECT_NEAR(at.y + 470.94 * sy, pic.y + pic.h, 1e-9);
    }
}

TEST(FrameRect, ShowsNoFramePixelTwiceAsWideAsAnotherAtWholeScales) {
    // At 640 x 480 each frame pixel is a little over one window pixel wide,
    // so nearest scaling drops no frame pixel of the shown part.
    const FRect at = frame_rect(picture_rect(640, 480));
    EXPECT_GT(at.w / 640.0, 1.0);
    EXPECT_LT(at.w / 640.0, 1.1);
    EXPECT_GT(at.h / 480.0, 1.0);
    EXPECT_LT(at.h / 480.0, 1.1);
}

TEST(DefaultScale, IsTheLargestWholeMultipleThatFitsWithRoomForTheWindowFrame) {
    struct Case {
        int w, h, want;
    };
    const Case cases[] = {
        {1920, 1040, 2},  // a 1080p desktop less its panel: 1280 x 960
        {2560, 1400, 2},
        {3840, 2120, 4},
        {1280, 1024, 1},  // 1280 x 960 would touch both edges
        {1366, 728, 1},
        {800, 600, 1},
        {320, 200, 1},    // never below 1, even on a tiny desktop
    };
    for (const Case& c : cases) {
        const int s = default_scale(c.w, c.h);
        EXPECT_EQ(s, c.want) << c.w << "x" << c.h;
        if (c.w >= 640 && c.h >= 480) {
            EXPECT_LE(640 * s, c.w);
            EXPECT_LE(480 * s, c.h);
        }
    }
}

}  // namespace
}  // namespace console::front
