// The sequencer against hand-computed voice registers on tiny patterns.
#include "song_harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using modtest::Cell;
using modtest::ModuleBuilder;
using modtest::Song;

constexpr int kC2 = 428;  // note periods of finetune 0
constexpr int kE2 = 339;
constexpr int kG2 = 285;
constexpr int kD2 = 381;
constexpr int kA2 = 254;
constexpr int kC3 = 214;

// Channel 1's period at the start of each of the first n ticks.
std::vector<int> periods(Song& song, int n, int ch = 0) {
    std::vector<int> out;
    for (const auto& t : song.ticks(n)) out.push_back(t.period[ch]);
    return out;
}

std::vector<int> volumes(Song& song, int n, int ch = 0) {
    std::vector<int> out;
    for (const auto& t : song.ticks(n)) out.push_back(t.volume[ch]);
    return out;
}

// The periods channel 1 is struck at, in order, over n ticks.
std::vector<int> strikes(Song& song, int n, int ch = 0) {
    std::vector<int> out;
    for (const auto& t : song.ticks(n))
        if (t.struck[ch]) out.push_back(t.period[ch]);
    return out;
}

ModuleBuilder one_sample_module(int patterns = 1, std::size_t length = 20000) {
    ModuleBuilder b(patterns);
    b.add_sample(modtest::flat_sample(length));
    return b;
}

// --- row length --------------------------------------------------------------

struct RowLengthCase {
    const char* name;
    int effect_param;       // Fxx on row 0
    std::uint64_t row1_frame;  // where row 1 begins
};

class RowLength : public testing::TestWithParam<RowLengthCase> {};

TEST_P(RowLength, SpeedAndTempoSetWhereRowOneBegins) {
    ModuleBuilder b = one_sample_module();
    b.set(0, 0, 1, {0, 0, 0xF, GetParam().effect_param});
    b.set(0, 1, 0, {1, kC2});
    Song song(b);
    std::uint64_t struck_at = 0;
    for (const auto& t : song.ticks(200))
        if (t.struck[0]) {
            struck_at = t.frame;
            break;
        }
    EXPECT_EQ(struck_at, GetParam().row1_frame);
}

