// The headless backend in-process: which scan a script line reaches, and
// which frame a pass's picture holds.
#include "headless/headless.h"
#include "console/frame.h"

#include "core/power.h"
#include "console/video.h"
#include "console/wpad.h"
#include "core/wpad.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using tarv_test::TempDir;

// Each test calls start() once and then drives passes by hand. The console draws from frame by
// address, so the vector is filled in place and never resized. backend is a borrowed pointer;
// power_on takes the ownership.
class Headless : public ::testing::Test {
protected:
    void start(console::core::Options opts) {
        opts.headless = true;
        opts.passes = 1'000'000;  // never reached: ending the run would end the test
        console::core::StartFailure failure;
        auto b = console::headless::make_headless_backend(opts, failure);
        ASSERT_TRUE(b) << failure.message;
        // Taken before the move below, which leaves b null.
        backend = b.get();
        std::string error;
        ASSERT_TRUE(console::core::power_on(std::move(b), {opts.video_hz, ""}, error)) << error;
        backend->display_attach(frame.data());
    }

    // One pass as the game makes it: scan, draw, wait.
    void pass(u16 colour) {
        // The scan comes first because it opens the pass: the wait then belongs to that pass, and
        // a wait with no scan before it counts for none.
        WPAD_ScanPads();
        std::fill(frame.begin(), frame.end(), colour);
        VIDEO_WaitVSync();
    }

    TempDir dir;
    // Round brackets give kFramePixels zeroed words; braces would ask for a list holding that one
    // number.
    std::vector<u16> frame = std::vector<u16>(console::kFramePixels);
    console::core::Backend* backend = nullptr;
};

TEST_F(Headless, ScriptLinesHoldFromTheirPassAndTheLastOfAPassWins) {
    const std::string script = dir.file("s.txt");
    tarv_test::write_text(script,
                          "2 1 A\n"
                          "3 1 -\n"
                          "4 2 DOWN\n"
                          "6 2 UP\n"
                          "6 2 disconnect\n"
                          "7 2 connect\n");
    console::core::Options opts;
    opts.input_path = script;
    start(opts);

    struct Expect {
        u32 held1, down1;
        s32 probe2;
        u32 held2;
    };
    // The index in the table is the pass. Remote 1 is channel 0 and remote 2 is channel 1. Pass 5
    // has no script line, so DOWN from pass 4 stays held, while pass 6 has two lines and only the
    // later one shows.
    const Expect expected[] = {
        {0, 0, WPAD_ERR_NO_CONTROLLER, 0},                        // 0: remote 2 starts absent
        {0, 0, WPAD_ERR_NO_CONTROLLER, 0},                        // 1
        {WPAD_BUTTON_A, WPAD_BUTTON_A, WPAD_ERR_NO_CONTROLLER, 0},  // 2
        {0, 0, WPAD_ERR_NO_CONTROLLER, 0},                        // 3
        {0, 0, WPAD_ERR_NONE, WPAD_BUTTON_DOWN},                  // 4: a button line connects
        {0, 0, WPAD_ERR_NONE, WPAD_BUTTON_DOWN},                  // 5: still held
        {0, 0, WPAD_ERR_NO_CONTROLLER, 0},                        // 6: the disconnect wins
        {0, 0, WPAD_ERR_NONE, 0},                                 // 7
    };
    for (size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(k);
        pass(0);
        u32 type;
        EXPECT_EQ(WPAD_ButtonsHeld(0), expected[k].held1);
        EXPECT_EQ(WPAD_ButtonsDown(0), expected[k].down1);
        EXPECT_EQ(WPAD_Probe(1, &type), expected[k].probe2);
        EXPECT_EQ(WPAD_ButtonsHeld(1), expected[k].held2);
    }
    u32 type;
    EXPECT_EQ(WPAD_Probe(0, &type), WPAD_ERR_NONE);  // remote 1 was on throughout
}

TEST_F(Headless, PictureOfAPassIsTheFrameAtItsWait) {
    console::core::Options opts;
    // A range with both ends in it: passes 1 and 2 get pictures, their neighbours 0 and 3 get
    // none.
    opts.frames = {{1, 2}};
    // Neither folder exists yet, so the pictures can only appear if the backend makes both.
    opts.frames_dir = (dir.path() / "made" / "here").string();
    start(opts);

    // Were this wait counted as pass 0, the picture of pass 1 would be the black frame and not the
    // red one.
    VIDEO_WaitVSync();  // a start-up wait: no pass, no picture
    pass(0x0000);
    pass(0xF800);
    // A second wait in the same pass writes nothing new.
    std::fill(frame.begin(), frame.end(), 0xFFFF);
    // The frame is white by now. If this wait wrote again, picture 1 would turn white; if it
    // counted as a pass, picture 2 would be white.
    VIDEO_WaitVSync();
    pass(0x2104);
    pass(0x1111);

    const auto made = dir.path() / "made" / "here";
    EXPECT_FALSE(std::filesystem::exists(made / tarv_test::frame_name(0)));
    EXPECT_FALSE(std::filesystem::exists(made / tarv_test::frame_name(3)));
    struct Case {
        int pass;
        tarv_test::Rgb colour;
    };
    // Red comes from 0xF800 and the near-grey from 0x2104, the colours of the second and third
    // call of pass().
    for (Case c : {Case{1, {255, 0, 0}}, Case{2, {33, 32, 33}}}) {
        tarv_test::Picture pic = tarv_test::read_png((made / tarv_test::frame_name(c.pass)).string());
        ASSERT_EQ(pic.width, 640);
        ASSERT_EQ(pic.height, 480);
        EXPECT_EQ(pic.at(0, 0), c.colour);
        EXPECT_EQ(pic.at(639, 479), c.colour);
    }
}

TEST(Widening, ReplicatesTheTopBits) {
    struct Case {
        u16 word;
        tarv_test::Rgb rgb;
    };
    // Five bits widen as v<<3 | v>>2 and six bits as v<<2 | v>>4, so zero stays 0 and full stays
    // 255. For 0x049F, green is 36, which gives 144 | 2 = 146.
    for (Case c : {Case{0x0000, {0, 0, 0}}, Case{0xFFFF, {255, 255, 255}},
                   Case{0x2104, {33, 32, 33}}, Case{0x1111, {16, 32, 140}},
                   Case{0x049F, {0, 146, 255}}, Case{0xF984, {255, 48, 33}}}) {
        SCOPED_TRACE(c.word);
        console::Rgb8 w = console::widen_rgb565(c.word);
        EXPECT_EQ((tarv_test::Rgb{w.r, w.g, w.b}), c.rgb);
    }
}

}  // namespace
