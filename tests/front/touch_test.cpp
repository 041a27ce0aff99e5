// The on-screen remotes: which D-pad directions a finger presses, and what
// fingers sliding, holding and tapping send to the latch.
#include "front/touch.h"

#include "console/wpad.h"
#include "core/wpad.h"
#include "report_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace console::front {
namespace {

using tarv_test::Log;
using tarv_test::ReportLog;

constexpr u32 kUp = WPAD_BUTTON_UP, kDown = WPAD_BUTTON_DOWN, kLeft = WPAD_BUTTON_LEFT, kRight = WPAD_BUTTON_RIGHT;

TEST(Touch, TheDpadPressesTheNearestOfEightDirections) {
    constexpr double kDeg = 3.14159265358979323846 / 180;
    // A finger at `degrees` counterclockwise from Right (screen y grows down).
    auto at = [&](double degrees, double r = 1) { return dpad_buttons(r * std::cos(degrees * kDeg), -r * std::sin(degrees * kDeg)); };
    struct Case {
        double degrees;
        u32 want;
    };
    const Case cases[] = {
        {0, kRight},       {22.4, kRight},         {22.6, kRight | kUp}, {45, kRight | kUp}, {67.4, kRight | kUp},
        {67.6, kUp},       {90, kUp},              {135, kUp | kLeft},   {180, kLeft},       {202.6, kLeft | kDown},
        {270, kDown},      {315, kDown | kRight},  {337.4, kDown | kRight}, {337.6, kRight},   {-90, kDown},
    };
    for (const Case& c : cases) EXPECT_EQ(at(c.degrees), c.want) << c.degrees << " degrees";
    // The middle quarter of the radius presses nothing; beyond the pad the
    // direction holds, as a thumb that slid off still means it.
    EXPECT_EQ(at(90, 0.24), 0u);
    EXPECT_EQ(at(90, 0.26), kUp);
    EXPECT_EQ(at(0, 3), kRight);
    EXPECT_EQ(dpad_buttons(0, 0), 0u);
    EXPECT_EQ(dpad_buttons(std::numeric_limits<double>::quiet_NaN(), 1), 0u);
    EXPECT_EQ(dpad_buttons(std::numeric_limits<double>::infinity(), 0), 0u);
}

TEST(Touch, FingersSlideHoldAndAddUpPerRemote) {
    struct Step {
        enum { Finger, Lift, LiftAll } what;
        int id = 0;
        int chan = 0;
        u32 buttons = 0;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        Log want;
    };
    const Case cases[] = {
        {"a thumb slides from Up over Up-Right to Right",
         {{Step::Finger, 1, 0, kUp}, {Step::Finger, 1, 0, kUp | kRight}, {Step::Finger, 1, 0, kRight}, {Step::Lift, 1}},
         {"report 0 0800", "report 0 0A00", "report 0 0200", "report 0 0000"}},
        {"Left held while another finger taps A",
         {{Step::Finger, 1, 0, kLeft}, {Step::Finger, 2, 0, WPAD_BUTTON_A}, {Step::Lift, 2}, {Step::Lift, 1}},
         {"report 0 0100", "report 0 0108", "report 0 0100", "report 0 0000"}},
        {"two fingers on one button: it stays down until both lift",
         {{Step::Finger, 1, 0, WPAD_BUTTON_B}, {Step::Finger, 2, 0, WPAD_BUTTON_B}, {Step::Lift, 1}, {Step::Lift, 2}},
         {"report 0 0004", "report 0 0000"}},
        {"the second remote's fingers are remote 2's",
         {{Step::Finger, 1, 0, kDown}, {Step::Finger, 2, 1, kUp}, {Step::LiftAll}},
         {"report 0 0400", "report 1 0800", "report 0 0000", "report 1 0000"}},
        {"a finger stays on the remote it went down on",
         {{Step::Finger, 1, 0, WPAD_BUTTON_A}, {Step::Finger, 1, 1, WPAD_BUTTON_B}, {Step::Lift, 1}},
         {"report 0 0008", "report 0 0000"}},
        {"a finger in the D-pad's middle presses nothing",
         {{Step::Finger, 1, 0, 0}, {Step::Finger, 1, 0, kUp}, {Step::Finger, 1, 0, 0}, {Step::Lift, 1}},
         {"report 0 0800", "report 0 0000"}},
        {"lifting an unknown finger is nothing", {{Step::Lift, 9}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReportLog sink;
        Keypad keypad(sink);
        TouchPad touch(keypad);
        for (const Step& s : c.steps) {
            if (s.what == Step::Finger) touch.finger(s.id, s.chan, s.buttons);
            else if (s.what == Step::Lift) touch.lift(s.id);
            else touch.lift_all();
        }
        EXPECT_EQ(sink.log, c.want);
    }
}

// The latch itself, fed by the on-screen remote.
struct LatchFeed final : ReportSink {
    core::Remote remotes[2];
    void report(int chan, u32 buttons) override { remotes[chan].queue.push_back({core::RemoteInput::Report, buttons}); }
    void connect(int chan) override { remotes[chan].queue.push_back({core::RemoteInput::Connect, 0}); }
    void disconnect(int chan) override { remotes[chan].queue.push_back({core::RemoteInput::Disconnect, 0}); }
};

// A tap that goes down and up between two scans is newly pressed at the
// next scan and let go at the one after; the second remote connects when
// its on-screen remote appears.
TEST(Touch, ATapShorterThanAFrameStillCounts) {
    LatchFeed feed;
    Keypad keypad(feed);
    TouchPad touch(keypad);
    keypad.start();
    touch.finger(4, 0, WPAD_BUTTON_A);
    touch.lift(4);
    core::latch(feed.remotes[0], 1, 0);
    EXPECT_EQ(feed.remotes[0].down, static_cast<u32>(WPAD_BUTTON_A));
    core::latch(feed.remotes[0], 2, 0);
    EXPECT_EQ(feed.remotes[0].held, 0u);
    EXPECT_EQ(feed.remotes[0].down, 0u);

    EXPECT_FALSE(feed.remotes[1].connected);
    keypad.touch_connect(1);
    core::latch(feed.remotes[1], 2, 0);
    EXPECT_TRUE(feed.remotes[1].connected);
    EXPECT_EQ(feed.remotes[1].held, 0u);
}

}  // namespace
}  // namespace console::front
