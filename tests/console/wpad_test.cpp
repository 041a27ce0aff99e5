// The Wii Remote latch: what WPAD_ScanPads makes of the reports a backend queues.
#include "core/video.h"
#include "console/wpad.h"
#include "core/wpad.h"
#include "fake_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Queue = std::function<void()>;

class Latch : public ::testing::Test {
protected:
    void SetUp() override {
        backend = &tarv_test::power_on_fake(60);
        WPAD_Init();
    }

    // One scan, with whatever `reports` queues arriving before it.
    void scan(const Queue& reports = {}) {
        backend->on_poll = reports;
        WPAD_ScanPads();
    }

    tarv_test::FakeBackend* backend = nullptr;
};

TEST_F(Latch, PressCountsAsNewAtOneScanOnly) {
    scan([] { console::core::wpad_report(0, WPAD_BUTTON_A); });
    EXPECT_EQ(WPAD_ButtonsHeld(0), WPAD_BUTTON_A);
    EXPECT_EQ(WPAD_ButtonsDown(0), WPAD_BUTTON_A);
    // Asking again in the same pass reads the same sample.
    EXPECT_EQ(WPAD_ButtonsDown(0), WPAD_BUTTON_A);

    scan();
    EXPECT_EQ(WPAD_ButtonsHeld(0), WPAD_BUTTON_A);
    EXPECT_EQ(WPAD_ButtonsDown(0), 0u);

    scan([] { console::core::wpad_report(0, WPAD_BUTTON_A | WPAD_BUTTON_DOWN); });
    EXPECT_EQ(WPAD_ButtonsHeld(0), WPAD_BUTTON_A | WPAD_BUTTON_DOWN);
    EXPECT_EQ(WPAD_ButtonsDown(0), WPAD_BUTTON_DOWN);

    scan([] { console::core::wpad_report(0, 0); });
    EXPECT_EQ(WPAD_ButtonsHeld(0), 0u);
    EXPECT_EQ(WPAD_ButtonsDown(0), 0u);
}

TEST_F(Latch, PressAndReleaseBetweenTwoScansIsSeenOnce) {
    scan([] { console::core::wpad_connect(0); });
    scan([] {
        console::core::wpad_report(0, WPAD_BUTTON_PLUS);
        console::core::wpad_report(0, 0);
    });
    EXPECT_EQ(WPAD_ButtonsDown(0), WPAD_BUTTON_PLUS);
    EXPECT_EQ(WPAD_ButtonsHeld(0), WPAD_BUTTON_PLUS);

    scan();
    EXPECT_EQ(WPAD_ButtonsHeld(0), 0u);
    EXPECT_EQ(WPAD_ButtonsDown(0), 0u);

    scan();
    EXPECT_EQ(WPAD_ButtonsDown(0), 0u);
}

TEST_F(Latch, EachButtonTakesItsFirstChange) {
    scan([] { console::core::wpad_report(0, WPAD_BUTTON_B); });
    // B is released then pressed again, A pressed then released: the first
    // change of each is what the scan latches.
    scan([] {
        console::core::wpad_report(0, WPAD_BUTTON_A);
        console::core::wpad_report(0, WPAD_BUTTON_B);
    });
    EXPECT_EQ(WPAD_ButtonsHeld(0), WPAD_BUTTON_A);
    EXPECT_EQ(WPAD_ButtonsDown(0), WPAD_BUTTON_A);

    // The remote now holds B: the next scans catch up with it.
    scan();
    EXPECT_EQ(WPAD_ButtonsHeld(0), WPAD_BUTTON_B);
    EXPECT_EQ(WPAD_ButtonsDown(0), WPAD_BUTTON_B);
}

TEST_F(Latch, OnlyCoreButtonBitsAreKept) {
    scan([] { console::core::wpad_report(0, 0xFFFFFFFFu); });
    EXPECT_EQ(WPAD_ButtonsHeld(0), 0x1F9Fu);
}

TEST_F(Latch, ChannelsOutOfRangeOrWithoutRemoteReadZero) {
    scan([] {
        console::core::wpad_report(0, WPAD_BUTTON_A);
        console::core::wpad_report(4, WPAD_BUTTON_A);
    });
    u32 type = 99;
    struct Case {
        s32 chan;
        s32 probe;
    };
    for (Case c : {Case{1, WPAD_ERR_NO_CONTROLLER}, Case{3, WPAD_ERR_NO_CONTROLLER},
                   Case{4, WPAD_ERR_BAD_CHANNEL}, Case{-1, WPAD_ERR_BAD_CHANNEL}}) {
        SCOPED_TRACE(c.chan);
        EXPECT_EQ(WPAD_ButtonsHeld(c.chan), 0u);
        EXPECT_EQ(WPAD_ButtonsDown(c.chan), 0u);
        EXPECT_EQ(WPAD_Probe(c.chan, &type), c.probe);
    }
    EXPECT_EQ(WPAD_Probe(0, &type), WPAD_ERR_NONE);
    EXPECT_EQ(type, 0u);
}

TEST_F(Latch, ReportConnectsAndItsPressCounts) {
    scan();
    u32 type;
    EXPECT_EQ(WPAD_Probe(1, &type), WPAD_ERR_NO_CONTROLLER);
    scan([] { console::core::wpad_report(1, WPAD_BUTTON_UP); });
    EXPECT_EQ(WPAD_Probe(1, &type), WPAD_ERR_NONE);
    EXPECT_EQ(WPAD_ButtonsDown(1), WPAD_BUTTON_UP);
}

