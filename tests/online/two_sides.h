// Two headless tarv programs playing one match: the scripts both sides
// play, and the check that both played the game of one headless run of
// the two scripts merged.
#pragma once

#include "tarv_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace online_test {

using tarv_test::RunResult;
using tarv_test::TempDir;

// Title: New game; players menu: down to 1P VS 2P, A; then the left bar.
inline constexpr const char* kHostScript =
    "10 1 A\n12 1 -\n"
    "20 1 DOWN\n22 1 -\n"
    "30 1 A\n31 1 -\n"
    "60 1 UP\n110 1 -\n"
    "150 1 DOWN\n230 1 -\n"
    "231 1 UP\n232 1 DOWN\n233 1 UP\n300 1 -\n";
// The right bar, with taps one pass long.
inline constexpr const char* kJoinerScript =
    "0 2 -\n"
    "40 2 DOWN\n120 2 -\n"
    "121 2 UP\n122 2 -\n123 2 UP\n200 2 DOWN\n280 2 -\n";
inline constexpr int kPasses = 330;
inline constexpr const char* kFrames = "0,30,60,90,120,150,180,210,240,270,300,329";
inline constexpr int kFramePasses[] = {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 329};

struct ScriptLine {
    long pass;
    int remote;
    std::string state;
};

inline std::vector<ScriptLine> lines_of(const std::string& script, int remote, int shift) {
    std::vector<ScriptLine> out;
    std::istringstream in(script);
    ScriptLine l;
    int r;
    while (in >> l.pass >> r >> l.state) {
        if (r != remote) continue;
        l.pass += shift;
        l.remote = r;
        out.push_back(l);
    }
    return out;
}

// The one script that gives the same game headless: remote 2 on from the
// start, each player's lines as late as the input delay makes them.
inline std::string merged_script(int delay) {
    std::vector<ScriptLine> all = lines_of(kHostScript, 1, delay);
    for (const ScriptLine& l : lines_of(kJoinerScript, 2, delay)) all.push_back(l);
    std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.pass < b.pass; });
    std::string out = "0 2 connect\n";
    for (const ScriptLine& l : all)
        out += std::to_string(l.pass) + " " + std::to_string(l.remote) + " " + l.state + "\n";
    return out;
}

inline int delay_in(const std::string& err) {
    const std::string words = "input delay ";
    const size_t at = err.find(words);
    return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + words.size());
}

inline std::vector<std::string> headless(const TempDir& dir, const std::string& side) {
    return {"--headless", "--passes", std::to_string(kPasses), "--input", dir.file(side + ".txt"),
            "--events", dir.file(side + ".log"), "--frames", kFrames, "--frames-dir", dir.file(side)};
}

inline std::vector<std::string> with(std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
}

// Both sides' logs and pictures, and those of one headless run of the
// merged script, are the same.
inline void expect_same_game(const TempDir& dir, int delay) {
    tarv_test::write_text(dir.file("merged.txt"), merged_script(delay));
    RunResult reference = tarv_test::run_tarv(headless(dir, "merged"));
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string events = tarv_test::read_text(dir.file("merged.log"));
    // The ball met the bars or the walls: the game was played, not idle.
    EXPECT_NE(events.find("mod-start"), std::string::npos) << events;
    EXPECT_EQ(tarv_test::read_text(dir.file("host.log")), events);
    EXPECT_EQ(tarv_test::read_text(dir.file("join.log")), events);
    for (int pass : kFramePasses) {
        const std::string name = tarv_test::frame_name(pass);
        const std::string want = tarv_test::read_text(dir.file("merged") + "/" + name);
        ASSERT_FALSE(want.empty()) << name;
        EXPECT_EQ(tarv_test::read_text(dir.file("host") + "/" + name), want) << "host, " << name;
        EXPECT_EQ(tarv_test::read_text(dir.file("join") + "/" + name), want) << "joiner, " << name;
    }
}

inline std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

inline void write_scripts(const TempDir& dir) {
    tarv_test::write_text(dir.file("host.txt"), kHostScript);
    tarv_test::write_text(dir.file("join.txt"), kJoinerScript);
}

}  // namespace online_test
