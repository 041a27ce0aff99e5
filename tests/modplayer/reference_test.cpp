// Real ProTracker modules from Debian's game-data packages, played by our
// engine and by Debian's openmpt123, compared for timing and pitch.
//
// The set-up test fetches them into the build folder; without them (no
// network, no openmpt123) these tests skip and say why, except in a CI run
// (CI set in the environment), where they fail.
//
// Each side of the output is cut into quarter-second windows. Where both
// renderings sound, the two must line up within 1 ms and correlate closely:
// a note struck late, a tick of the wrong length or a pitch 1 % off would
// take the correlation of a window down to nothing. Where one sounds, the
// other must too. The two players differ in small ways the classic tracker
// decides (periods of finetuned notes, vibrato steps, the first pass of a
// loop that starts at 0), so a few windows may correlate less.
#include "modplayer/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kDir = REAL_MODULES_DIR;
constexpr int kSeconds = 15;
constexpr std::size_t kWindow = 12000;  // 0.25 s
constexpr int kMaxLag = 48;             // 1 ms
constexpr double kQuiet = 30.0;         // RMS below this is silence

std::vector<char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string status() {
    std::vector<char> s = read_file(kDir + "/status");
    std::string text(s.begin(), s.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.empty() ? "the set-up test modplayer_fetch_real_modules has not run" : text;
}

struct Comparison {
    int windows = 0;        // both sound
    int one_sided = 0;      // one sounds, the other is silent
    int close = 0;          // correlation of at least 0.7
    double median = 0.0;
};

Comparison compare(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& ref, int side) {
    Comparison c;
    std::vector<double> best;
    std::size_t frames = std::min(ours.size(), ref.size()) / 2;
    for (std::size_t s = kMaxLag; s + kWindow + kMaxLag < frames; s += kWindow) {
        double ea = 0, eb = 0;
        for (std::size_t i = s; i < s + kWindow; ++i) {
            ea += double(ours[2 * i + side]) * ours[2 * i + side];
            eb += double(ref[2 * i + side]) * ref[2 * i + side];
        }
        bool a = std::sqrt(ea / kWindow) >= kQuiet, b = std::sqrt(eb / kWindow) >= kQuiet;
        if (!a && !b) continue;
        if (a != b) {
            ++c.one_sided;
            continue;
        }
        double top = -1.0;
        for (int lag = -kMaxLag; lag <= kMaxLag; ++lag) {
            double num = 0, na = 0, nb = 0;
            for (std::size_t i = s; i < s + kWindow; i += 2) {
                double x = ours[2 * i + side], y = ref[2 * (i + lag) + side];
                num += x * y;
                na += x * x;
                nb += y * y;
            }
            if (na > 0 && nb > 0) top = std::max(top, num / std::sqrt(na * nb));
        }
        best.push_back(top);
        ++c.windows;
        if (top >= 0.7) ++c.close;
    }
    if (!best.empty()) {
        std::sort(best.begin(), best.end());
        c.median = best[best.size() / 2];
    }
    return c;
}

// CI runs set CI (to "true" as a rule); "false" or "0" say it is not one.
bool in_ci() {
    const char* ci = std::getenv("CI");
    if (ci == nullptr) return false;
    std::string value = ci;
    return !value.empty() && value != "false" && value != "0";
}

class RealModule : public testing::TestWithParam<const char*> {};

TEST_P(RealModule, TimingAndPitchMatchTheReference) {
    if (status() != "ok") {
        if (in_ci()) FAIL() << "no real modules to compare, and CI is set: " << status();
        GTEST_SKIP() << "no real modules to compare: " << status();
    }
    std::string name = GetParam();
    std::vector<char> file = read_file(kDir + "/" + name);
    std::vector<char> raw = read_file(kDir + "/" + name + ".raw");
    ASSERT_FALSE(file.empty());
    ASSERT_GE(raw.size(), std::size_t{kSeconds - 1} * 48000 * 4);

    modplayer::Module m;
    const char* why = modplayer::load_checked(m, file.data(), static_cast<std::uint32_t>(file.size()));
    ASSERT_EQ(why, nullptr) << why;
    modplayer::Player p;
    modplayer::start(p, m, modplayer::Clock::pal);
    std::vector<std::int16_t> ours(2 * std::size_t{kSeconds} * 48000);
    modplayer::render(p, ours.data(), static_cast<std::uint32_t>(ours.size() / 2));
    std::vector<std::int16_t> ref(raw.size() / 2);
    std::copy_n(raw.data(), ref.size() * 2, reinterpret_cast<char*>(ref.data()));

    int sounding = 0;
    for (int side = 0; side < 2; ++side) {
        Comparison c = compare(ours, ref, side);
        SCOPED_TRACE(name + (side == 0 ? ", left" : ", right"));
        sounding += c.windows;
        EXPECT_EQ(c.one_sided, 0);
        if (c.windows == 0) continue;  // a side may stay silent all along
        EXPECT_GE(c.median, 0.9);
        EXPECT_GE(c.close, c.windows * 9 / 10) << c.close << " of " << c.windows << " windows close";
    }
    EXPECT_GT(sounding, 0);
}

INSTANTIATE_TEST_SUITE_P(Debian, RealModule,
                         testing::Values("AnarchyMenu1.mod", "dreamfish-green_beret.mod", "dreamfish-sanxion.mod",
                                         "android-commando_hiscore.mod", "endsong.mod", "titlesong.mod"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