TEST_F(Latch, DisconnectDropsHeldButtonsAndReconnectPressesAnew) {
    scan([] { console::core::wpad_report(1, WPAD_BUTTON_DOWN); });
    scan([] { console::core::wpad_disconnect(1); });
    u32 type;
    EXPECT_EQ(WPAD_Probe(1, &type), WPAD_ERR_NO_CONTROLLER);
    EXPECT_EQ(WPAD_ButtonsHeld(1), 0u);
    scan();
    EXPECT_EQ(WPAD_ButtonsHeld(1), 0u);  // a gone remote repeats nothing
    // Unplugged and plugged back between two scans, still holding: the hold
    // is new to the game.
    scan([] { console::core::wpad_report(1, WPAD_BUTTON_DOWN); });
    scan([] {
        console::core::wpad_disconnect(1);
        console::core::wpad_report(1, WPAD_BUTTON_DOWN);
    });
    EXPECT_EQ(WPAD_ButtonsDown(1), WPAD_BUTTON_DOWN);
}

// Scans until the remote on channel 0 drops, and returns how many scans that
// took after the last change of its buttons.
int scans_until_idle_drop(int limit) {
    for (int n = 1; n <= limit; ++n) {
        WPAD_ScanPads();
        u32 type;
        if (WPAD_Probe(0, &type) != WPAD_ERR_NONE) return n;
    }
    return -1;
}

TEST_F(Latch, IdleRemoteDropsAfterExactlyTheTimeout) {
    struct Case {
        int hz;
        u32 seconds;
        int scans;  // scans after the last change at which it drops
    };
    for (Case c : {Case{60, 60, 3600}, Case{50, 60, 3000}, Case{60, 1, 60}}) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, " << c.seconds << " s");
        backend = &tarv_test::power_on_fake(c.hz);
        WPAD_SetIdleTimeout(c.seconds);
        scan([] { console::core::wpad_report(0, WPAD_BUTTON_A); });
        backend->on_poll = nullptr;
        EXPECT_EQ(scans_until_idle_drop(c.scans + 10), c.scans);
        EXPECT_EQ(WPAD_ButtonsHeld(0), 0u);
    }
}

TEST_F(Latch, ChangingButtonsKeepsARemoteAwakeAndAPressWakesIt) {
    WPAD_SetIdleTimeout(1);
    scan([] { console::core::wpad_report(0, WPAD_BUTTON_A); });
    for (int i = 0; i < 59; ++i) scan();
    scan([] { console::core::wpad_report(0, 0); });  // 60 scans later: a change, just in time
    u32 type;
    EXPECT_EQ(WPAD_Probe(0, &type), WPAD_ERR_NONE);
    for (int i = 0; i < 60; ++i) scan();
    EXPECT_EQ(WPAD_Probe(0, &type), WPAD_ERR_NO_CONTROLLER);
    scan([] { console::core::wpad_report(0, WPAD_BUTTON_B); });
    EXPECT_EQ(WPAD_Probe(0, &type), WPAD_ERR_NONE);
    EXPECT_EQ(WPAD_ButtonsDown(0), WPAD_BUTTON_B);
}

// A remote switched off for idleness that comes back with a report of
// nothing held is active from that scan on: its coming back is a change,
// though its buttons are the same as before.
TEST_F(Latch, AReportThatReconnectsAnIdleRemoteCountsAsActivity) {
    WPAD_SetIdleTimeout(1);
    scan([] { console::core::wpad_report(0, 0); });
    u32 type;
    for (int i = 0; i < 60; ++i) scan();
    ASSERT_EQ(WPAD_Probe(0, &type), WPAD_ERR_NO_CONTROLLER);
    scan([] { console::core::wpad_report(0, 0); });
    EXPECT_EQ(WPAD_Probe(0, &type), WPAD_ERR_NONE);
    for (int i = 0; i < 59; ++i) scan();
    EXPECT_EQ(WPAD_Probe(0, &type), WPAD_ERR_NONE) << "a second of the video clock is not up yet";
    scan();
    EXPECT_EQ(WPAD_Probe(0, &type), WPAD_ERR_NO_CONTROLLER);
}

TEST_F(Latch, PassIndexCountsScans) {
    EXPECT_EQ(console::core::pass_index(), -1);
    scan();
    EXPECT_EQ(console::core::pass_index(), 0);
    scan();
    EXPECT_EQ(console::core::pass_index(), 1);
}

}  // namespace

namespace {

// The front hints at remote 2's keys in the passes where the game looked for
// it and found none, and only then.
TEST_F(Latch, AMissedProbeIsKnownByItsPass) {
    using console::core::pass_index;
    using console::core::wpad_missed_probe;
    EXPECT_EQ(wpad_missed_probe(1), -1);
    scan();
    u32 type = 0;
    EXPECT_EQ(WPAD_Probe(1, &type), WPAD_ERR_NO_CONTROLLER);
    EXPECT_EQ(wpad_missed_probe(1), pass_index());
    const s64 missed = pass_index();
    scan([] { console::core::wpad_connect(1); });
    EXPECT_EQ(WPAD_Probe(1, &type), WPAD_ERR_NONE);
    EXPECT_EQ(wpad_missed_probe(1), missed) << "a probe that finds the remote is no miss";
    EXPECT_EQ(WPAD_Probe(7, &type), WPAD_ERR_BAD_CHANNEL);
    EXPECT_EQ(wpad_missed_probe(0), -1) << "remote 1 was never looked for";
    EXPECT_EQ(wpad_missed_probe(7), -1);
}

}  // namespace
