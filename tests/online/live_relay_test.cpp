// Two players at keyboards (online_live_player: keys at random moments of
// real time, not at chosen passes) play through the relay: 50 ms each way,
// 20 ms of jitter and so reordering, 5% loss, duplicates. Each side plays
// the other's input as it comes, guessing meanwhile and putting wrong
// guesses right. At the end the two sides must have played one game: their
// recordings (the merged session, both remotes) and their events logs the
// same up to where the first stopped, and each side's events log exactly
// that of a headless run of its recording. The same through outages: a
// link that passes nothing either way for 300 ms every 3 s (a burst of
// some 18 packets lost each way, more than one packet's inputs and more
// than rollback plays again): the sides wait, then go on with every pass
// of input, none skipped. The host keeps its mixer in its
// states and the joiner does not (online_live_player), as a headless side
// and a window do: their checks must agree all the same.
#include "closing_line.h"
#include "relay.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

using tarv_test::RunResult;
using tarv_test::Running;
using tarv_test::TempDir;

constexpr int kSeconds = 30;

// Where a recording says its run stopped.
long end_of(const std::string& rec) {
    long end = -1;
    for (const std::string& line : tarv_test::read_lines(rec)) {
        if (line.rfind("# end:", 0) != 0) continue;
        for (size_t i = 0; i < line.size(); ++i)
            if (std::isdigit(static_cast<unsigned char>(line[i]))) return std::atol(line.c_str() + i);
    }
    return end;
}

// The lines of a recording or an events log before pass `until`, comments
// left out.
std::vector<std::string> lines_before(const std::string& path, long until) {
    std::vector<std::string> out;
    for (const std::string& line : tarv_test::read_lines(path)) {
        if (line.empty() || line[0] == '#') continue;
        if (std::atol(line.c_str()) < until) out.push_back(line);
    }
    return out;
}

struct Link {
    const char* name;
    online_test::Impairment impairment;
};

// ctest names the case by the link, not by its bytes.
void PrintTo(const Link& link, std::ostream* os) { *os << link.name; }

class OnlineLive : public testing::TestWithParam<Link> {};

INSTANTIATE_TEST_SUITE_P(Links, OnlineLive,
                         testing::Values(Link{"Lossy", {50, 20, 0.05, 0.02, kSeconds + 60}},
                                         Link{"LossyWithOutages", {50, 20, 0.05, 0.02, kSeconds + 60, 0, 3000, 300}}),
                         [](const testing::TestParamInfo<Link>& info) { return std::string(info.param.name); });

TEST_P(OnlineLive, RandomKeysOnBothSidesThroughTheRelayMakeOneGame) {
    TempDir dir;
    const int port = online_test::free_udp_port();
    online_test::Relay relay(port, GetParam().impairment);
    auto side = [&](const std::string& name, int to, const char* seed) {
        // In the test's folder: a desync leaves its sessions there.
        return tarv_test::start_program(LIVE_PLAYER,
                                        {name, std::to_string(to), seed, std::to_string(kSeconds),
                                         dir.file(name + ".log"), dir.file(name + ".rec")},
                                        dir.path());
    };
    Running host = side("host", port, "18");
    Running join = side("join", relay.port(), "19");
    RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join);
    ASSERT_EQ(h.status, 0) << h.err;
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(h.err.find("went apart"), std::string::npos) << h.err;
    EXPECT_EQ(j.err.find("went apart"), std::string::npos) << j.err;
    std::cout << "host:   " << online_test::closing_line(h.err) << "joiner: "
              << online_test::closing_line(j.err);
    EXPECT_GT(relay.dropped, 0);
    EXPECT_GT(relay.duplicated, 0);
    if (GetParam().impairment.outage_ms > 0) {
        EXPECT_GT(relay.lost_in_outages, 100);
    }
    // Both sides guessed wrong and put it right, many times.
    EXPECT_GT(online_test::number_before(h.err, " rollbacks ("), 20) << h.err;
    EXPECT_GT(online_test::number_before(j.err, " rollbacks ("), 20) << j.err;

    for (const std::string name : {"host", "join"}) {
        SCOPED_TRACE(name);
        RunResult replay = tarv_test::run_tarv({"--headless", "--input", dir.file(name + ".rec"), "--events",
                                                dir.file(name + "-replay.log")});
        ASSERT_EQ(replay.status, 0) << replay.err;
        EXPECT_EQ(tarv_test::read_text(dir.file(name + ".log")), tarv_test::read_text(dir.file(name + "-replay.log")));
    }
    const long until = std::min(end_of(dir.file("host.rec")), end_of(dir.file("join.rec")));
    EXPECT_GT(until, 60 * kSeconds * 8 / 10);
    const std::vector<std::string> recorded = lines_before(dir.file("host.rec"), until);
    EXPECT_EQ(recorded, lines_before(dir.file("join.rec"), until));
    // The keys reached the game: remote 2 changed often, and matches were
    // played with their sounds.
    EXPECT_GT(std::count_if(recorded.begin(), recorded.end(),
                            [](const std::string& l) { return l.find(" 2 ") != std::string::npos; }),
              kSeconds * 5);
    const std::vector<std::string> events = lines_before(dir.file("host.log"), until);
    EXPECT_EQ(events, lines_before(dir.file("join.log"), until));
    EXPECT_GT(std::count_if(events.begin(), events.end(),
                            [](const std::string& l) { return l.find("mod-start") != std::string::npos; }),
              3);
}

}  // namespace
