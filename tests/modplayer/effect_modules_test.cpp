// The two effect modules as built into the program: every stated byte.
#include "bar_bounce_mod.h"
#include "bounce_mod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

// What one built-in module must contain. The byte pointer, size and end mark come from the linked
// data, and the other fields are the values they are checked against.
struct ModuleCase {
    const char* name;
    const u8* bytes;
    u32 size;
    const u8* end;
    u32 expected_size;
    const char* sample_name;
    int sample_words;
    // The four bytes of a struck note: sample number and period share them. 00 A0 10 00 is sample
    // 1 at period 160, and 01 40 10 00 is sample 1 at period 320.
    std::uint8_t cell[4];
    double cycles;  // about
    int peak;       // about
};

const ModuleCase kModules[] = {
    {"bar_bounce", bar_bounce_mod, bar_bounce_mod_size, bar_bounce_mod_end, 7248, "bar_bounce.wav", 2570,
     {0x00, 0xA0, 0x10, 0x00}, 46, 94},
    {"bounce", bounce_mod, bounce_mod_size, bounce_mod_end, 4634, "bounce.wav", 1263,
     {0x01, 0x40, 0x10, 0x00}, 34, 92},
};

// Module words are stored high byte first, so 0A 0A reads as 2570 on a host of either byte order.
int be16(const u8* p) { return p[0] << 8 | p[1]; }

class EffectModule : public testing::TestWithParam<ModuleCase> {};

TEST_P(EffectModule, SizeWordAndEndMark) {
    const ModuleCase& m = GetParam();
    EXPECT_EQ(m.size, m.expected_size);
    EXPECT_EQ(m.end, m.bytes + m.expected_size);
}

TEST_P(EffectModule, HeaderAndSampleRecords) {
    const u8* b = GetParam().bytes;
    EXPECT_EQ(std::memcmp(b, "TARV", 4), 0);
    for (int i = 4; i < 20; ++i) EXPECT_EQ(b[i], 0) << "title byte " << i;

    const u8* r1 = b + 20;
    // One byte more than the 22-byte field, so a name that fills it still ends in a zero.
    char name[23] = {};
    std::memcpy(name, r1, 22);
    EXPECT_STREQ(name, GetParam().sample_name);
    for (std::size_t i = std::strlen(name); i < 22; ++i) EXPECT_EQ(r1[i], 0);
    EXPECT_EQ(be16(r1 + 22), GetParam().sample_words);
    EXPECT_EQ(r1[24], 0);   // finetune
    EXPECT_EQ(r1[25], 64);  // volume
    // Loop start and loop length are both 0, so the sample plays once and stops.
    EXPECT_EQ(be16(r1 + 26), 0);
    EXPECT_EQ(be16(r1 + 28), 0);

    // These records have no sample data, yet their finetune byte is 4 and must stay so for the
    // file to match.
    const std::set<int> finetune_4 = {2, 7, 8, 9, 16, 17, 18, 22, 24, 25, 26};
    for (int record = 2; record <= 31; ++record) {
        const u8* r = b + 20 + 30 * (record - 1);
        for (int i = 0; i < 22; ++i) EXPECT_EQ(r[i], 0) << "record " << record;
        EXPECT_EQ(be16(r + 22), 0) << "record " << record;
        EXPECT_EQ(r[24], finetune_4.count(record) ? 4 : 0) << "record " << record;
        EXPECT_EQ(r[25], 64) << "record " << record;
        EXPECT_EQ(be16(r + 26), 0) << "record " << record;
        EXPECT_EQ(be16(r + 28), 0) << "record " << record;
    }
    EXPECT_EQ(b[950], 1);  // song length
    EXPECT_EQ(b[951], 0);  // restart
    for (int i = 0; i < 128; ++i) EXPECT_EQ(b[952 + i], 0) << "order " << i;
    EXPECT_EQ(std::memcmp(b + 1080, "M.K.", 4), 0);
}

TEST_P(EffectModule, PatternHoldsTwoCellsInRowZero) {
    const u8* p = GetParam().bytes + 1084;
    for (int i = 0; i < 1024; ++i) {
        // Cells run channel by channel within a row, four bytes each, so the first two are bytes 0
        // to 7. Striking channels 1 and 2 together puts the sound on both sides.
        int cell = i / 4;
        bool struck = cell == 0 || cell == 1;  // row 0, channels 1 and 2
        std::uint8_t expected = struck ? GetParam().cell[i % 4] : 0;
        ASSERT_EQ(p[i], expected) << "pattern byte " << i;
    }
}

TEST_P(EffectModule, SampleIsASoftLowToneThatRisesAndFalls) {
    const ModuleCase& m = GetParam();
    const auto* s = reinterpret_cast<const std::int8_t*>(m.bytes + 2108);
    const int n = m.sample_words * 2;
    // The sample data must end exactly where the module does: 2108 + 5140 = 7248 for bar_bounce.
    // As an assertion, it stops the test before the loops could read past the end.
    ASSERT_EQ(2108 + n, static_cast<int>(m.expected_size));
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[n - 1], 0);
    int peak = 0;
    int cycles = 0;
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(int{s[i]}));
    // Each rise from below zero counts once, however many zero points follow it.
    for (int i = 1; i < n; ++i)
        if (s[i - 1] < 0 && s[i] >= 0) ++cycles;
    EXPECT_NEAR(peak, m.peak, 2);
    EXPECT_NEAR(cycles, m.cycles, 1.5);
    // Louder in the held part than at either end.
    auto level = [&](double from, double to) {
        int top = 0;
        // Bounds are fractions of the sample, rounded down, with the end excluded.
        for (int i = int(from * n); i < int(to * n); ++i) top = std::max(top, std::abs(int{s[i]}));
        return top;
    };
    EXPECT_LT(level(0.0, 0.05), level(0.2, 0.5) / 2);
    EXPECT_GE(level(0.2, 0.5), m.peak - 2);
    EXPECT_LT(level(0.95, 1.0), level(0.2, 0.5) / 2);
}

INSTANTIATE_TEST_SUITE_P(Modules, EffectModule, testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
