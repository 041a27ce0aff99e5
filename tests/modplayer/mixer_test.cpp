// What the mixer makes of the voice registers: loops, sides, interpolation.
#include "song_harness.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using modtest::ModuleBuilder;

bool all_zero(const std::vector<std::int16_t>& out, std::size_t from, std::size_t to, int side) {
    for (std::size_t i = from; i < to; ++i)
        if (out[2 * i + side] != 0) return false;
    return true;
}

bool none_zero(const std::vector<std::int16_t>& out, std::size_t from, std::size_t to, int side) {
    for (std::size_t i = from; i < to; ++i)
        if (out[2 * i + side] == 0) return false;
    return true;
}

struct LoopCase {
    const char* name;
    std::uint16_t loop_start;
    std::uint16_t loop_length;
    bool loops;
};

class Loops : public testing::TestWithParam<LoopCase> {};

TEST_P(Loops, OnlyTwoWordsOrMoreLoop) {
    // Eight points at C-2 (8,287 points a second) last 46 frames.
    ModuleBuilder b;
    modtest::SampleSpec s = modtest::flat_sample(8, 50);
    s.loop_start = GetParam().loop_start;
    s.loop_length = GetParam().loop_length;
    b.add_sample(s);
    b.set(0, 0, 0, {1, 428});
    std::vector<std::int16_t> out = modtest::render_module(b.build(), 4800);
    EXPECT_TRUE(none_zero(out, 0, 40, 0));
    if (GetParam().loops)
        EXPECT_TRUE(none_zero(out, 40, 4800, 0));
    else
        EXPECT_TRUE(all_zero(out, 60, 4800, 0));
}

