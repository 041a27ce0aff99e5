// Whole songs: which order and row play when, in output frames, on modules
// built to jump, break, loop, wait and change speed and tempo; and the end
// of the song, whether the order table runs out or a row holds F00.
#include "song_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace {

using modtest::Cell;
using modtest::ModuleBuilder;
using modtest::Song;

constexpr int kC2 = 428;

// Play reaches a position other than the row after the last one read: a
// new order, or a jump back or ahead within one.
struct Entry {
    int order;
    int row;
    std::uint64_t frame;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{order " << e.order << ", row " << e.row << ", frame " << e.frame << "}";
}

// The entries over the first `frames` output frames, as the rows are read.
std::vector<Entry> timeline(Song& song, std::uint64_t frames) {
    const modplayer::Player& p = song.player();
    std::vector<Entry> out;
    int last_order = -1, last_row = -1;
    for (;;) {
        // A row is read on a tick that starts a row and is no pattern-delay repeat.
        bool reads = p.tick_in_row == 0 && p.pattern_delay_left == 0;
        int order = p.order, row = p.row;
        modtest::TickRegisters t = song.tick();
        if (t.frame >= frames) break;
        if (!reads) continue;
        if (order != last_order || row != last_row + 1) out.push_back({order, row, t.frame});
        last_order = order;
        last_row = row;
    }
    return out;
}

struct SongCase {
    const char* name;
    std::function<void(ModuleBuilder&)> write;  // into three patterns, three orders
    std::vector<int> orders;
    std::vector<Entry> expected;
    std::uint64_t frames;
};

// Failures name the case, not its bytes.
void PrintTo(const SongCase& c, std::ostream* os) { *os << c.name; }

class Timeline : public testing::TestWithParam<SongCase> {};

TEST_P(Timeline, OrdersAndRowsReachedAtTheirFrames) {
    const SongCase& c = GetParam();
    ModuleBuilder b(3);
    b.add_sample(modtest::flat_sample(20000));
    b.song(c.orders);
    c.write(b);
    Song song(b);
    EXPECT_EQ(timeline(song, c.frames), c.expected);
}

