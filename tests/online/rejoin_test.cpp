// A player who comes back (a --join while the host plays on without its
// joiner), on 127.0.0.1: killed mid-match and back, then leaving and
// another one back; the host and the players' events logs are those of one
// headless run of the scripts merged.
#include "closing_line.h"
#include "hand_peer.h"
#include "relay.h"
#include "tarv_run.h"
#include "two_sides.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <thread>

namespace {

using namespace online_test;
using namespace std::chrono_literals;
using tarv_test::RunResult;
using tarv_test::Running;
using tarv_test::TempDir;

constexpr int kPasses = 1500;
constexpr int kFirstBack = 900;  // the first player back leaves here

// Remote 2 moving all the time, so that any pass played with another word
// shows: one direction, then the other, every `period` passes from `phase`.
std::string mover(int period, int phase) {
    std::string s = "0 2 -\n";
    for (int p = phase; p < kPasses; p += period)
        s += std::to_string(p) + " 2 " + ((p / period) % 2 ? "DOWN" : "UP") + "\n";
    return s;
}

std::string host_script() {
    std::string s = kHostScript;
    for (int p = 400; p < kPasses; p += 70) s += std::to_string(p) + " 1 " + ((p / 70) % 2 ? "UP" : "DOWN") + "\n";
    return s;
}

// The number after `words` in the text, or -1; the n-th such place.
long after(const std::string& text, const std::string& words, int n = 0) {
    size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        at = text.find(words, i == 0 ? 0 : at + 1);
        if (at == std::string::npos) return -1;
    }
    return std::atol(text.c_str() + at + words.size());
}

// The state a script holds for remote 2 at `pass`: its last line up to it.
std::string state_at(const std::string& script, long pass) {
    std::string state = "connect";
    for (const ScriptLine& l : lines_of(script, 2, 0))
        if (l.pass <= pass) state = l.state;
    return state;
}

// Remote 2's part of the merged script for a player who plays from `from`
// (0 for the first joiner) until `until` (where the host switched it off,
// or the end). A player's word for pass p + delay is what its script held
// at p; one coming back begins with delay passes idle, as any player does.
void add_player(std::vector<ScriptLine>& all, const std::string& script, long from, long until, int delay) {
    if (from > 0) {
        const std::string held = state_at(script, from);
        all.push_back({from, 2, "connect"});
        if (held != "-" && held != "connect") all.push_back({from + delay, 2, held});
    }
    for (const ScriptLine& l : lines_of(script, 2, delay))
        if (l.pass - delay > from && l.pass < until) all.push_back(l);
    if (until < kPasses) all.push_back({until, 2, "disconnect"});
}

// A --join that is refused while the host still has its player is started
// again a second later, a few times.
RunResult join_back(const TempDir& dir, const std::string& name, int port, int passes, Running* running) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        Running r = tarv_test::start_tarv({"--headless", "--passes", std::to_string(passes), "--input",
                                           dir.file(name + ".txt"), "--events", dir.file(name + ".log"), "--join",
                                           "127.0.0.1:" + std::to_string(port)});
        if (running) {
            *running = r;
            return {};
        }
        RunResult res = tarv_test::wait_tarv(r);
        if (res.err.find("a game is under way") == std::string::npos) return res;
        std::this_thread::sleep_for(1s);
    }
    return {};
}

