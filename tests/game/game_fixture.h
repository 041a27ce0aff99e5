// In-process harness for the game's screens: a console backend that takes
// its buttons from the test and keeps the frame it was last asked to show,
// a fixture that puts the game back to power-on, and checks on the frame.
#pragma once

#include "game.h"

#include "core/backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game_test {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

class GameBackend : public console::core::Backend {
public:
    // What the remotes report at the next scan.
    u32 remote1 = 0;
    bool remote2_present = false;
    u32 remote2 = 0;

    std::vector<u16> shown;  // the frame of the last present
    int presents = 0;
    int vsyncs = 0;

    void video_init() override {}
    void display_open() override {}
    void display_attach(const u16*) override {}
    void present(const u16* frame) override;
    void wait_vsync() override { ++vsyncs; }
    void poll_input() override;
    void shutdown(int) override {}

private:
    bool remote2_was_present = false;
};

// The draws of the game's generator, worked out from its formula, so that a
// test knows what the next random value will be.
struct Draws {
    u64 state = 1;
    s32 next();
    // The generator state after the first n draws of a run.
    static u64 after(int n);
};

class GameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // One pass of the screen that game_mode names, with remote 1 holding
    // exactly these buttons at its scan (0: none, so a press in one pass is
    // a release in the next).
    void pass(u32 buttons = 0);
    void passes(int n, u32 buttons = 0);

    // A match in progress with the ball parked: it neither moves nor meets
    // a wall, a bar or the edge of the field.
    void park_match(s32 players);

    // The sound events logged so far ("mod-set ...", "mod-start ...",
    // "mod-stop ..."), without their pass numbers.
    std::vector<std::string> sound_events();

    // The frame as the last pass drew it.
    u16 px(int x, int y) const { return frame[y * kWidth + x]; }

    GameBackend* backend = nullptr;
    std::vector<u16> frame;
    MatchRecord m{};
    std::string events_path;
};

// The frame's text cells at (x, y) are exactly what the game's font gives
// for text in fg on bg.
::testing::AssertionResult HasText(const u16* frame, int x, int y, const std::string& text,
                                   u16 fg, u16 bg);

// The frame holds the picture (w x h words) with its top-left at (x, y),
// rows first_row to last_row of the picture.
::testing::AssertionResult HasPicture(const u16* frame, int x, int y, int w, int h,
                                      const u16* picture, int first_row = 0, int last_row = -1);

// Number of pixels of this colour in the rectangle x0..x1, y0..y1 (inclusive).
int CountColour(const u16* frame, int x0, int y0, int x1, int y1, u16 colour);

// Every pixel of the rectangle has this colour.
::testing::AssertionResult AllColour(const u16* frame, int x0, int y0, int x1, int y1,
                                     u16 colour);

}  // namespace game_test
