// The live line's figures from a session's own packets, on a link made in
// the test: both sides send an Input at each of their passes, holding what
// came; the link's delay each way, its loss and the moment its delay
// changes are the test's, and the figures must find them.
#include "online/link_gauge.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using console::online::LinkGauge;
using console::online::Nanos;

constexpr Nanos kMs = 1'000'000;
constexpr Nanos kPass = 1'000'000'000 / 60;

struct Line {
    Nanos at;
    LinkGauge::Figures figures;
};

// Ten seconds of a session: the one-way delay is `before` until `change`,
// then `after`; every `lose_every`-th packet of the other side is lost
// (0: none). This side's passes start at 0, the other's `offset` later.
std::vector<Line> play(Nanos before, Nanos after, Nanos change, int lose_every, Nanos offset) {
    LinkGauge gauge;
    auto delay = [&](Nanos sent) { return sent < change ? before : after; };
    std::multimap<Nanos, s64> to_them;              // arrival, pass count held after it
    std::multimap<Nanos, std::pair<u32, s64>> to_us;  // arrival, (seq, their ack)
    s64 ours = 0, they_hold = 0;
    u32 seq = 0;
    std::vector<Line> lines;
    Nanos next_second = 1'000'000'000;
    for (Nanos t = 0; t < 10'000'000'000; t += kMs) {
        if (t % kPass < kMs) {
            ++ours;
            gauge.sent(ours, t);
            to_them.emplace(t + delay(t), ours);
        }
        for (auto it = to_them.begin(); it != to_them.end() && it->first <= t;) {
            they_hold = std::max(they_hold, it->second);
            it = to_them.erase(it);
        }
        if ((t + kPass - offset % kPass) % kPass < kMs) {
            ++seq;
            if (lose_every == 0 || seq % lose_every != 0) to_us.emplace(t + delay(t), std::pair{seq, they_hold});
        }
        for (auto it = to_us.begin(); it != to_us.end() && it->first <= t;) {
            gauge.received(it->second.first, it->second.second, t);
            it = to_us.erase(it);
        }
        if (t >= next_second) {
            lines.push_back({t, gauge.second(t)});
            next_second += 1'000'000'000;
        }
    }
    return lines;
}

// Each second's round trip is the link's, to within the other side's pass,
// and a change of the link's delay shows in the first line a quarter second
// after it: well within a second.
TEST(LinkGauge, TheRoundTripFollowsTheLinkWithinASecond) {
    const struct {
        Nanos before, after, change, offset;
    } cases[] = {
        {20 * kMs, 80 * kMs, 3'500 * kMs, 0},
        {20 * kMs, 80 * kMs, 3'900 * kMs, 7 * kMs},
        {150 * kMs, 10 * kMs, 5'200 * kMs, 11 * kMs},
        {3 * kMs, 3 * kMs, 0, 5 * kMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before / kMs << " ms, then " << c.after / kMs << " ms from "
                                        << c.change / kMs << " ms");
        for (const Line& l : play(c.before, c.after, c.change, 0, c.offset)) {
            ASSERT_TRUE(l.figures.measured);
            // The line's quarter second: all before the change, or all after.
            Nanos want = -1;
            if (l.at < c.change + c.before) want = 2 * c.before;
            else if (l.at - LinkGauge::kRecent >= c.change + 2 * c.after) want = 2 * c.after;
            if (want < 0) continue;
            EXPECT_GE(l.figures.rtt, want) << "at " << l.at / kMs << " ms";
            EXPECT_LE(l.figures.rtt, want + kPass + kMs) << "at " << l.at / kMs << " ms";
            EXPECT_DOUBLE_EQ(l.figures.loss, 0.0);
        }
        // Within a second of the change, the line says the new round trip.
        for (const Line& l : play(c.before, c.after, c.change, 0, c.offset)) {
            if (l.at < c.change + 2 * c.after + LinkGauge::kRecent || l.at > c.change + 1'000 * kMs + 2 * c.after +
                                                                              LinkGauge::kRecent)
                continue;
            EXPECT_LE(std::llabs(l.figures.rtt - 2 * c.after), kPass + kMs) << "at " << l.at / kMs << " ms";
        }
    }
}

// The loss is the share of the other side's packets that never came; the
// jitter of a steady link is no more than the other side's pass.
TEST(LinkGauge, LossIsTheShareOfTheirPacketsThatNeverCame) {
    for (int every : {2, 10, 50}) {
        SCOPED_TRACE(every);
        const std::vector<Line> lines = play(30 * kMs, 30 * kMs, 0, every, 3 * kMs);
        ASSERT_GE(lines.size(), 9u);
        double lost = 0;
        for (size_t i = 1; i < lines.size(); ++i) {
            lost += lines[i].figures.loss;
            EXPECT_LE(lines[i].figures.jitter, kPass);
            EXPECT_GE(lines[i].figures.rtt, 60 * kMs);
        }
        EXPECT_NEAR(lost / static_cast<double>(lines.size() - 1), 1.0 / every, 0.02);
    }
}

// A side that never acknowledges: no measure, and no record that grows.
TEST(LinkGauge, NoAcknowledgementNoMeasure) {
    LinkGauge gauge;
    for (s64 p = 1; p < 100'000; ++p) gauge.sent(p, p * kPass);
    for (u32 s = 1; s < 100; ++s) gauge.received(s, 0, s * kPass);
    const LinkGauge::Figures f = gauge.second(100'000 * kPass);
    EXPECT_FALSE(f.measured);
    EXPECT_EQ(f.rtt, 0);
}

}  // namespace