// The first joiner is killed (SIGKILL) 3 s in; the host plays on with remote
// 2 off once it has heard nothing for 10 s; a second player joins and comes
// back into the match at the pass the host names; a third --join meanwhile
// is refused, the game being under way with a player; the second player
// leaves at pass 900 (its passes run out), and a fourth comes back too.
// The merged script: the host's lines; remote 2 from each player in turn,
// from the pass its remote became its own (its first `delay` passes idle,
// then what its script held there) to the pass the host switched it off;
// all moved later by the input delay, as in any session.
TEST(OnlineRejoin, APlayerKilledComesBackAndAnotherAfterALeave) {
    TempDir dir;
    tarv_test::write_text(dir.file("host.txt"), host_script());
    tarv_test::write_text(dir.file("first.txt"), mover(40, 35));
    tarv_test::write_text(dir.file("second.txt"), mover(50, 20));
    tarv_test::write_text(dir.file("third.txt"), mover(60, 10));
    tarv_test::write_text(dir.file("busy.txt"), "0 2 -\n");
    const int port = free_udp_port();
    Running host = tarv_test::start_tarv({"--headless", "--passes", std::to_string(kPasses), "--input",
                                          dir.file("host.txt"), "--events", dir.file("host.log"), "--record",
                                          dir.file("host.rec"), "--host",
                                          "127.0.0.1:" + std::to_string(port)});
    Running first = tarv_test::start_tarv({"--headless", "--passes", std::to_string(kPasses), "--input",
                                           dir.file("first.txt"), "--join", "127.0.0.1:" + std::to_string(port)});
    std::this_thread::sleep_for(3s);
    ::kill(first.pid, SIGKILL);
    tarv_test::wait_tarv(first);
    std::this_thread::sleep_for(10s);

    Running second;
    join_back(dir, "second", port, kFirstBack, &second);
    std::this_thread::sleep_for(4s);
    RunResult busy = tarv_test::run_tarv({"--headless", "--passes", "60", "--input", dir.file("busy.txt"), "--join",
                                          "127.0.0.1:" + std::to_string(port)});
    EXPECT_EQ(busy.status, 1) << busy.err;
    EXPECT_NE(busy.err.find("a game is under way"), std::string::npos) << busy.err;
    RunResult s = tarv_test::wait_tarv(second);
    // A refused attempt may come first: the host gives the first player up
    // after 10 s of silence, and this test cannot see the moment.
    if (s.err.find("a game is under way") != std::string::npos) s = join_back(dir, "second", port, kFirstBack, nullptr);
    ASSERT_EQ(s.status, 0) << s.err;
    RunResult t = join_back(dir, "third", port, kPasses, nullptr);
    RunResult h = tarv_test::wait_tarv(host);
    ASSERT_EQ(t.status, 0) << t.err;
    ASSERT_EQ(h.status, 0) << h.err;
    std::cout << "host:   " << closing_line(h.err) << "second: " << closing_line(s.err) << "third:  "
              << closing_line(t.err);

    const int delay = delay_in(h.err);
    const long off1 = after(h.err, "switched off from pass ", 0), off2 = after(h.err, "switched off from pass ", 1);
    const long back1 = after(h.err, "theirs again from pass ", 0), back2 = after(h.err, "theirs again from pass ", 1);
    ASSERT_GT(off1, 0) << h.err;
    ASSERT_GT(back1, off1) << h.err;
    ASSERT_GT(off2, back1) << h.err;
    ASSERT_GT(back2, off2) << h.err;
    EXPECT_EQ(after(s.err, "yours again from pass "), back1) << s.err;
    EXPECT_EQ(after(t.err, "yours again from pass "), back2) << t.err;
    // The second player's passes ran out at 900: its goodbye says so.
    EXPECT_EQ(off2, kFirstBack + delay) << h.err;

    std::vector<ScriptLine> all = lines_of(host_script(), 1, delay);
    add_player(all, mover(40, 35), 0, off1, delay);
    add_player(all, mover(50, 20), back1, off2, delay);
    add_player(all, mover(60, 10), back2, kPasses, delay);
    std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.pass < b.pass; });
    std::string merged = "0 2 connect\n";
    for (const ScriptLine& l : all)
        merged += std::to_string(l.pass) + " " + std::to_string(l.remote) + " " + l.state + "\n";
    tarv_test::write_text(dir.file("merged.txt"), merged);
    RunResult ref = tarv_test::run_tarv({"--headless", "--passes", std::to_string(kPasses), "--input",
                                         dir.file("merged.txt"), "--events", dir.file("merged.log"), "--record",
                                         dir.file("merged.rec")});
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string events = tarv_test::read_text(dir.file("merged.log"));
    EXPECT_NE(events.find("mod-start"), std::string::npos);
    EXPECT_EQ(tarv_test::read_text(dir.file("host.log")), events) << merged;
    EXPECT_EQ(tarv_test::read_text(dir.file("third.log")), events);
    // The recording shows each remote's every change, connections included:
    // remote 2 off and on again at the very passes.
    EXPECT_EQ(tarv_test::read_text(dir.file("host.rec")), tarv_test::read_text(dir.file("merged.rec")));
    // The second player's log is the match up to its last pass.
    std::string before;
    std::istringstream in(events);
    for (std::string line; std::getline(in, line);)
        if (std::atol(line.c_str()) < kFirstBack) before += line + "\n";
    EXPECT_EQ(tarv_test::read_text(dir.file("second.log")), before);
}

}  // namespace
