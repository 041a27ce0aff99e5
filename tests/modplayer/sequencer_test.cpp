// The sequencer against hand-computed voice registers on tiny patterns.
#include "song_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <utility>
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

// Every effect case plays in one module of four samples:
//   1: 20,000 points at 64, finetune and volume as the case says;
//   2: 4,000 points at -32, finetune 3, volume 20;
//   3: 400 points at 40, volume 40, looping words 100 to 149;
//   4: 16 points at 50, volume 64, no loop: it ends within a tick.
constexpr int kSwapFinetune = 3;
constexpr int kSwapVolume = 20;
constexpr int kLoopedStart = 100;  // words
constexpr int kLoopedLength = 50;

ModuleBuilder effect_module(const std::vector<Cell>& rows, int finetune = 0, int volume = 64) {
    ModuleBuilder b;
    modtest::SampleSpec first = modtest::flat_sample(20000);
    first.finetune = static_cast<std::uint8_t>(finetune);
    first.volume = static_cast<std::uint8_t>(volume);
    b.add_sample(first);
    modtest::SampleSpec swap = modtest::flat_sample(4000, -32);
    swap.finetune = kSwapFinetune;
    swap.volume = kSwapVolume;
    b.add_sample(swap);
    modtest::SampleSpec looped = modtest::flat_sample(400, 40);
    looped.volume = 40;
    looped.loop_start = kLoopedStart;
    looped.loop_length = kLoopedLength;
    b.add_sample(looped);
    b.add_sample(modtest::flat_sample(16, 50));
    for (std::size_t row = 0; row < rows.size(); ++row) b.set(0, static_cast<int>(row), 0, rows[row]);
    return b;
}

// Expected values tick by tick: `hold(v)` is one row of six ticks at v.
std::vector<int> hold(int value, int ticks = 6) { return std::vector<int>(ticks, value); }
std::vector<int> seq(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct RegisterCase {
    const char* name;
    std::vector<Cell> rows = {};    // channel 1, from row 0; six ticks a row
    std::vector<int> periods = {};  // at each tick from tick 0; empty: not checked
    std::vector<int> volumes = {};
    int finetune = 0;            // sample 1's
    int sample_volume = 64;
};

// Failures name the case, not its bytes.
void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.name; }

class Registers : public testing::TestWithParam<RegisterCase> {};

