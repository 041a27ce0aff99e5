// The recorder: a session driven through the latch as a backend drives it is
// recorded, and the recording, played into a console switched on afresh the
// way the headless one plays a script, must give every scan the same sample
// (connected, held, newly pressed) on both remotes.
#include "script/reader.h"
#include "core/script_feed.h"
#include "core/video.h"
#include "core/power.h"
#include "core/recorder.h"
#include "console/wpad.h"
#include "core/wpad.h"
#include "fake_backend.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a backend queues for one remote before one scan.
struct Item {
    enum Kind { Report, Connect, Disconnect } kind;
    int chan;
    u32 buttons = 0;
};
using Session = std::map<s64, std::vector<Item>>;  // by pass

struct Sample {
    bool connected;
    u32 held, down;
    bool operator==(const Sample&) const = default;
};
using Samples = std::vector<std::array<Sample, 2>>;

std::array<Sample, 2> sample() {
    std::array<Sample, 2> s{};
    for (int chan = 0; chan < 2; ++chan)
        s[chan] = {WPAD_Probe(chan, nullptr) == WPAD_ERR_NONE, WPAD_ButtonsHeld(chan), WPAD_ButtonsDown(chan)};
    return s;
}

void queue(const Item& item) {
    switch (item.kind) {
    case Item::Report: console::core::wpad_report(item.chan, item.buttons); break;
    case Item::Connect: console::core::wpad_connect(item.chan); break;
    case Item::Disconnect: console::core::wpad_disconnect(item.chan); break;
    }
}

void power_off() {
    std::string error;
    console::core::power_on(nullptr, {}, error);  // ends the recording
}

// Runs the session live for `passes` scans while recording; returns the samples.
Samples run_live(const Session& session, s64 passes, int hz, const std::string& record) {
    tarv_test::FakeBackend& backend = tarv_test::power_on_fake(hz);
    std::string error;
    EXPECT_TRUE(console::core::start_recording(record, error)) << error;
    WPAD_SetIdleTimeout(60);
    // The window connects remote 1 when the video starts: before the first scan.
    console::core::wpad_connect(0);
    backend.on_poll = [&] {
        if (auto it = session.find(console::core::pass_index()); it != session.end())
            for (const Item& item : it->second) queue(item);
    };
    Samples out;
    for (s64 p = 0; p < passes; ++p) {
        WPAD_ScanPads();
        out.push_back(sample());
    }
    power_off();
    return out;
}

Samples replay(const std::string& record, s64 passes, int hz) {
    console::core::StartFailure failure;
    console::core::ScriptFeed player;
    EXPECT_TRUE(player.open(record, failure)) << failure.message;
    tarv_test::FakeBackend& backend = tarv_test::power_on_fake(hz);
    WPAD_SetIdleTimeout(60);
    backend.on_poll = [&] { player.feed(console::core::pass_index()); };
    Samples out;
    for (s64 p = 0; p < passes; ++p) {
        WPAD_ScanPads();
        out.push_back(sample());
    }
    power_off();
    return out;
}

// The script lines of a recording, comments dropped.
std::string lines_of(const std::string& path) {
    std::string out;
    for (const std::string& line : tarv_test::read_lines(path))
        if (!line.starts_with("#")) out += line + "\n";
    return out;
}

void expect_same(const Samples& live, const Samples& replayed) {
    ASSERT_EQ(live.size(), replayed.size());
    for (size_t p = 0; p < live.size(); ++p) {
        for (int chan = 0; chan < 2; ++chan) {
            const Sample &a = live[p][chan], &b = replayed[p][chan];
            ASSERT_EQ(a, b) << "pass " << p << ", remote " << chan + 1 << ": live " << a.connected << " "
                            << a.held << " " << a.down << ", replay " << b.connected << " " << b.held
                            << " " << b.down;
        }
    }
}

constexpr u32 A = WPAD_BUTTON_A, B = WPAD_BUTTON_B, UP = WPAD_BUTTON_UP, DOWN = WPAD_BUTTON_DOWN;