INSTANTIATE_TEST_SUITE_P(Mixer, Loops,
                         testing::Values(LoopCase{"no_loop", 0, 0, false}, LoopCase{"one_word", 0, 1, false},
                                         LoopCase{"one_word_later", 2, 1, false},
                                         LoopCase{"two_words", 0, 2, true}, LoopCase{"two_words_later", 2, 2, true},
                                         LoopCase{"whole_sample", 0, 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class Sides : public testing::TestWithParam<int> {};

TEST_P(Sides, ChannelsOneAndFourLeftTwoAndThreeRight) {
    int channel = GetParam();
    ModuleBuilder b;
    b.add_sample(modtest::flat_sample(20000, 40));
    b.set(0, 0, channel, {1, 428});
    std::vector<std::int16_t> out = modtest::render_module(b.build(), 960);
    bool left = channel == 0 || channel == 3;
    EXPECT_TRUE(none_zero(out, 0, 960, left ? 0 : 1));
    EXPECT_TRUE(all_zero(out, 0, 960, left ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Mixer, Sides, testing::Values(0, 1, 2, 3));

TEST(Mixer, FullScaleOnBothVoicesOfASideFitsSixteenBits) {
    ModuleBuilder b;
    b.add_sample(modtest::flat_sample(20000, -128));
    b.set(0, 0, 0, {1, 428});
    b.set(0, 0, 3, {1, 428});
    std::vector<std::int16_t> out = modtest::render_module(b.build(), 100);
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[2 * 99], -32768);
}

TEST(Mixer, InterpolatesLinearlyBetweenPoints) {
    // Points 0, 64, 0, 64, ... at period 120 (B-3): 3,546,894.5 / 120 /
    // 48,000 = 0.6158 points a frame, so frame 1 lies 0.6158 of the way to 64.
    ModuleBuilder b;
    modtest::SampleSpec s;
    s.name = "saw";
    for (int i = 0; i < 2000; ++i) s.data.push_back(static_cast<std::int8_t>(i % 2 ? 64 : 0));
    b.add_sample(s);
    b.set(0, 0, 1, {1, 120});
    std::vector<std::int16_t> out = modtest::render_module(b.build(), 4);
    // Full volume doubles a point: 64 becomes 64 * 64 * 2 = 8192.
    double step = 3546894.5 / 120 / 48000;
    EXPECT_EQ(out[1], 0);
    EXPECT_NEAR(out[3], 8192 * step, 2);
    EXPECT_NEAR(out[5], 8192 * (1.0 - (2 * step - 1)), 2);
}


// --- the chip's side, point by point ---------------------------------------------------

// Eight points that differ in sign and size, so that any point taken in
// the place of another shows.
constexpr std::int8_t kPoints[8] = {10, -20, 30, -40, 50, -60, 70, -80};
// Period 100 with a clock of 100 x 48,000 x 4 quarter hertz plays exactly
// one point a frame; scaled, the clock gives any step exactly.
constexpr std::uint16_t kPeriod = 100;
constexpr std::uint32_t kOnePointAFrame = 100u * 48000 * 4;

struct SeamCase {
    const char* name;
    std::uint32_t clock;
    int loop_from;    // point the loop starts at; -1: no loop
    int loop_points;
    // Left output, frame by frame, at volume 64: a point p is p * 128; half
    // way from a to b is (a + b) * 64, a quarter way (3a + b) * 32.
    std::vector<int> expected;
};

// Failures name the case, not its bytes.
void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.name; }

class Seam : public testing::TestWithParam<SeamCase> {};

TEST_P(Seam, PointByPoint) {
    const SeamCase& c = GetParam();
    modplayer::Voice voices[4] = {};
    modplayer::Voice& v = voices[0];
    v.block = kPoints;
    v.block_length = 8;
    if (c.loop_from >= 0) {
        v.loop = kPoints + c.loop_from;
        v.loop_length = static_cast<std::uint32_t>(c.loop_points);
    }
    v.period = kPeriod;
    v.volume = 64;
    v.sounding = true;
    v.started = true;
    std::vector<std::int16_t> out(2 * c.expected.size());
    modplayer::mix(voices, c.clock, out.data(), static_cast<std::uint32_t>(c.expected.size()));
    std::vector<int> left;
    for (std::size_t i = 0; i < c.expected.size(); ++i) left.push_back(out[2 * i]);
    EXPECT_EQ(left, c.expected);
    EXPECT_EQ(v.sounding, c.loop_from >= 0);
}

INSTANTIATE_TEST_SUITE_P(
    Mixer, Seam,
    testing::Values(
        // Whole points: the block, then the loop's points 2 to 7 over and over.
        SeamCase{"loop_whole_steps", kOnePointAFrame, 2, 6,
                 {1280, -2560, 3840, -5120, 6400, -7680, 8960, -10240,     // block
                  3840, -5120, 6400, -7680, 8960, -10240,                  // loop
                  3840, -5120}},                                            // loop again
        // Half steps: the last point leads into the loop's first, 30, not
        // into the block's first or the loop's second.
        SeamCase{"loop_half_steps", kOnePointAFrame / 2, 2, 6,
                 {1280, -640, -2560, 640, 3840, -640, -5120, 640, 6400, -640, -7680, 640, 8960, -640, -10240,
                  -3200,                                                    // -80 to 30
                  3840, -640, -5120, 640, 6400, -640, -7680, 640, 8960, -640, -10240,
                  -3200, 3840, -640}},
        // Steps of 3/4: what is left over at the block's end carries into
        // the loop (8.25 is the loop's 0.25).
        SeamCase{"loop_three_quarter_steps", kOnePointAFrame / 4 * 3, 2, 6,
                 {1280, -1600, 640, 1600, -5120, 3520, -640, -3520, 8960, -5440,
                  -3200,                                                    // 7.5: -80 to 30
                  1600, -5120, 3520, -640, -3520, 8960, -5440,              // loop from 0.25
                  -3200, 1600}},
        // A loop over the whole sample leads from its last point to its first.
        SeamCase{"whole_sample_loop", kOnePointAFrame / 2, 0, 8,
                 {1280, -640, -2560, 640, 3840, -640, -5120, 640, 6400, -640, -7680, 640, 8960, -640, -10240,
                  -4480,                                                    // -80 to 10
                  1280, -640}},
        // A one-shot sample: its last point leads into silence, and the
        // voice stops there for good.
        SeamCase{"one_shot_half_steps", kOnePointAFrame / 2, -1, 0,
                 {1280, -640, -2560, 640, 3840, -640, -5120, 640, 6400, -640, -7680, 640, 8960, -640, -10240,
                  -5120,                                                    // -80 to 0
                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        SeamCase{"one_shot_three_quarter_steps", kOnePointAFrame / 4 * 3, -1, 0,
                 {1280, -1600, 640, 1600, -5120, 3520, -640, -3520, 8960, -5440, -5120, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mixer, AFrameAtATimeSoundsTheSameAsAllAtOnce) {
    // Block and chunk edges fall anywhere: the voice carries its place.
    modplayer::Voice once[4] = {}, split[4] = {};
    for (modplayer::Voice* v : {&once[0], &split[0]}) {
        v->block = kPoints;
        v->block_length = 8;
        v->loop = kPoints + 2;
        v->loop_length = 6;
        v->period = kPeriod;
        v->volume = 37;
        v->sounding = true;
    }
    const std::uint32_t clock = kOnePointAFrame / 7 * 5;
    const std::uint32_t frames = 3000;
    std::vector<std::int16_t> a(2 * frames), b(2 * frames);
    modplayer::mix(once, clock, a.data(), frames);
    for (std::uint32_t i = 0; i < frames; ++i) modplayer::mix(split, clock, b.data() + 2 * i, 1);
    EXPECT_EQ(a, b);
}

}  // namespace
