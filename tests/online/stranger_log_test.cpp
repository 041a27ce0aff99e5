// What is said about strangers: one line a second at most, however many
// packets come, and the count of the rest, so that nothing goes unsaid.
#include "online/stranger_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using console::online::StrangerLog;

constexpr s64 kMs = 1'000'000;

// A clock set by hand and a list that collects the lines, so the tests never sleep. Both callbacks
// hold this, so a Fixture must stay where it was built: a copy's log would still use the first
// one's clock and lines.
struct Fixture {
    s64 now = 0;
    std::vector<std::string> lines;
    StrangerLog log{[this] { return now; }, [this](const std::string& l) { lines.push_back(l); }};
};

TEST(StrangerLog, OneLineASecondWithTheCountOfTheRest) {
    struct Event {
        s64 at_ms;
        int notes;  // 0: a tick
    };
    const struct {
        const char* what;
        std::vector<Event> events;
        // In the steady flood the first packet is told and 999 wait; the first packet at 1000 ms
        // joins them, giving 1000, and leaves 999 waiting again. The last tick tells those: 1 +
        // 1000 + 1000 + 999 = 3000.
        std::vector<std::string> lines;
    } cases[] = {
        {"one packet", {{0, 1}}, {"a stranger"}},
        {"one a second", {{0, 1}, {1000, 1}, {2000, 1}}, {"a stranger", "a stranger", "a stranger"}},
        {"a burst, then a tick a second on",
         {{0, 5}, {999, 0}, {1000, 0}, {1500, 0}},
         {"a stranger", "4 more packets from strangers dropped"}},
        {"a burst, then the next packet a second on: counted in",
         {{0, 2}, {1200, 1}},
         {"a stranger", "2 more packets from strangers dropped"}},
        {"a steady flood, 1000 a second for 3 s",
         {{0, 1000}, {1000, 1000}, {2000, 1000}, {3000, 0}},
         {"a stranger", "1000 more packets from strangers dropped", "1000 more packets from strangers dropped",
          "999 more packets from strangers dropped"}},
        {"one untold", {{0, 2}, {1000, 0}}, {"a stranger", "1 more packet from strangers dropped"}},
        {"ticks with nothing untold say nothing", {{0, 1}, {5000, 0}, {9000, 0}}, {"a stranger"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        u64 noted = 0;
        for (const Event& e : c.events) {
            // The clock moves before the notes, so a whole burst shares one instant.
            f.now = e.at_ms * kMs;
            for (int i = 0; i < e.notes; ++i) f.log.note("a stranger");
            noted += static_cast<u64>(e.notes);
            if (e.notes == 0) f.log.tick();
        }
        EXPECT_EQ(f.lines, c.lines) << c.what;
        EXPECT_EQ(f.log.noted(), noted) << c.what;
    }
}

TEST(StrangerLog, AFloodOfTenSecondsIsTenLinesAndEveryPacketCounted) {
    Fixture f;
    u64 counted = 0;
    for (s64 t = 0; t < 10'000 * kMs; t += kMs / 10) {  // 10,000 packets a second
        f.now = t;
        f.log.note("a stranger at 127.0.0.1:9");
        if (t % (16 * kMs) == 0) f.log.tick();
    }
    // Tells the packets still waiting since the last line; without it the sum below would fall
    // short of noted().
    f.log.flush();
    // One line at 0 s, one at each of seconds 1 to 9, and one from the flush.
    EXPECT_LE(f.lines.size(), 11u);
    // Every packet is in a line: the first told, the rest counted.
    for (const std::string& l : f.lines) {
        // A count line starts with its number, and stoull stops at the first character after it.
        if (l == "a stranger at 127.0.0.1:9") ++counted;
        else counted += std::stoull(l);
    }
    EXPECT_EQ(counted, f.log.noted());
    EXPECT_EQ(f.log.noted(), 100'000u);
}

TEST(StrangerLog, FlushSaysWhatIsLeftAtOnce) {
    Fixture f;
    f.log.note("a");
    f.log.note("b");
    f.log.flush();
    // With nothing left untold, a second flush must add no line.
    f.log.flush();
    EXPECT_EQ(f.lines, (std::vector<std::string>{"a", "1 more packet from strangers dropped"}));
}

}  // namespace
