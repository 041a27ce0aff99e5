// Drawing on demand against drawing every pass: the whole program plays long
// random scripts twice, once as it always plays (a pass's picture drawn only
// when a listed frame needs it) and once with the kit drawing every call as
// it comes (TARV_DRAW_EVERY_PASS=1, the way it drew before). The events log,
// the sound and the pictures of passes listed at random must be the same
// bytes.
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tarv_test::run_tarv;
using tarv_test::TempDir;

// Every press is a line of its own and a release the pass after, so the
// game sees each one. A is only ever pressed after UP three times and DOWN
// at most twice: on the title menu that is never "Exit", which would end
// the run early; everything else, remote 2 and the idle timeout included,
// comes at random.
std::string random_script(std::uint64_t seed, long long passes) {
    std::mt19937_64 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    std::ostringstream out;
    long long t = 1;
    auto tap = [&](int remote, const char* button) {
        out << t << ' ' << remote << ' ' << button << '\n' << t + 1 << ' ' << remote << " -\n";
        t += 2;
    };
    auto hold = [&](int remote, const char* button, int length) {
        out << t << ' ' << remote << ' ' << button << '\n';
        t += length;
        out << t << ' ' << remote << " -\n";
        t += 1;
    };
    const char* moves[] = {"UP", "DOWN", "LEFT", "RIGHT", "UP+LEFT", "DOWN+RIGHT"};
    while (t < passes - 400) {
        switch (pick(12)) {
        case 0:
        case 1:
        case 2: {
            for (int i = 0; i < 3; ++i) tap(1, "UP");
            for (int i = pick(3); i > 0; --i) tap(1, "DOWN");
            tap(1, "A");
            break;
        }
        case 3:
        case 4:
        case 5: hold(1, moves[pick(6)], 1 + pick(90)); break;
        case 6: tap(1, "PLUS"); break;
        case 7: tap(1, pick(2) ? "B" : "HOME"); break;
        case 8: out << t << " 2 connect\n"; break;
        case 9: hold(2, moves[pick(2)], 1 + pick(120)); break;
        case 10: out << t << " 2 disconnect\n"; break;
        case 11: t += pick(20) == 0 ? 3700 : pick(200); break;  // now and then past the idle timeout
        }
        t += pick(30);
    }
    return out.str();
}

// Single passes and short runs of them, the first passes among them.
std::string random_frames(std::uint64_t seed, long long passes) {
    std::mt19937_64 rng(seed ^ 0x5bd1e995);
    std::set<long long> chosen = {0, 1, 2};
    while (chosen.size() < 40) chosen.insert(static_cast<long long>(rng() % static_cast<std::uint64_t>(passes)));
    std::string list;
    for (long long p : chosen) {
        if (!list.empty()) list += ',';
        list += std::to_string(p);
        if (rng() % 4 == 0) list += '-' + std::to_string(p + 1 + static_cast<long long>(rng() % 4));
    }
    return list;
}

std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outputs {
    int status = -1;
    std::string events, audio;
    std::vector<std::pair<std::string, std::string>> frames;  // name, bytes
};

Outputs play(const std::filesystem::path& dir, const std::string& script, int video, long long passes,
             const std::string& frames, bool every_pass) {
    std::filesystem::create_directories(dir / "frames");
    if (every_pass) setenv("TARV_DRAW_EVERY_PASS", "1", 1);
    auto r = run_tarv({"--headless", "--video", std::to_string(video), "--passes", std::to_string(passes),
                       "--input", script, "--frames", frames, "--frames-dir", (dir / "frames").string(),
                       "--events", (dir / "events.txt").string(), "--audio", (dir / "sound.wav").string()});
    unsetenv("TARV_DRAW_EVERY_PASS");
    EXPECT_EQ(r.status, 0) << r.err;
    Outputs o;
    o.status = r.status;
    o.events = bytes_of(dir / "events.txt");
    o.audio = bytes_of(dir / "sound.wav");
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "frames")) names.insert(e.path().filename());
    for (const std::string& n : names) o.frames.emplace_back(n, bytes_of(dir / "frames" / n));
    std::filesystem::remove_all(dir);
    return o;
}

struct Case {
    const char* name;
    int video;
    std::uint64_t seed;
};

class DrawingOnDemand : public ::testing::TestWithParam<Case> {};

TEST_P(DrawingOnDemand, GivesTheBytesOfDrawingEveryPass) {
    const Case& c = GetParam();
    constexpr long long kPasses = 12000;
    TempDir dir;
    const std::string script = dir.file("script.txt");
    tarv_test::write_text(script, random_script(c.seed, kPasses));
    const std::string frames = random_frames(c.seed, kPasses);

    const Outputs kept = play(dir.path() / "on-demand", script, c.video, kPasses, frames, false);
    const Outputs every = play(dir.path() / "every-pass", script, c.video, kPasses, frames, true);

    // The script must have played the game, not left it on the title menu.
    EXPECT_NE(every.events.find("mod-start 0"), std::string::npos);
    EXPECT_GT(every.frames.size(), 40u);
    EXPECT_TRUE(kept.events == every.events) << "the events logs differ";
    EXPECT_TRUE(kept.audio == every.audio) << "the sound differs";
    ASSERT_EQ(kept.frames.size(), every.frames.size());
    for (size_t i = 0; i < kept.frames.size(); ++i) {
        EXPECT_EQ(kept.frames[i].first, every.frames[i].first);
        EXPECT_TRUE(kept.frames[i].second == every.frames[i].second)
            << kept.frames[i].first << " differs (frames " << frames << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, DrawingOnDemand,
                         ::testing::Values(Case{"at_60_hz", 60, 1}, Case{"at_50_hz", 50, 2},
                                           Case{"at_60_hz_again", 60, 3}, Case{"at_50_hz_again", 50, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
