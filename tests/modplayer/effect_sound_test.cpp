// The two effect modules as heard: read from the rendered output itself.
#include "bar_bounce_mod.h"
#include "bounce_mod.h"
#include "modplayer/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using modplayer::Clock;

constexpr double kPalClock = 3546894.5;
constexpr double kNtscClock = 3579545.25;
constexpr std::size_t kFramesPerPattern = 368640;  // 7.68 s: 64 rows of 6 ticks of 960 frames
constexpr std::size_t kSampleDataOffset = 2108;

struct EffectCase {
    const char* name;
    const std::uint8_t* bytes;
    std::uint32_t sample_bytes;
    int period;
    double seconds_at_50hz;  // how long it sounds
};

const EffectCase kEffects[] = {
    {"bar_bounce", bar_bounce_mod, 5140, 160, 0.232},
    {"bounce", bounce_mod, 2526, 320, 0.228},
};

struct Rendered {
    std::vector<std::int16_t> left, right;
};

Rendered render(const std::uint8_t* bytes, std::size_t frames, Clock clock) {
    modplayer::Module m;
    modplayer::load_trusted(m, bytes);
    modplayer::Player p;
    modplayer::start(p, m, clock);
    std::vector<std::int16_t> out(2 * frames);
    // In blocks of one video frame, as the headless backend asks for it.
    for (std::size_t at = 0; at < frames; at += 800) {
        std::size_t n = std::min<std::size_t>(800, frames - at);
        modplayer::render(p, out.data() + 2 * at, static_cast<std::uint32_t>(n));
    }
    Rendered r;
    for (std::size_t i = 0; i < frames; ++i) {
        r.left.push_back(out[2 * i]);
        r.right.push_back(out[2 * i + 1]);
    }
    return r;
}

std::size_t first_nonzero(const std::vector<std::int16_t>& v, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (v[i] != 0) return i;
    return to;
}

std::size_t last_nonzero(const std::vector<std::int16_t>& v, std::size_t from, std::size_t to) {
    for (std::size_t i = to; i > from; --i)
        if (v[i - 1] != 0) return i - 1;
    return from;
}

// Upward zero crossings between from and to, at fractional positions.
template <typename T>
std::vector<double> crossings(const T* v, std::size_t from, std::size_t to) {
    std::vector<double> at;
    for (std::size_t i = from + 1; i < to; ++i)
        if (v[i - 1] < 0 && v[i] >= 0) at.push_back(double(i - 1) + double(-v[i - 1]) / double(v[i] - v[i - 1]));
    return at;
}

double rate(Clock clock, int period) {
    return (clock == Clock::pal ? kPalClock : kNtscClock) / period;
}

class EffectSound : public testing::TestWithParam<EffectCase> {};

TEST_P(EffectSound, SoundsFromFrameZeroAndAgainEvery768Seconds) {
    const EffectCase& e = GetParam();
    Rendered r = render(e.bytes, 3 * kFramesPerPattern, Clock::pal);
    // The sample's first points are 0: the first frame that is not silent is
    // the one that reaches its first non-zero point.
    const auto* points = reinterpret_cast<const std::int8_t*>(e.bytes + kSampleDataOffset);
    std::size_t k = 0;
    while (points[k] == 0) ++k;
    double expected = (k - 1) * 48000.0 / rate(Clock::pal, e.period);
    std::size_t first = first_nonzero(r.left, 0, kFramesPerPattern);
    EXPECT_NEAR(double(first), expected, 1.5);
    // Every later 7.68 s sounds exactly the same, frame for frame.
    for (int repeat = 1; repeat < 3; ++repeat)
        for (std::size_t i = 0; i < kFramesPerPattern; ++i)
            ASSERT_EQ(r.left[repeat * kFramesPerPattern + i], r.left[i]) << "repeat " << repeat << " frame " << i;
}

TEST_P(EffectSound, BothSidesCarryTheSameSound) {
    const EffectCase& e = GetParam();
    for (Clock clock : {Clock::pal, Clock::ntsc}) {
        Rendered r = render(e.bytes, kFramesPerPattern, clock);
        EXPECT_EQ(r.left, r.right);
        EXPECT_NE(first_nonzero(r.left, 0, kFramesPerPattern), kFramesPerPattern);
    }
}

TEST_P(EffectSound, DurationAndPitchAtBothClocks) {
    const EffectCase& e = GetParam();
    const auto* points = reinterpret_cast<const std::int8_t*>(e.bytes + kSampleDataOffset);
    std::size_t first_point = 0, last_point = e.sample_bytes - 1;
    while (points[first_point] == 0) ++first_point;
    while (points[last_point] == 0) --last_point;
    // Cycles per sample point, from the loud middle of the sample data.
    const std::size_t from = e.sample_bytes / 4, to = 3 * e.sample_bytes / 4;
    std::vector<double> data_crossings = crossings(points, from, to);
    double cycles_per_point = (data_crossings.size() - 1) / (data_crossings.back() - data_crossings.front());

    double hz[2];
    for (Clock clock : {Clock::pal, Clock::ntsc}) {
        const double points_per_frame = rate(clock, e.period) / 48000.0;
        Rendered r = render(e.bytes, kFramesPerPattern, clock);
        std::size_t first = first_nonzero(r.left, 0, kFramesPerPattern);
        std::size_t last = last_nonzero(r.left, 0, kFramesPerPattern);
        // It sounds while the points that are not 0 play, each blending
        // into its neighbours one point either side...
        EXPECT_NEAR(double(last - first), (last_point - first_point + 2) / points_per_frame, 2.0);
        // ...which is the whole sample, but for its few silent points at each end.
        double whole = e.sample_bytes / points_per_frame / 48000.0;
        if (clock == Clock::pal) {
            EXPECT_NEAR(whole, e.seconds_at_50hz, 0.0005);
        }
        EXPECT_LE(double(last - first) / 48000.0, whole);
        EXPECT_GE(double(last - first) / 48000.0, whole - 0.01);
        // Nothing after the sample's end until the pattern comes round.
        EXPECT_EQ(first_nonzero(r.left, last + 1, kFramesPerPattern), kFramesPerPattern);

        std::vector<double> c =
            crossings(r.left.data(), std::size_t(from / points_per_frame), std::size_t(to / points_per_frame));
        ASSERT_GT(c.size(), 10u);
        double measured = (c.size() - 1) / ((c.back() - c.front()) / 48000.0);
        double expected = cycles_per_point * rate(clock, e.period);
        EXPECT_NEAR(measured / expected, 1.0, 0.0005) << measured << " Hz against " << expected;
        hz[clock == Clock::pal ? 0 : 1] = measured;
    }
    // The two clocks differ by 0.92 %; the pitch follows exactly.
    EXPECT_NEAR(hz[1] / hz[0], kNtscClock / kPalClock, 0.0002);
}

INSTANTIATE_TEST_SUITE_P(Modules, EffectSound, testing::ValuesIn(kEffects),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
