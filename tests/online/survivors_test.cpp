// Online play against the real program, with the test as the other side
// speaking the protocol by hand on 127.0.0.1, for what a whole session of
// two programs does not show: input sent far ahead, a desync check that
// comes before this side's own, the pass a returning player's remote is its
// own again from, keeping step, and a viewer whose host is gone.
#include "closing_line.h"
#include "console/wpad.h"
#include "hand_peer.h"
#include "online/match_book.h"
#include "online/protocol.h"
#include "relay.h"
#include "tarv_run.h"
#include "two_sides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace online_test;
using namespace console::online;
using namespace std::chrono_literals;
using tarv_test::RunResult;
using tarv_test::Running;
using tarv_test::TempDir;

constexpr u64 kPeriodNs = 16'666'667;  // a pass at 60 Hz

Running start_host(const TempDir& dir, int port, int passes) {
    return tarv_test::start_tarv({"--headless", "--passes", std::to_string(passes), "--record", dir.file("host.rec"),
                                  "--host", "127.0.0.1:" + std::to_string(port)},
                                 dir.path());
}

// The pass the session is at on the host's clock (the same steady clock:
// one machine), `early_ns` sooner.
long pass_at(const HandJoiner& j, u64 early_ns = 0) {
    const u64 now = steady_ns() + early_ns;
    return now < j.begin ? -1 : static_cast<long>((now - j.begin) / kPeriodNs);
}

// What remote 2 does in a recording, line by line.
std::vector<std::string> remote2_of(const std::string& recording) {
    std::vector<std::string> out;
    for (const std::string& line : tarv_test::read_lines(recording)) {
        std::istringstream in(line);
        long pass = 0;
        int remote = 0;
        std::string state;
        if (line.empty() || line[0] == '#' || !(in >> pass >> remote >> state) || remote != 2) continue;
        out.push_back(std::to_string(pass) + " " + state);
    }
    return out;
}

// Idle input up to `last` (at most), until the session reaches `until`.
void play_idle(HandJoiner& j, long until, long last) {
    const u64 deadline = steady_ns() + 30'000'000'000ULL;
    while (pass_at(j) < until && steady_ns() < deadline) {
        j.send(j.input(std::min(pass_at(j) + j.delay, last), kConnectedBit));
        j.receive(8);
    }
}

void say_bye(HandJoiner& j, long last) {
    Packet bye = j.input(last, kConnectedBit);
    bye.kind = Kind::Bye;
    for (int i = 0; i < 3; ++i) {
        j.send(bye);
        std::this_thread::sleep_for(10ms);
    }
}

// Words that the other side sends for passes far beyond the window it may
// be ahead by are dropped, not kept for later: kept, they would pile up
// without bound, and they would drive remote 2 once the session got there.
// Here words holding Up come for passes 330 to 337 at the start; the
// player then plays idle up to 329 and leaves. Remote 2 never holds Up, and
// is off from 330 on.
TEST(OnlineSurvivors, InputFarAheadOfTheSessionIsDropped) {
    TempDir dir;
    const int port = free_udp_port();
    constexpr long kFar = 330;
    Running host = start_host(dir, port, 420);
    HandJoiner joiner(port);
    ASSERT_TRUE(joiner.join());
    while (pass_at(joiner) < 0) std::this_thread::sleep_for(1ms);
    for (int i = 0; i < 3; ++i) {
        joiner.send(joiner.input(kFar + kInputsPerPacket - 1, kConnectedBit | WPAD_BUTTON_UP));
        joiner.send(joiner.input(pass_at(joiner) + joiner.delay, kConnectedBit));
        joiner.receive(10);
    }
    play_idle(joiner, kFar - joiner.delay, kFar - 1);
    say_bye(joiner, kFar - 1);
    const RunResult h = tarv_test::wait_tarv(host);
    EXPECT_EQ(h.status, 0) << h.err;
    EXPECT_NE(h.err.find("the other player left; playing on with Wii Remote 2 switched off from pass " +
                         std::to_string(kFar) + "\n"),
              std::string::npos)
        << h.err;
    EXPECT_EQ(remote2_of(dir.file("host.rec")),
              (std::vector<std::string>{"0 connect", std::to_string(kFar) + " disconnect"}));
}