// Row lengths: speed x 120,000 / tempo frames; at speed 6 and tempo 125,
// 5,760 frames, and 64 rows 368,640.
INSTANTIATE_TEST_SUITE_P(
    Songs, Timeline,
    testing::Values(
        SongCase{"plain_orders_wrap_to_the_first", [](ModuleBuilder&) {}, {0, 1},
                 {{0, 0, 0}, {1, 0, 368640}, {0, 0, 737280}}, 740000},
        // Speed 3 (2,880 a row) from row 0; D05 on row 3 goes to row 5 of
        // order 1, where tempo 80 makes a tick 1,500 frames (4,500 a row);
        // B02 on row 7 goes to order 2, whose F06 makes a row 9,000 frames;
        // EE1 on row 1 plays it twice; D00 on row 2 ends the song, which
        // wraps with speed 3 and tempo 80 as they were left.
        SongCase{"breaks_jumps_speed_tempo_and_delay",
                 [](ModuleBuilder& b) {
                     b.set(0, 0, 0, {0, 0, 0xF, 0x03});
                     b.set(0, 3, 1, {0, 0, 0xD, 0x05});
                     b.set(1, 5, 2, {0, 0, 0xF, 0x50});
                     b.set(1, 7, 3, {0, 0, 0xB, 0x02});
                     b.set(2, 0, 0, {0, 0, 0xF, 0x06});
                     b.set(2, 1, 1, {0, 0, 0xE, 0xE1});
                     b.set(2, 2, 2, {0, 0, 0xD, 0x00});
                 },
                 {0, 1, 2},
                 {{0, 0, 0}, {1, 5, 11520}, {2, 0, 25020}, {0, 0, 61020}, {1, 5, 79020}, {2, 0, 92520}},
                 100000},
        // Tempo 137 from tick 0: tick n starts at 120,000 n / 137 frames,
        // rounded down. E60/E62 on rows 0 and 1 play them three times;
        // D00 on row 4 leaves at tick 54; in order 1, E61 on row 2 (from
        // E60 on row 0 of another channel) plays rows 0 to 2 twice; B00 on
        // row 3 goes back to order 0, whose loop plays again from scratch.
        SongCase{"pattern_loops_at_a_fractional_tempo",
                 [](ModuleBuilder& b) {
                     b.set(0, 0, 0, {0, 0, 0xE, 0x60});
                     b.set(0, 0, 1, {0, 0, 0xF, 0x89});
                     b.set(0, 1, 0, {0, 0, 0xE, 0x62});
                     b.set(0, 4, 2, {0, 0, 0xD, 0x00});
                     b.set(1, 0, 3, {0, 0, 0xE, 0x60});
                     b.set(1, 2, 3, {0, 0, 0xE, 0x61});
                     b.set(1, 3, 0, {0, 0, 0xB, 0x00});
                 },
                 {0, 1},
                 {{0, 0, 0}, {0, 0, 10510}, {0, 0, 21021}, {1, 0, 47299}, {1, 0, 63065}, {0, 0, 84087},
                  {0, 0, 94598}},
                 100000},
        // EE2 with D10 on row 1: the row lasts three row lengths, then
        // order 1 goes on one row past the break's target, at row 11. The
        // classic routine takes the break on the row's first pass and then
        // steps its row counter on once more in the delay's last pass.
        SongCase{"pattern_delay_then_break",
                 [](ModuleBuilder& b) {
                     b.set(0, 1, 0, {0, 0, 0xE, 0xE2});
                     b.set(0, 1, 1, {0, 0, 0xD, 0x10});
                 },
                 {0, 1}, {{0, 0, 0}, {1, 11, 23040}, {0, 0, 328320}, {1, 11, 351360}}, 360000},
        // F03 on the last row: the order table's end keeps speed 3, so the
        // song's second pass is half as long.
        SongCase{"end_of_orders_keeps_the_speed", [](ModuleBuilder& b) { b.set(0, 63, 2, {0, 0, 0xF, 0x03}); },
                 {0}, {{0, 0, 0}, {0, 0, 365760}, {0, 0, 550080}}, 560000},

        // --- F00: the song ends after this row and starts again at order 0.
        SongCase{"F00_alone", [](ModuleBuilder& b) { b.set(1, 2, 1, {0, 0, 0xF, 0x00}); }, {0, 1},
                 {{0, 0, 0}, {1, 0, 368640}, {0, 0, 385920}, {1, 0, 754560}}, 760000},
        // It ends the song from any order: order 1 is never reached.
        SongCase{"F00_in_the_first_order", [](ModuleBuilder& b) { b.set(0, 2, 1, {0, 0, 0xF, 0x00}); }, {0, 1},
                 {{0, 0, 0}, {0, 0, 17280}, {0, 0, 34560}}, 40000},
        // Speed 31 on the same row, after or before F00 in channel order:
        // the row lasts 31 ticks (29,760 frames) and so does every tick
        // of the next pass.
        SongCase{"F00_then_F1F",
                 [](ModuleBuilder& b) {
                     b.set(1, 2, 1, {0, 0, 0xF, 0x00});
                     b.set(1, 2, 2, {0, 0, 0xF, 0x1F});
                 },
                 {0, 1}, {{0, 0, 0}, {1, 0, 368640}, {0, 0, 409920}, {1, 0, 2314560}}, 2320000},
        SongCase{"F1F_then_F00",
                 [](ModuleBuilder& b) {
                     b.set(1, 2, 0, {0, 0, 0xF, 0x1F});
                     b.set(1, 2, 3, {0, 0, 0xF, 0x00});
                 },
                 {0, 1}, {{0, 0, 0}, {1, 0, 368640}, {0, 0, 409920}, {1, 0, 2314560}}, 2320000},
        // F03 on row 0 of order 1; F00 with F06 on row 2: back at speed 6.
        SongCase{"F00_with_F06_after_F03",
                 [](ModuleBuilder& b) {
                     b.set(1, 0, 0, {0, 0, 0xF, 0x03});
                     b.set(1, 2, 1, {0, 0, 0xF, 0x00});
                     b.set(1, 2, 2, {0, 0, 0xF, 0x06});
                 },
                 {0, 1}, {{0, 0, 0}, {1, 0, 368640}, {0, 0, 380160}, {1, 0, 748800}}, 750000},
        // F00 alone after F03: the speed stays 3, as at the order table's end.
        SongCase{"F00_keeps_the_speed",
                 [](ModuleBuilder& b) {
                     b.set(1, 0, 0, {0, 0, 0xF, 0x03});
                     b.set(1, 2, 1, {0, 0, 0xF, 0x00});
                 },
                 {0, 1}, {{0, 0, 0}, {1, 0, 368640}, {0, 0, 377280}, {1, 0, 561600}}, 562000},
        // Tempo 80 on the F00 row: 9,000 frames a row from there on.
        SongCase{"F00_with_a_tempo",
                 [](ModuleBuilder& b) {
                     b.set(1, 2, 1, {0, 0, 0xF, 0x00});
                     b.set(1, 2, 3, {0, 0, 0xF, 0x50});
                 },
                 {0, 1}, {{0, 0, 0}, {1, 0, 368640}, {0, 0, 389160}, {1, 0, 965160}}, 970000},
        // EE2 on the F00 row: three row lengths, then order 0 from row 0.
        SongCase{"F00_with_a_pattern_delay",
                 [](ModuleBuilder& b) {
                     b.set(1, 2, 1, {0, 0, 0xF, 0x00});
                     b.set(1, 2, 2, {0, 0, 0xE, 0xE2});
                 },
                 {0, 1}, {{0, 0, 0}, {1, 0, 368640}, {0, 0, 397440}, {1, 0, 766080}}, 770000},
        // The end outweighs a break on the same row.
        SongCase{"F00_with_a_break",
                 [](ModuleBuilder& b) {
                     b.set(1, 2, 0, {0, 0, 0xF, 0x00});
                     b.set(1, 2, 1, {0, 0, 0xD, 0x10});
                 },
                 {0, 1}, {{0, 0, 0}, {1, 0, 368640}, {0, 0, 385920}}, 390000}),
    [](const auto& info) { return std::string(info.param.name); });