INSTANTIATE_TEST_SUITE_P(
    Timing, RowLength,
    testing::Values(
        // Speed 6 and tempo 125 to begin with: 6 ticks of 960 frames (20 ms).
        RowLengthCase{"start_values", 0x06, 6 * 960},
        RowLengthCase{"speed_3", 0x03, 3 * 960},
        RowLengthCase{"speed_1", 0x01, 960},
        RowLengthCase{"speed_31", 0x1F, 31 * 960},
        // Tempo 150: a tick is 2.5 s / 150 = 16.67 ms = 800 frames.
        RowLengthCase{"tempo_150", 0x96, 6 * 800},
        // Tempo 32: 78.125 ms = 3,750 frames.
        RowLengthCase{"tempo_32", 0x20, 6 * 3750},
        // Tempo 137: 875.9 frames a tick; six ticks are 5,255.47 frames.
        RowLengthCase{"tempo_137", 0x89, 5255}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TickTiming, FractionalTicksAddUpExactlyOverAWholePattern) {
    // Tempo 137 on every tick: after the 384 ticks of 64 rows the pattern
    // starts again exactly at 384 x 120000 / 137 = 336,350.4 frames.
    ModuleBuilder b = one_sample_module();
    b.set(0, 0, 1, {0, 0, 0xF, 0x89});
    b.set(0, 0, 0, {1, kC2});
    Song song(b);
    auto t = song.ticks(385);
    EXPECT_TRUE(t[384].struck[0]);
    EXPECT_EQ(t[384].frame, 336350u);
}

TEST(TickTiming, FiftyHertzTicksAreExactly960Frames) {
    ModuleBuilder b = one_sample_module();
    Song song(b);
    auto t = song.ticks(100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(t[i].frame, 960u * i);
}

// --- song position -----------------------------------------------------------------

TEST(SongPosition, AfterTheLastOrderPlayGoesOnAtOrderZero) {
    // Two orders; the restart byte (127) is not used.
    ModuleBuilder b = one_sample_module(2);
    b.song({0, 1});
    b.set(0, 0, 0, {1, kC2});
    b.set(1, 0, 0, {1, kE2});
    Song song(b);
    auto t = song.ticks(3 * 64 * 6 + 1);
    EXPECT_EQ(t[0].period[0], kC2);
    EXPECT_TRUE(t[64 * 6].struck[0]);
    EXPECT_EQ(t[64 * 6].period[0], kE2);
    EXPECT_TRUE(t[2 * 64 * 6].struck[0]);
    EXPECT_EQ(t[2 * 64 * 6].period[0], kC2);
    EXPECT_EQ(t[2 * 64 * 6].frame, 2u * 64 * 6 * 960);
}

TEST(SongPosition, PatternBreakGoesToTheGivenRowOfTheNextOrder) {
    ModuleBuilder b = one_sample_module(2);
    b.song({0, 1});
    b.set(0, 0, 0, {1, kC2});
    b.set(0, 1, 1, {0, 0, 0xD, 0x12});  // decimal digits: row 12
    b.set(1, 11, 0, {1, kD2});
    b.set(1, 12, 0, {1, kE2});
    Song song(b);
    EXPECT_EQ(strikes(song, 3 * 6), (std::vector<int>{kC2, kE2}));
}

TEST(SongPosition, PatternBreakPastRow63GoesToRowZero) {
    ModuleBuilder b = one_sample_module(2);
    b.song({0, 1});
    b.set(0, 0, 1, {0, 0, 0xD, 0x64});
    b.set(1, 0, 0, {1, kE2});
    Song song(b);
    EXPECT_EQ(strikes(song, 2 * 6), (std::vector<int>{kE2}));
}

TEST(SongPosition, PositionJumpGoesToRowZeroOfTheGivenOrder) {
    ModuleBuilder b = one_sample_module(3);
    b.song({0, 1, 2});
    b.set(0, 0, 3, {0, 0, 0xB, 0x02});
    b.set(1, 0, 0, {1, kD2});
    b.set(2, 0, 0, {1, kG2});
    Song song(b);
    EXPECT_EQ(strikes(song, 2 * 6), (std::vector<int>{kG2}));
}

TEST(SongPosition, PositionJumpWithBreakInALaterChannelTakesBoth) {
    ModuleBuilder b = one_sample_module(3);
    b.song({0, 1, 2});
    b.set(0, 0, 0, {0, 0, 0xB, 0x02});
    b.set(0, 0, 1, {0, 0, 0xD, 0x05});
    b.set(2, 5, 0, {1, kG2});
    Song song(b);
    EXPECT_EQ(strikes(song, 2 * 6), (std::vector<int>{kG2}));
}

TEST(SongPosition, PositionJumpPastTheSongLengthGoesToOrderZero) {
    ModuleBuilder b = one_sample_module(2);
    b.song({1, 0});
    b.set(1, 0, 0, {1, kC2});
    b.set(1, 1, 1, {0, 0, 0xB, 0x7F});
    Song song(b);
    auto t = song.ticks(2 * 6 + 1);
    EXPECT_TRUE(t[12].struck[0]);  // order 0 again, which holds pattern 1
}

TEST(SongPosition, PatternLoopRepeatsTheMarkedRows) {
    ModuleBuilder b = one_sample_module();
    b.set(0, 0, 0, {1, kC2, 0xE, 0x60});
    b.set(0, 1, 0, {1, kE2, 0xE, 0x62});
    b.set(0, 2, 0, {1, kG2});
    Song song(b);
    EXPECT_EQ(strikes(song, 7 * 6), (std::vector<int>{kC2, kE2, kC2, kE2, kC2, kE2, kG2}));
}

TEST(SongPosition, PatternDelayStretchesTheRow) {
    ModuleBuilder b = one_sample_module();
    b.set(0, 0, 0, {1, kC2, 0xE, 0xE2});  // two more row lengths
    b.set(0, 1, 0, {1, kE2});
    Song song(b);
    auto t = song.ticks(3 * 6 + 1);
    for (int i = 1; i < 18; ++i) EXPECT_FALSE(t[i].struck[0]) << i;
    EXPECT_TRUE(t[18].struck[0]);
    EXPECT_EQ(t[18].period[0], kE2);
}

TEST(SongPosition, FineSlideRepeatsOnEveryDelayedRowRepeat) {
    // The delayed row's first tick runs again on each repeat.
    ModuleBuilder c = one_sample_module();
    c.set(0, 0, 0, {1, kC2});
    c.set(0, 1, 0, {0, 0, 0xE, 0x13});  // fine slide up by 3
    c.set(0, 1, 1, {0, 0, 0xE, 0xE2});  // row 1 three times as long
    Song song(c);
    auto t = song.ticks(4 * 6);
    EXPECT_EQ(t[6].period[0], kC2 - 3);
    EXPECT_EQ(t[12].period[0], kC2 - 6);
    EXPECT_EQ(t[18].period[0], kC2 - 9);
}

// --- effects on the voice registers ----------------------------------------------------

struct RegisterCase {
    const char* name;
    int sample_volume;
    Cell row0;
    Cell row1;             // channel 1, row 1 (none when effect and period are 0)
    bool volume_not_period;
    std::vector<int> expected;  // ticks 0..11: rows 0 and 1
};

class Registers : public testing::TestWithParam<RegisterCase> {};

TEST_P(Registers, TickByTick) {
    const RegisterCase& c = GetParam();
    ModuleBuilder b;
    modtest::SampleSpec s = modtest::flat_sample(20000);
    s.volume = static_cast<std::uint8_t>(c.sample_volume);
    b.add_sample(s);
    b.set(0, 0, 0, c.row0);
    b.set(0, 1, 0, c.row1);
    Song song(b);
    std::vector<int> got = c.volume_not_period ? volumes(song, 12) : periods(song, 12);
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Effects, Registers,
    testing::Values(
        // Volume slide up by 4 from 58 stops at 64; it acts from tick 1.
        RegisterCase{"volume_slide_clamps_at_64", 58, {1, kC2, 0xA, 0x40}, {}, true,
                     {58, 62, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64}},
        // Down by 2 from 5 stops at 0.
        RegisterCase{"volume_slide_clamps_at_0", 5, {1, kC2, 0xA, 0x02}, {}, true,
                     {5, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Both nibbles set: the upward one wins.
        RegisterCase{"volume_slide_up_wins", 10, {1, kC2, 0xA, 0x13}, {}, true,
                     {10, 11, 12, 13, 14, 15, 15, 15, 15, 15, 15, 15}},
        RegisterCase{"set_volume_above_64_is_64", 20, {1, kC2, 0xC, 0x50}, {}, true,
                     {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64}},
        RegisterCase{"fine_volume_up_once_per_row", 60, {1, kC2, 0xE, 0xA3}, {0, 0, 0xE, 0xA3}, true,
                     {63, 63, 63, 63, 63, 63, 64, 64, 64, 64, 64, 64}},
        RegisterCase{"note_cut_on_tick_2", 64, {1, kC2, 0xE, 0xC2}, {}, true,
                     {64, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Tone portamento by 8 from C-2 (428) to D-2 (381): it stops there.
        RegisterCase{"tone_portamento_stops_at_target", 64, {1, kC2}, {0, kD2, 0x3, 0x10}, false,
                     {kC2, kC2, kC2, kC2, kC2, kC2, kC2, 412, 396, 381, 381, 381}},
        RegisterCase{"tone_portamento_downwards", 64, {1, kC3}, {0, kA2, 0x3, 0x10}, false,
                     {kC3, kC3, kC3, kC3, kC3, kC3, kC3, 230, 246, kA2, kA2, kA2}},
        RegisterCase{"porta_up_stops_at_113", 64, {1, 120}, {0, 0, 0x1, 0x05}, false,
                     {120, 120, 120, 120, 120, 120, 120, 115, 113, 113, 113, 113}},
        RegisterCase{"porta_down_stops_at_856", 64, {1, 808}, {0, 0, 0x2, 0x20}, false,
                     {808, 808, 808, 808, 808, 808, 808, 840, 856, 856, 856, 856}},
        RegisterCase{"fine_porta_up_on_first_tick_only", 64, {1, kC2, 0xE, 0x14}, {}, false,
                     {424, 424, 424, 424, 424, 424, 424, 424, 424, 424, 424, 424}},
        // Arpeggio +4 and +7 semitones: C-2, E-2, G-2 in turn from tick 0.
        RegisterCase{"arpeggio", 64, {1, kC2, 0x0, 0x47}, {}, false,
                     {kC2, kE2, kG2, kC2, kE2, kG2, kC2, kC2, kC2, kC2, kC2, kC2}},
        // Vibrato speed 4, depth 8, sine: offsets (sine * 8) >> 7 at
        // positions 0, 16, 32, 48, 64 of the table, from tick 1.
        RegisterCase{"vibrato", 64, {1, kC2, 0x4, 0x48}, {}, false,
                     {kC2, kC2, kC2 + 6, kC2 + 11, kC2 + 14, kC2 + 15, kC2, kC2, kC2, kC2, kC2, kC2}},
        // Tremolo speed 4, depth 4: volume 32 plus (sine * 4) >> 6.
        RegisterCase{"tremolo", 32, {1, kC2, 0x7, 0x44}, {}, true,
                     {32, 32, 38, 43, 46, 47, 32, 32, 32, 32, 32, 32}},
        // Finetune 5 on the note: C-2 becomes 413.
        RegisterCase{"set_finetune_with_the_note", 64, {1, kC2, 0xE, 0x55}, {}, false,
                     {413, 413, 413, 413, 413, 413, 413, 413, 413, 413, 413, 413}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Effects, TonePortamentoDoesNotRestrikeTheSample) {
    ModuleBuilder b = one_sample_module();
    b.set(0, 0, 0, {1, kC2});
    b.set(0, 1, 0, {1, kD2, 0x3, 0x10});
    Song song(b);
    auto t = song.ticks(12);
    EXPECT_TRUE(t[0].struck[0]);
    for (int i = 1; i < 12; ++i) EXPECT_FALSE(t[i].struck[0]) << i;
}

TEST(Effects, RetriggerStrikesEveryThirdTick) {
    ModuleBuilder b = one_sample_module();
    b.set(0, 0, 0, {1, kC2, 0xE, 0x93});
    Song song(b);
    auto t = song.ticks(6);
    std::vector<bool> struck;
    for (const auto& r : t) struck.push_back(r.struck[0]);
    EXPECT_EQ(struck, (std::vector<bool>{true, false, false, true, false, false}));
}

TEST(Effects, NoteDelayStrikesOnTheGivenTick) {
    ModuleBuilder b = one_sample_module();
    b.set(0, 0, 0, {1, kE2, 0xE, 0xD3});
    Song song(b);
    auto t = song.ticks(6);
    EXPECT_FALSE(t[0].sounding[0]);
    EXPECT_FALSE(t[2].sounding[0]);
    EXPECT_TRUE(t[3].struck[0]);
    EXPECT_EQ(t[3].period[0], kE2);
}

TEST(Effects, SampleOffsetStartsThatManyTimes256BytesIn) {
    ModuleBuilder b = one_sample_module();
    b.set(0, 0, 0, {1, kC2, 0x9, 0x03});
    Song song(b);
    auto t = song.tick();
    EXPECT_EQ(t.block[0], song.sample_data(1) + 3 * 256);
    EXPECT_EQ(t.block_length[0], 20000u - 3 * 256);
}

TEST(Effects, SampleOffsetPastTheEndPlaysNothingOfTheSample) {
    ModuleBuilder b = one_sample_module(1, 512);
    b.set(0, 0, 0, {1, kC2, 0x9, 0x04});
    Song song(b);
    auto t = song.tick();
    // What is left is the sample's first word, which the chip plays and stops.
    EXPECT_EQ(t.block[0], song.sample_data(1));
    EXPECT_EQ(t.block_length[0], 2u);
}

TEST(Effects, SampleNumberWithoutNoteSetsVolumeWithoutStriking) {
    ModuleBuilder b;
    modtest::SampleSpec loud = modtest::flat_sample(20000);
    modtest::SampleSpec soft = modtest::flat_sample(20000);
    soft.volume = 20;
    b.add_sample(loud);
    b.add_sample(soft);
    b.set(0, 0, 0, {1, kC2});
    b.set(0, 1, 0, {2, 0});
    Song song(b);
    auto t = song.ticks(7);
    EXPECT_EQ(t[0].volume[0], 64);
    EXPECT_EQ(t[6].volume[0], 20);
    EXPECT_FALSE(t[6].struck[0]);
}

}  // namespace