// The other side's check of pass 60 comes long before this side has played
// pass 60: it is kept, and when this side's own check of 60 differs, the
// two games are said to have gone apart.
TEST(OnlineSurvivors, ADesyncCheckThatComesBeforeOursIsStillCompared) {
    TempDir dir;
    const int port = free_udp_port();
    Running host = start_host(dir, port, 300);
    HandJoiner joiner(port);
    ASSERT_TRUE(joiner.join());
    while (pass_at(joiner) < 0) std::this_thread::sleep_for(1ms);
    const u64 deadline = steady_ns() + 10'000'000'000ULL;
    while (pass_at(joiner) < 200 && steady_ns() < deadline) {
        const long pass = pass_at(joiner);
        Packet in = joiner.input(pass + joiner.delay, kConnectedBit);
        if (pass >= 5 && pass < 40) {
            in.check_pass = 60;
            in.check_hash = 0x5EED5EED5EED5EEDULL;  // no game's digest
        }
        joiner.send(in);
        joiner.receive(8);
    }
    const RunResult h = tarv_test::wait_tarv(host);
    EXPECT_EQ(h.status, 1) << h.err;
    EXPECT_NE(h.err.find("tarv: the two games went apart at pass 60 (the desync check differs)"), std::string::npos)
        << h.err;
}

// A player who comes back learns the pass its remote is its own again
// from. The host names one far enough ahead that the word reaches the
// player before the host plays it: two passes and the one-way trip after
// the pass in progress, whose words are not in the host's book yet (the
// book ends at the bound the Words carry).
TEST(OnlineSurvivors, AReturningPlayerIsGivenItsRemoteFromAPassStillAhead) {
    TempDir dir;
    const int port = free_udp_port();
    Running host = start_host(dir, port, 600);
    std::optional<std::array<u8, kTicketSize>> ticket;  // the seat's: only it takes the seat back
    {
        HandJoiner first(port);
        ASSERT_TRUE(first.join());
        ticket = first.ticket;
        while (pass_at(first) < 0) std::this_thread::sleep_for(1ms);
        play_idle(first, 40, 1000);
        say_bye(first, pass_at(first) + first.delay);
    }
    ASSERT_TRUE(ticket);
    std::this_thread::sleep_for(100ms);
    HandJoiner back(port);
    back.show_ticket = ticket;
    ASSERT_TRUE(back.join());
    long asked = 0, bound = -1, resume = -1;
    const u64 deadline = steady_ns() + 5'000'000'000ULL;
    u64 next_want = 0;
    while (resume < 0 && steady_ns() < deadline) {
        if (steady_ns() >= next_want) {
            Packet want;
            want.kind = Kind::Want;
            want.first = static_cast<u32>(asked);
            want.count = kMaxWordsPackets;
            back.send(want);
            next_want = steady_ns() + 50'000'000;
        }
        std::optional<Packet> p = back.receive(5);
        if (!p) continue;
        if (p->kind == Kind::Words) {
            bound = p->bound;
            asked = std::max<long>(asked, bound - 2);
        } else if (p->kind == Kind::Resume) {
            resume = p->first;
        }
    }
    ASSERT_GE(resume, 0) << "no Resume";
    EXPECT_GE(resume, bound + 3) << "the host's book ends at " << bound;
    kill(host.pid, SIGTERM);
    tarv_test::wait_tarv(host);
}

// Keeping step: a side gives passes up only when it is a whole pass or
// more ahead of the other, by the two sides' measures halved; half a pass
// of lead is no reason to hitch. The other side here sends its input 20
// and 21 passes ahead, in turn (the host measures a lead of -20.5 + the
// delay on average), and says it leads by `told`: the host is ahead by
// (-20.5 + delay - told) / 2.
struct StepCase {
    const char* name;
    int told_less_delay;  // told = this + delay
    bool gives_up;        // passes
};