// What F00 does to the sound: nothing until its row is over; then the
// song sounds again from its start, each time round.
TEST(SongEnd, F00SoundsAgainAtEveryWrap) {
    ModuleBuilder b(2);
    b.add_sample(modtest::flat_sample(20000));    // 2.4 s at C-2, on the left
    modtest::SampleSpec looped = modtest::flat_sample(400, 40);
    looped.loop_length = 200;                      // the whole sample, for ever
    b.add_sample(looped);
    b.song({0, 1});
    b.set(0, 0, 0, {1, kC2});
    b.set(1, 0, 1, {2, kC2});                      // on the right from order 1
    b.set(1, 2, 2, {0, 0, 0xF, 0x00});
    b.set(1, 2, 3, {0, 0, 0xF, 0x1F});
    // Order 1 starts at 368,640; its row 2 at 380,160 and lasts 31 ticks;
    // order 0 comes back at 409,920 and, 64 rows of 29,760 frames later,
    // order 1 at 2,314,560, and order 0 three rows later, at 2,403,840.
    const std::size_t frames = 2450000;
    std::vector<std::int16_t> out = modtest::render_module(b.build(), frames);
    auto left = [&](std::size_t i) { return out[2 * i]; };
    auto right = [&](std::size_t i) { return out[2 * i + 1]; };
    // The looped sample sounds on through the F00 row and after the wrap.
    for (std::size_t i = 368640; i < frames; i += 480) ASSERT_NE(right(i), 0) << "frame " << i;
    // The first strike has long died away before the wrap...
    for (std::size_t i = 200000; i < 409920; i += 480) ASSERT_EQ(left(i), 0) << "frame " << i;
    // ...and order 0 strikes again on the wrap's very first frame.
    EXPECT_NE(left(409920), 0);
    EXPECT_NE(left(409920 + 48000), 0);
    const std::size_t second = 2403840;
    EXPECT_EQ(left(second - 1), 0);
    EXPECT_NE(left(second), 0);
}

}  // namespace