TEST(Recorder, WritesWhatTheLatchTookAndReplaysItScanForScan) {
    struct Case {
        const char* name;
        Session session;
        s64 passes;
        int hz;
        std::string lines;  // worked out by hand from the latch's rules
    };
    const s64 idle60 = 60 * 60, idle50 = 60 * 50;
    const Case cases[] = {
        {"a tap between two scans: held at one, let go at the next",
         {{5, {{Item::Report, 0, A}, {Item::Report, 0, 0}}}}, 10, 60, "5 1 A\n6 1 -\n"},
        {"a held button let go and pressed again between two scans",
         {{3, {{Item::Report, 0, DOWN}}}, {6, {{Item::Report, 0, 0}, {Item::Report, 0, DOWN}}},
          {9, {{Item::Report, 0, 0}}}},
         12, 60, "3 1 DOWN\n6 1 -\n7 1 DOWN\n9 1 -\n"},
        {"two buttons, one tapped while the other is held",
         {{2, {{Item::Report, 0, UP}}}, {4, {{Item::Report, 0, UP | A}, {Item::Report, 0, UP}}},
          {8, {{Item::Report, 0, 0}}}},
         10, 60, "2 1 UP\n4 1 UP+A\n5 1 UP\n8 1 -\n"},
        {"remote 2: its first key connects it; pulled out; plugged in with nothing held",
         {{10, {{Item::Report, 1, UP}, {Item::Report, 1, 0}}}, {20, {{Item::Disconnect, 1}}},
          {30, {{Item::Connect, 1}}}},
         40, 60, "10 2 UP\n11 2 -\n20 2 disconnect\n30 2 connect\n"},
        // A tap at pass 1 is the last activity of remote 1: the latch drops it
        // a minute later, at pass 1 + 3600. Its replay line "2 1 -" counts as
        // activity at pass 2, so the drop must be written.
        {"the idle drop after a tap, at 60 Hz", {{1, {{Item::Report, 0, A}, {Item::Report, 0, 0}}}},
         idle60 + 10, 60, "1 1 A\n2 1 -\n3601 1 disconnect\n"},
        {"the idle drop after a tap, at 50 Hz, and a press that brings the remote back",
         {{1, {{Item::Report, 0, A}, {Item::Report, 0, 0}}}, {idle50 + 20, {{Item::Report, 0, B}}}},
         idle50 + 30, 50, "1 1 A\n2 1 -\n3001 1 disconnect\n3020 1 B\n"},
        // A press held through the minute: the last change is at pass 4, as
        // in the replay, which drops it by itself at the same scan.
        {"the idle drop of a held button, which a replay meets by itself",
         {{4, {{Item::Report, 0, DOWN}}}}, idle60 + 10, 60, "4 1 DOWN\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tarv_test::TempDir dir;
        const std::string record = dir.file("r.txt");
        const Samples live = run_live(c.session, c.passes, c.hz, record);
        EXPECT_EQ(lines_of(record), c.lines);
        expect_same(live, replay(record, c.passes, c.hz));
    }
}

TEST(Recorder, RandomSessionsReplayScanForScan) {
    // Bursts of reports, connections and disconnections on both remotes,
    // with quiet stretches longer than the idle timeout between them.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        Session session;
        s64 pass = 0;
        const s64 passes = 20000;
        while (pass < passes) {
            const s64 burst = pass + 1 + rng() % 400;
            for (; pass < burst && pass < passes; ++pass) {
                const int items = rng() % 4 == 0 ? 1 + rng() % 4 : 0;
                // A remote switched off and on again within one scan has no
                // script of its own (one line per remote and pass): not here.
                bool off[2] = {false, false};
                for (int i = 0; i < items; ++i) {
                    const int chan = rng() % 2;
                    const unsigned kind = rng() % 20;
                    if (off[chan]) continue;
                    if (kind == 0) off[chan] = true;
                    if (kind == 0) session[pass].push_back({Item::Disconnect, chan});
                    else if (kind == 1) session[pass].push_back({Item::Connect, chan});
                    else session[pass].push_back({Item::Report, chan, u32(rng()) & (A | B | UP | DOWN)});
                }
            }
            if (rng() % 3 == 0) pass += 3500 + rng() % 300;  // around the idle minute
        }
        tarv_test::TempDir dir;
        const std::string record = dir.file("r.txt");
        const Samples live = run_live(session, passes, 60, record);
        expect_same(live, replay(record, passes, 60));
    }
}

TEST(Recorder, StartsWithTheVersionAndRateAndEndsWhereTheRunStopped) {
    tarv_test::TempDir dir;
    const std::string record = dir.file("r.txt");
    run_live({}, 7, 50, record);
    const std::vector<std::string> lines = tarv_test::read_lines(record);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "# tarv " TARV_VERSION " recording, video 50");
    // Seven scans taken (passes 0 to 6), and nothing after: the run stopped
    // in pass 6, after its scan.
    EXPECT_EQ(lines[1], "# end: stopped at the vertical blank of pass 6");
}

TEST(Recorder, AFileThatCannotBeWrittenIsRefusedAtStart) {
    tarv_test::power_on_fake(60);
    std::string error;
    EXPECT_FALSE(console::core::start_recording("/nonexistent-folder/r.txt", error));
    EXPECT_EQ(error, "--record: cannot write '/nonexistent-folder/r.txt': No such file or directory");
    power_off();
}

}  // namespace