TEST_P(Registers, TickByTick) {
    const RegisterCase& c = GetParam();
    Song song(effect_module(c.rows, c.finetune, c.sample_volume));
    std::vector<int> got_periods, got_volumes;
    for (const auto& t : song.ticks(static_cast<int>(std::max(c.periods.size(), c.volumes.size())))) {
        got_periods.push_back(t.period[0]);
        got_volumes.push_back(t.volume[0]);
    }
    if (!c.periods.empty()) {
        EXPECT_EQ(got_periods, c.periods) << "periods";
    }
    if (!c.volumes.empty()) {
        EXPECT_EQ(got_volumes, c.volumes) << "volumes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Effects, Registers,
    testing::Values(
        // --- volume: Axy, Cxx, EAx, EBx, ECx
        // Volume slide up by 4 from 58 stops at 64; it acts from tick 1.
        RegisterCase{.name = "volume_slide_clamps_at_64", .rows = {{1, kC2, 0xA, 0x40}},
                     .volumes = seq({{58, 62, 64, 64, 64, 64}, hold(64)}), .sample_volume = 58},
        // Down by 2 from 5 stops at 0.
        RegisterCase{.name = "volume_slide_clamps_at_0", .rows = {{1, kC2, 0xA, 0x02}},
                     .volumes = seq({{5, 3, 1, 0, 0, 0}, hold(0)}), .sample_volume = 5},
        // Both nibbles set: the upward one wins.
        RegisterCase{.name = "volume_slide_up_wins", .rows = {{1, kC2, 0xA, 0x13}},
                     .volumes = seq({{10, 11, 12, 13, 14, 15}, hold(15)}), .sample_volume = 10},
        RegisterCase{.name = "set_volume_above_64_is_64", .rows = {{1, kC2, 0xC, 0x50}},
                     .volumes = seq({hold(64), hold(64)}), .sample_volume = 20},
        RegisterCase{.name = "set_volume_acts_on_the_first_tick", .rows = {{1, kC2, 0xC, 0x20}, {0, 0, 0xC, 0x00}},
                     .volumes = seq({hold(32), hold(0)})},
        RegisterCase{.name = "fine_volume_up_once_per_row", .rows = {{1, kC2, 0xE, 0xA3}, {0, 0, 0xE, 0xA3}},
                     .volumes = seq({hold(63), hold(64)}), .sample_volume = 60},
        RegisterCase{.name = "fine_volume_down_once_per_row", .rows = {{1, kC2, 0xE, 0xB5}, {0, 0, 0xE, 0xB5}},
                     .volumes = seq({hold(3), hold(0)}), .sample_volume = 8},
        RegisterCase{.name = "note_cut_on_tick_2", .rows = {{1, kC2, 0xE, 0xC2}},
                     .volumes = seq({{64, 64, 0, 0, 0, 0}, hold(0)})},
        RegisterCase{.name = "note_cut_on_tick_0", .rows = {{1, kC2, 0xE, 0xC0}}, .volumes = hold(0)},
        // Speed 6 has no tick 7: the note is never cut.
        RegisterCase{.name = "note_cut_past_the_row", .rows = {{1, kC2, 0xE, 0xC7}}, .volumes = hold(64, 12)},
        // A note without a sample number keeps the volume the channel has;
        // a sample number alone brings back the sample's own.
        RegisterCase{.name = "note_without_sample_keeps_the_volume", .rows = {{1, kC2, 0xA, 0x04}, {0, kD2}},
                     .volumes = seq({{64, 60, 56, 52, 48, 44}, hold(44)})},
        RegisterCase{.name = "sample_number_alone_resets_the_volume", .rows = {{1, kC2, 0xA, 0x04}, {1, 0}},
                     .volumes = seq({{64, 60, 56, 52, 48, 44}, hold(64)})},

        // --- slides: 1xx, 2xx, E1x, E2x
        RegisterCase{.name = "porta_up_moves_the_note_for_good", .rows = {{1, kC2, 0x1, 0x04}},
                     .periods = seq({{428, 424, 420, 416, 412, 408}, hold(408)})},
        RegisterCase{.name = "porta_up_stops_at_113", .rows = {{1, 120}, {0, 0, 0x1, 0x05}},
                     .periods = seq({hold(120), {120, 115, 113, 113, 113, 113}})},
        RegisterCase{.name = "porta_down", .rows = {{1, kC2}, {0, 0, 0x2, 0x03}},
                     .periods = seq({hold(428), {428, 431, 434, 437, 440, 443}})},
        RegisterCase{.name = "porta_down_stops_at_856", .rows = {{1, 808}, {0, 0, 0x2, 0x20}},
                     .periods = seq({hold(808), {808, 840, 856, 856, 856, 856}})},
        RegisterCase{.name = "fine_porta_up_on_first_tick_only", .rows = {{1, kC2, 0xE, 0x14}},
                     .periods = hold(424, 12)},
        RegisterCase{.name = "fine_porta_up_stops_at_113", .rows = {{1, 120, 0xE, 0x1F}}, .periods = hold(113)},
        RegisterCase{.name = "fine_porta_down_once_per_row", .rows = {{1, kC2, 0xE, 0x23}, {0, 0, 0xE, 0x23}},
                     .periods = seq({hold(431), hold(434)})},

        // --- tone portamento: 3xx, 5xy, E3x
        // By 16 from C-2 (428) to D-2 (381): it stops there.
        RegisterCase{.name = "tone_portamento_stops_at_target", .rows = {{1, kC2}, {0, kD2, 0x3, 0x10}},
                     .periods = seq({hold(kC2), {kC2, 412, 396, 381, 381, 381}})},
        RegisterCase{.name = "tone_portamento_downwards", .rows = {{1, kC3}, {0, kA2, 0x3, 0x10}},
                     .periods = seq({hold(kC3), {kC3, 230, 246, kA2, kA2, kA2}})},
        // 300 goes on at the speed last given.
        RegisterCase{.name = "tone_portamento_keeps_its_speed",
                     .rows = {{1, kC2}, {0, kD2, 0x3, 0x04}, {0, 0, 0x3, 0x00}},
                     .periods = seq({hold(kC2), {428, 424, 420, 416, 412, 408}, {408, 404, 400, 396, 392, 388}})},
        // Targets come from the sample's finetune row. For a negative
        // finetune the search lands one note too high (the pattern's period
        // lies between two notes of that row) and is taken one note back:
        // finetune -1 gives C-2 431 and D-2 384.
        RegisterCase{.name = "tone_portamento_finetune_minus_1_up", .rows = {{1, kC2}, {0, kD2, 0x3, 0x10}},
                     .periods = seq({hold(431), {431, 415, 399, 384, 384, 384}}), .finetune = 0xF},
        RegisterCase{.name = "tone_portamento_finetune_minus_1_down", .rows = {{1, kD2}, {0, kC2, 0x3, 0x10}},
                     .periods = seq({hold(384), {384, 400, 416, 431, 431, 431}}), .finetune = 0xF},
        // Finetune -8: C-2 is 453; D-2 (381 in the pattern) lands on 381,
        // which is D#-2 of that row, and is taken back to 404.
        RegisterCase{.name = "tone_portamento_finetune_minus_8", .rows = {{1, kC2}, {0, kD2, 0x3, 0x10}},
                     .periods = seq({hold(453), {453, 437, 421, 405, 404, 404}}), .finetune = 0x8},
        // Finetune 3: D-2 373, C-2 419, no correction.
        RegisterCase{.name = "tone_portamento_finetune_3", .rows = {{1, kD2}, {0, kC2, 0x3, 0x10}},
                     .periods = seq({hold(373), {373, 389, 405, 419, 419, 419}}), .finetune = 3},
        // A new sample number with the slide: its finetune (3) sets the
        // target, D-2 373; its volume takes effect; nothing is struck.
        RegisterCase{.name = "tone_portamento_with_a_new_sample", .rows = {{1, kC2}, {2, kD2, 0x3, 0x10}},
                     .periods = seq({hold(kC2), {428, 412, 396, 380, 373, 373}}),
                     .volumes = seq({hold(64), hold(kSwapVolume)})},
        // Glissando: the slide sounds the first note of the row at or
        // above its pitch (period at or below): 412 sounds as 404.
        RegisterCase{.name = "glissando_up", .rows = {{1, kC2, 0xE, 0x31}, {0, kD2, 0x3, 0x10}},
                     .periods = seq({hold(kC2), {428, 404, 381, 381, 381, 381}})},
        // Finetune 2 (C-2 422, C#-2 398, D-2 376), by 12 downwards: 388
        // sounds as 376, 400 and 412 as 398.
        RegisterCase{.name = "glissando_down_on_the_finetune_row", .rows = {{1, kD2, 0xE, 0x31}, {0, kC2, 0x3, 0x0C}},
                     .periods = seq({hold(376), {376, 376, 398, 398, 422, 422}}), .finetune = 2},
        RegisterCase{.name = "glissando_off_again", .rows = {{1, kC2, 0xE, 0x31}, {0, 0, 0xE, 0x30}, {0, kD2, 0x3, 0x10}},
                     .periods = seq({hold(kC2), hold(kC2), {428, 412, 396, 381, 381, 381}})},
        // 5xy: the slide goes on at the speed last given (4) while the
        // volume slides, down by 2 or up by 2.
        RegisterCase{.name = "tone_portamento_and_volume_slide_down",
                     .rows = {{1, kC2}, {0, kD2, 0x3, 0x04}, {0, 0, 0x5, 0x02}},
                     .periods = seq({hold(kC2), {428, 424, 420, 416, 412, 408}, {408, 404, 400, 396, 392, 388}}),
                     .volumes = seq({hold(64), hold(64), {64, 62, 60, 58, 56, 54}})},
        // With a note, 5xy aims at it instead of striking it: back up to C-2.
        RegisterCase{.name = "tone_portamento_and_volume_slide_to_a_new_note",
                     .rows = {{1, kC2}, {0, kD2, 0x3, 0x04}, {0, kC2, 0x5, 0x02}},
                     .periods = seq({hold(kC2), {428, 424, 420, 416, 412, 408}, {408, 412, 416, 420, 424, 428}}),
                     .volumes = seq({hold(64), hold(64), {64, 62, 60, 58, 56, 54}})},
        RegisterCase{.name = "tone_portamento_and_volume_slide_up",
                     .rows = {{1, kC2}, {0, kD2, 0x3, 0x04}, {0, 0, 0x5, 0x20}},
                     .periods = seq({hold(kC2), {428, 424, 420, 416, 412, 408}, {408, 404, 400, 396, 392, 388}}),
                     .volumes = seq({hold(40), hold(40), {40, 42, 44, 46, 48, 50}}), .sample_volume = 40},

        // --- arpeggio: 0xy
        // +4 and +7 semitones: C-2, E-2, G-2 in turn from tick 0.
        RegisterCase{.name = "arpeggio", .rows = {{1, kC2, 0x0, 0x47}},
                     .periods = seq({{kC2, kE2, kG2, kC2, kE2, kG2}, hold(kC2)})},
        // Finetune 5: C-2 413, D#-2 347, G-2 276.
        RegisterCase{.name = "arpeggio_on_the_finetune_row", .rows = {{1, kC2, 0x0, 0x37}},
                     .periods = seq({{413, 347, 276, 413, 347, 276}, hold(413)}), .finetune = 5},

        // --- vibrato: 4xy, 6xy, E4x
        // Speed 4, depth 8, sine: offsets (sine * 8) >> 7 at positions 0,
        // 16, 32, 48, 64 of the table, from tick 1.
        RegisterCase{.name = "vibrato", .rows = {{1, kC2, 0x4, 0x48}},
                     .periods = seq({{kC2, kC2, kC2 + 6, kC2 + 11, kC2 + 14, kC2 + 15}, hold(kC2)})},
        // Speed 8, depth 8: sine 0, 180, 255, 180, then the negative half;
        // 400 keeps both and the position runs on.
        RegisterCase{.name = "vibrato_keeps_speed_and_depth",
                     .rows = {{1, kC2}, {0, 0, 0x4, 0x88}, {0, 0, 0x4, 0x00}},
                     .periods = seq({hold(kC2), {428, 428, 439, 443, 439, 428}, {428, 417, 413, 417, 428, 439}})},
        // Ramp: the period rises from -15 to +15 over one cycle (the pitch
        // falls), in steps of (8 * 8 * 8) >> 7 = 4.
        RegisterCase{.name = "vibrato_ramp", .rows = {{1, kC2, 0xE, 0x41}, {0, 0, 0x4, 0x88}, {0, 0, 0x4, 0x00}},
                     .periods = seq({hold(kC2), {428, 428, 432, 436, 440, 413}, {428, 417, 421, 425, 428, 432}})},
        RegisterCase{.name = "vibrato_square", .rows = {{1, kC2, 0xE, 0x42}, {0, 0, 0x4, 0x88}},
                     .periods = seq({hold(kC2), {428, 443, 443, 443, 443, 413}})},
        // A new note starts the waveform again, unless E4x has bit 2 set.
        RegisterCase{.name = "vibrato_restarts_on_a_note",
                     .rows = {{1, kC2}, {0, 0, 0x4, 0x88}, {0, kC2, 0x4, 0x00}},
                     .periods = seq({hold(kC2), {428, 428, 439, 443, 439, 428}, {428, 428, 439, 443, 439, 428}})},
        RegisterCase{.name = "vibrato_E44_runs_on_across_a_note",
                     .rows = {{1, kC2, 0xE, 0x44}, {0, 0, 0x4, 0x88}, {0, kC2, 0x4, 0x00}},
                     .periods = seq({hold(kC2), {428, 428, 439, 443, 439, 428}, {428, 417, 413, 417, 428, 439}})},
        // 6xy: the vibrato goes on as set while the volume slides.
        RegisterCase{.name = "vibrato_and_volume_slide", .rows = {{1, kC2}, {0, 0, 0x4, 0x88}, {0, 0, 0x6, 0x02}},
                     .periods = seq({hold(kC2), {428, 428, 439, 443, 439, 428}, {428, 417, 413, 417, 428, 439}}),
                     .volumes = seq({hold(64), hold(64), {64, 62, 60, 58, 56, 54}})},

        // --- tremolo: 7xy, E7x
        // Speed 4, depth 4: volume 32 plus (sine * 4) >> 6.
        RegisterCase{.name = "tremolo", .rows = {{1, kC2, 0x7, 0x44}},
                     .volumes = seq({{32, 32, 38, 43, 46, 47}, hold(32)}), .sample_volume = 32},
        // Ramp, speed 8, depth 4: steps of (64 * 4) >> 6 = 4. The ramp takes
        // its direction from the vibrato's position, which is 0 here, so
        // the second half starts again from 0 instead of from -15.
        RegisterCase{.name = "tremolo_ramp", .rows = {{1, kC2, 0xE, 0x71}, {0, 0, 0x7, 0x84}},
                     .volumes = seq({hold(32), {32, 32, 36, 40, 44, 32}}), .sample_volume = 32},
        // With the vibrato's position in its second half (4 80 moves it to
        // 160 without touching the period) the ramp runs downwards.
        RegisterCase{.name = "tremolo_ramp_follows_the_vibrato_position",
                     .rows = {{1, kC2, 0xE, 0x71}, {0, 0, 0x4, 0x80}, {0, 0, 0x7, 0x84}},
                     .periods = hold(kC2, 18),
                     .volumes = seq({hold(32), hold(32), {32, 47, 43, 39, 35, 17}}), .sample_volume = 32},
        RegisterCase{.name = "tremolo_square", .rows = {{1, kC2, 0xE, 0x72}, {0, 0, 0x7, 0x84}},
                     .volumes = seq({hold(32), {32, 47, 47, 47, 47, 17}}), .sample_volume = 32},

        // --- finetune: E5x
        // Finetune 5 on the note: C-2 becomes 413.
        RegisterCase{.name = "set_finetune_with_the_note", .rows = {{1, kC2, 0xE, 0x55}}, .periods = hold(413, 12)},
        RegisterCase{.name = "set_finetune_minus_1_with_the_note", .rows = {{1, kC2, 0xE, 0x5F}},
                     .periods = hold(431, 12)},
        // Without a note it waits for the next one.
        RegisterCase{.name = "set_finetune_alone", .rows = {{1, kC2}, {0, 0, 0xE, 0x53}, {0, kC2}},
                     .periods = seq({hold(kC2), hold(kC2), hold(419)})},

        // --- a new sample number: its finetune and volume
        // With a note: sample 2 (finetune 3: C-2 419, volume 20).
        RegisterCase{.name = "new_sample_with_a_note", .rows = {{1, kC2}, {2, kC2}},
                     .periods = seq({hold(kC2), hold(419)}), .volumes = seq({hold(64), hold(kSwapVolume)})},
        // Without one: the volume at once, the finetune with the next note.
        RegisterCase{.name = "new_sample_without_a_note", .rows = {{1, kC2}, {2, 0}, {0, kC2}},
                     .periods = seq({hold(kC2), hold(kC2), hold(419)}),
                     .volumes = seq({hold(64), hold(kSwapVolume), hold(kSwapVolume)})},

        // --- effects that change nothing here: 8xx, E0x, E8x, EFx
        RegisterCase{.name = "unused_8xx", .rows = {{1, kC2, 0x8, 0xFF}}, .periods = hold(kC2, 12),
                     .volumes = hold(64, 12)},
        RegisterCase{.name = "filter_E0x", .rows = {{1, kC2, 0xE, 0x01}}, .periods = hold(kC2, 12),
                     .volumes = hold(64, 12)},
        RegisterCase{.name = "unused_E8x", .rows = {{1, kC2, 0xE, 0x8F}}, .periods = hold(kC2, 12),
                     .volumes = hold(64, 12)},
        RegisterCase{.name = "invert_loop_EFx", .rows = {{1, kC2, 0xE, 0xF5}}, .periods = hold(kC2, 12),
                     .volumes = hold(64, 12)}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the voice strikes: which sample, how far in, on which tick.
struct Strike {
    int tick;
    int sample;
    int offset;  // bytes
    bool operator==(const Strike&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Strike& s) {
    return os << "{tick " << s.tick << ", sample " << s.sample << ", offset " << s.offset << "}";
}

struct StrikeCase {
    const char* name;
    std::vector<Cell> rows;
    std::vector<Strike> strikes;  // over the rows' ticks
    std::vector<int> playing;     // sample heard at each row's last tick, 0 for none
};

// Failures name the case, not its bytes.
void PrintTo(const StrikeCase& c, std::ostream* os) { *os << c.name; }

class Strikes : public testing::TestWithParam<StrikeCase> {};

TEST_P(Strikes, SampleAndStartTickByTick) {
    const StrikeCase& c = GetParam();
    Song song(effect_module(c.rows));
    auto sample_of = [&](const std::int8_t* block) {
        for (int n = 1; n <= 4; ++n) {
            const std::int8_t* data = song.sample_data(n);
            const std::int8_t* end = n < 4 ? song.sample_data(n + 1) : data + 16;
            if (block >= data && block < end) return std::pair{n, static_cast<int>(block - data)};
        }
        return std::pair{-1, 0};
    };
    auto t = song.ticks(6 * static_cast<int>(c.rows.size()));
    std::vector<Strike> strikes;
    std::vector<int> playing;
    for (std::size_t i = 0; i < t.size(); ++i) {
        auto [sample, offset] = sample_of(t[i].block[0]);
        if (t[i].struck[0]) strikes.push_back({static_cast<int>(i), sample, offset});
        if (i % 6 == 5) playing.push_back(t[i].sounding[0] ? sample : 0);
    }
    EXPECT_EQ(strikes, c.strikes);
    EXPECT_EQ(playing, c.playing);
}

INSTANTIATE_TEST_SUITE_P(
    Effects, Strikes,
    testing::Values(
        StrikeCase{"new_sample_with_a_note_strikes_it", {{1, kC2}, {2, kC2}}, {{0, 1, 0}, {6, 2, 0}}, {1, 2}},
        // The old sample plays on; the next note strikes the new one.
        StrikeCase{"new_sample_without_a_note_waits", {{1, kC2}, {2, 0}, {0, kC2}}, {{0, 1, 0}, {12, 2, 0}},
                   {1, 1, 2}},
        StrikeCase{"new_sample_with_tone_portamento_is_not_struck", {{1, kC2}, {2, kD2, 0x3, 0x10}}, {{0, 1, 0}},
                   {1, 1}},
        StrikeCase{"tone_portamento_and_volume_slide_with_a_note_is_not_struck", {{1, kC2}, {0, kD2, 0x5, 0x02}},
                   {{0, 1, 0}}, {1, 1}},
        // A voice whose one-shot sample has ended takes up the loop of a
        // sample named without a note, from the loop's start.
        StrikeCase{"new_looped_sample_alone_after_a_one_shot_sounds_its_loop", {{4, kC2}, {3, 0}},
                   {{0, 4, 0}, {6, 3, 2 * kLoopedStart}}, {0, 3}},
        StrikeCase{"new_one_shot_sample_alone_after_a_one_shot_stays_silent", {{4, kC2}, {1, 0}}, {{0, 4, 0}}, {0, 0}},
        // 9xx: 2 x 256 bytes in. The offset is applied once more after the
        // strike, which a later note without a sample number shows.
        StrikeCase{"sample_offset_counts_twice_for_the_next_bare_note", {{1, kC2, 0x9, 0x02}, {0, kC2}, {1, kC2}},
                   {{0, 1, 512}, {6, 1, 1024}, {12, 1, 0}}, {1, 1, 1}},
        StrikeCase{"sample_offset_900_repeats_the_last", {{1, kC2, 0x9, 0x02}, {1, kC2, 0x9, 0x00}},
                   {{0, 1, 512}, {6, 1, 512}}, {1, 1}},
        // E9x without a note strikes on the row's first tick as well.
        StrikeCase{"retrigger_without_a_note", {{1, kC2}, {0, 0, 0xE, 0x93}}, {{0, 1, 0}, {6, 1, 0}, {9, 1, 0}},
                   {1, 1}},
        StrikeCase{"retrigger_every_second_tick", {{1, kC2, 0xE, 0x92}}, {{0, 1, 0}, {2, 1, 0}, {4, 1, 0}}, {1}},
        StrikeCase{"retrigger_E90_does_nothing", {{1, kC2, 0xE, 0x90}}, {{0, 1, 0}}, {1}},
        StrikeCase{"note_delay_strikes_the_new_sample_late", {{1, kC2}, {2, kC2, 0xE, 0xD2}}, {{0, 1, 0}, {8, 2, 0}},
                   {1, 2}},
        StrikeCase{"note_delay_without_a_note_strikes_nothing", {{1, kC2}, {0, 0, 0xE, 0xD2}}, {{0, 1, 0}}, {1, 1}},
        StrikeCase{"note_delay_past_the_row_never_strikes", {{1, kC2, 0xE, 0xD7}}, {}, {0}},
        StrikeCase{"invert_loop_leaves_the_loop_alone", {{3, kC2, 0xE, 0xF5}}, {{0, 3, 0}}, {3}}),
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
