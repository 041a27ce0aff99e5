// What the mixer makes of the voice registers: loops, sides, interpolation.
#include "song_harness.h"

#include <gtest/gtest.h>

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

}  // namespace
