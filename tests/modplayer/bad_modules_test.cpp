// Modules from outside that are damaged or hostile: the checked path refuses
// what does not fit, and nothing it accepts leads the player outside the
// module's bytes. Run under the address and undefined-behaviour sanitizers
// this finds any read past a module's end.
#include "bar_bounce_mod.h"
#include "modplayer/player.h"
#include "module_builder.h"
#include "song_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using modtest::Cell;
using modtest::ModuleBuilder;

// A module with every effect in use and a short looped sample at the very
// end of the bytes, so that a read one past a loop or a sample is a read
// past the allocation.
std::vector<std::uint8_t> busy_seed() {
    ModuleBuilder b(2);
    b.song({0, 1, 0});
    modtest::SampleSpec looped;
    looped.name = "looped";
    for (int i = 0; i < 600; ++i) looped.data.push_back(static_cast<std::int8_t>((i * 37) % 200 - 100));
    looped.loop_start = 100;
    looped.loop_length = 200;
    b.add_sample(looped);
    modtest::SampleSpec tiny = modtest::flat_sample(6, -50);
    tiny.loop_length = 3;
    b.add_sample(tiny);
    const int effects[][2] = {{0x0, 0x37}, {0x1, 0x10}, {0x2, 0x10}, {0x3, 0x20}, {0x4, 0x8F}, {0x5, 0x21},
                              {0x6, 0x12}, {0x7, 0x8F}, {0x9, 0x02}, {0xA, 0xF0}, {0xC, 0x30}, {0xE, 0x93},
                              {0xE, 0xC3}, {0xE, 0xD2}, {0xE, 0x12}, {0xE, 0x22}, {0xE, 0x61}, {0xE, 0xE1},
                              {0xE, 0x41}, {0xE, 0x71}, {0xE, 0x32}, {0xE, 0x5F}, {0xE, 0xF3}, {0xF, 0x03}};
    int k = 0;
    for (int p = 0; p < 2; ++p)
        for (int row = 0; row < 64; row += 2)
            for (int ch = 0; ch < 4; ++ch, ++k) {
                const int* e = effects[k % std::size(effects)];
                b.set(p, row, ch, {1 + (k % 2), (k % 3) ? 428 - 8 * (k % 30) : 0, e[0], e[1]});
            }
    return b.build();
}

// Renders from a copy of the bytes in an allocation of exactly their size.
void render_exactly(const std::vector<std::uint8_t>& bytes, std::uint32_t frames) {
    auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    modplayer::Module m;
    if (modplayer::load_checked(m, copy.get(), static_cast<std::uint32_t>(bytes.size())) != nullptr) return;
    modplayer::Player p;
    modplayer::start(p, m, modplayer::Clock::ntsc);
    std::vector<std::int16_t> out(2 * 4096);
    for (std::uint32_t done = 0; done < frames; done += 4096) modplayer::render(p, out.data(), 4096);
}

TEST(BadModules, RandomMutationsOfValidModules) {
    std::mt19937 random(20240601);
    const std::vector<std::vector<std::uint8_t>> seeds = {
        busy_seed(), std::vector<std::uint8_t>(bar_bounce_mod, bar_bounce_mod + bar_bounce_mod_size)};
    int accepted = 0;
    for (int round = 0; round < 1000; ++round) {
        std::vector<std::uint8_t> bytes = seeds[round % seeds.size()];
        int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            std::size_t at;
            switch (random() % 4) {
            case 0: at = 20 + random() % (31 * 30); break;  // sample records
            case 1: at = 950 + random() % 130; break;       // song length, orders
            case 2: at = 1084 + random() % 2048; break;     // patterns
            default: at = random() % bytes.size(); break;
            }
            if (at < bytes.size()) bytes[at] = static_cast<std::uint8_t>(random());
        }
        if (random() % 8 == 0) bytes.resize(bytes.size() - random() % 64);
        modplayer::Module probe;
        if (modplayer::load_checked(probe, bytes.data(), static_cast<std::uint32_t>(bytes.size())) == nullptr)
            ++accepted;
        render_exactly(bytes, 48000);
    }
    // Most mutations keep the module fit to play, so the player was exercised.
    EXPECT_GT(accepted, 300);
}

TEST(BadModules, TrustedModulesHaveTheirLoopsClampedToTheSample) {
    // A loop that runs far past its sample, in a module trusted to be whole.
    ModuleBuilder b;
    modtest::SampleSpec s = modtest::flat_sample(64, 30);
    s.loop_start = 20;
    s.loop_length = 500;
    b.add_sample(s);
    b.set(0, 0, 0, {1, 113});
    std::vector<std::uint8_t> bytes = b.build();
    auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    modplayer::Module m;
    modplayer::load_trusted(m, copy.get());
    EXPECT_EQ(m.samples[0].loop_start, 20);
    EXPECT_EQ(m.samples[0].loop_length, 12);
    EXPECT_EQ(m.size, bytes.size());
    modplayer::Player p;
    modplayer::start(p, m, modplayer::Clock::pal);
    std::vector<std::int16_t> out(2 * 9600);
    modplayer::render(p, out.data(), 9600);
    // Still looping the 12 words that are there.
    EXPECT_NE(out[2 * 9599], 0);
}

TEST(BadModules, SampleNumbersAbove31KeepTheOldSample) {
    // Sample 1 (volume 40, sliding down by 2 a tick to 30) is struck at
    // row 0; row 1 names sample 255 with a note. No record holds it, so the
    // note strikes sample 1 again and keeps the volume the slide left,
    // neither sample 2's nor the last record's (empty) nor any other.
    ModuleBuilder b;
    modtest::SampleSpec first = modtest::flat_sample(2000);
    first.volume = 40;
    b.add_sample(first);
    modtest::SampleSpec second = modtest::flat_sample(3000, -20);
    second.volume = 10;
    second.finetune = 5;
    b.add_sample(second);
    b.set(0, 0, 0, {1, 428, 0xA, 0x02});
    b.set(0, 1, 0, {0xFF, 428});
    std::vector<std::uint8_t> bytes = b.build();
    render_exactly(bytes, 20000);

    modtest::Song song(b);
    auto t = song.ticks(7);
    EXPECT_EQ(t[5].volume[0], 30);
    EXPECT_TRUE(t[6].struck[0]);
    EXPECT_EQ(t[6].block[0], song.sample_data(1));
    EXPECT_EQ(t[6].block_length[0], 2000u);
    EXPECT_EQ(t[6].period[0], 428);  // finetune 0, not sample 2's 5
    EXPECT_EQ(t[6].volume[0], 30);
}

}  // namespace