// ctest names the case by its name, not by its bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class KeepStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(KeepStep, PassesAreGivenUpOnlyForAWholePassOfLead) {
    const StepCase& c = GetParam();
    TempDir dir;
    const int port = free_udp_port();
    Running host = start_host(dir, port, 400);
    HandJoiner joiner(port);
    ASSERT_TRUE(joiner.join());
    const s8 told = static_cast<s8>(c.told_less_delay + joiner.delay);
    while (pass_at(joiner) < 0) std::this_thread::sleep_for(1ms);
    const u64 deadline = steady_ns() + 15'000'000'000ULL;
    while (pass_at(joiner) < 420 && steady_ns() < deadline) {
        // Half a pass early: the host's scan, never early, finds this
        // pass's word sent already.
        const long q = pass_at(joiner, kPeriodNs / 2);
        // Every pass from the host's on, newest last, a packet holding few.
        const long newest = q + 20 + (q % 2 == 0 ? 1 : 0);
        for (long first = std::max(0L, q - 2); first <= newest; first += kInputsPerPacket) {
            Packet in = joiner.input(std::min(first + kInputsPerPacket - 1, newest), kConnectedBit);
            in.ahead = told;
            joiner.send(in);
        }
        joiner.receive(4);
    }
    const RunResult h = tarv_test::wait_tarv(host);
    ASSERT_EQ(h.status, 0) << h.err;
    const long given_up = number_before(closing_line(h.err), " passes given up to keep step");
    ASSERT_GE(given_up, 0) << h.err;
    ASSERT_EQ(number_before(closing_line(h.err), " waited for the other side"), 0) << h.err;
    std::cout << "host: " << closing_line(h.err);
    if (c.gives_up)
        EXPECT_GT(given_up, 0) << closing_line(h.err);
    else
        EXPECT_EQ(given_up, 0) << closing_line(h.err);
}

INSTANTIATE_TEST_SUITE_P(Online, KeepStep,
                         ::testing::Values(StepCase{"ThreeQuartersOfAPassAhead", -22, false},
                                           StepCase{"TwoPassesAhead", -25, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A viewer of a host that said where its game ends: with every word up to
// there, it ends there; when the words stop short of it, the host is gone,
// and a second of silence ends the viewer (not the 10 s a player's silence
// takes). Either way it says goodbye, freeing its place at once.
struct EndCase {
    const char* name;
    long words;  // passes the host's words cover
    long final;  // where the host said its game ends
};

// ctest names the case by its name, not by its bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ViewerEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ViewerEnd, EndsAndSaysGoodbye) {
    const EndCase& c = GetParam();
    TempDir dir;
    HandHost host;
    Running viewer = tarv_test::start_tarv({"--headless", "--watch", "127.0.0.1:" + std::to_string(host.udp.port())},
                                           dir.path());
    ASSERT_TRUE(host.welcome());
    MatchBook book;
    for (long p = 0; p < c.words; ++p)
        book.add(kConnectedBit, static_cast<u16>(kConnectedBit | ((p / 20) % 2 ? u32{WPAD_BUTTON_UP} : 0u)));
    bool bye = false;
    // The words last two seconds; with a second of silence after them and
    // room to spare, well short of 10 s.
    const u64 deadline = steady_ns() + 7'000'000'000ULL;
    while (!bye && steady_ns() < deadline) {
        std::optional<Packet> p = host.receive(5);
        if (!p) continue;
        if (p->kind == Kind::Bye) bye = true;
        if (p->kind != Kind::Want || static_cast<long>(p->first) >= book.end()) continue;
        long at = p->first;
        for (int k = 0; k < p->count && at < book.end(); ++k) {
            Packet w;
            w.kind = Kind::Words;
            w.first = static_cast<u32>(at);
            w.bound = static_cast<u32>(c.final);
            w.final = true;
            w.count = static_cast<u8>(book.runs_from(at, w.runs.data(), kRunsPerPacket));
            for (int i = 0; i < w.count; ++i) at += w.runs[i].length;
            host.send(w);
        }
    }
    EXPECT_TRUE(bye) << "no Bye from the viewer within 7 s";
    const RunResult v = tarv_test::wait_tarv(viewer);
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_NE(v.err.find("tarv: the host ended the session; the match ends here\n"), std::string::npos) << v.err;
}

INSTANTIATE_TEST_SUITE_P(Online, ViewerEnd,
                         ::testing::Values(EndCase{"AtTheEndTheHostNamed", 120, 120},
                                           EndCase{"WhenTheWordsStopShortOfIt", 120, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
