// Rollback, seen from the outputs: a real tarv host plays a two-player
// match by script, and the other side is this test, speaking the protocol
// by hand and sending remote 2's input late, by 1 to 12 passes of the
// host's, with remote 2 changing every few passes so that the host guesses
// wrong again and again. Whatever it played on guesses and put right, what
// the host wrote (the events log, the recording, the sound, the pictures)
// must be that of one headless run of both players' input merged.
#include "console/wpad.h"
#include "closing_line.h"
#include "hand_peer.h"
#include "online/protocol.h"
#include "relay.h"
#include "script/buttons.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <vector>

namespace {

namespace online = console::online;
using tarv_test::RunResult;
using tarv_test::Running;
using tarv_test::TempDir;

constexpr long kPasses = 900;
constexpr const char* kFrames = "100,250,251,400,555,700,899";

// Into a two-player match, then the left bar up and down, a pause and
// "Continue" on the way.
std::string host_script() {
    std::string s = "10 1 A\n11 1 -\n20 1 DOWN\n21 1 -\n30 1 A\n31 1 -\n";
    for (long pass = 60; pass < 860; pass += 40) {
        if (pass == 460) {
            s += "460 1 PLUS\n461 1 -\n470 1 UP\n471 1 -\n472 1 UP\n473 1 -\n474 1 A\n475 1 -\n";
            continue;
        }
        s += std::to_string(pass) + " 1 UP\n" + std::to_string(pass + 13) + " 1 DOWN\n" +
             std::to_string(pass + 31) + " 1 -\n";
    }
    return s;
}

// Remote 2 as the test plays it: a new word every 2 to 7 passes, its bar
// moving, now and then switched off and on.
std::vector<u16> remote2_words(int delay) {
    std::mt19937 random(18);
    const u16 choices[] = {0, WPAD_BUTTON_UP, WPAD_BUTTON_DOWN, WPAD_BUTTON_UP | WPAD_BUTTON_B, WPAD_BUTTON_A,
                           WPAD_BUTTON_DOWN | WPAD_BUTTON_LEFT};
    std::vector<u16> words;
    u16 word = online::kConnectedBit;
    while (static_cast<long>(words.size()) < kPasses + 64) {
        const long pass = static_cast<long>(words.size());
        if (pass >= std::max(delay, 1) && random() % 4 == 0) {
            word = static_cast<u16>(online::kConnectedBit | choices[random() % 6]);
            // Off for a few passes now and then, once the match is under way.
            if (pass > 200 && random() % 25 == 0) word = 0;
        }
        words.push_back(word);
    }
    return words;
}

// The lines that make a script's remote 2 take these words, pass by pass.
std::string remote2_lines(const std::vector<u16>& words, long passes) {
    std::ostringstream out;
    u16 before = 0;
    for (long pass = 0; pass < passes; ++pass) {
        const u16 w = words[static_cast<size_t>(pass)];
        if (w == before) continue;
        out << pass << " 2 ";
        if (!(w & online::kConnectedBit))
            out << "disconnect";
        else if (!(before & online::kConnectedBit) && !(w & online::kButtonBits))
            out << "connect";
        else
            out << console::script::buttons_text(w & online::kButtonBits);
        out << "\n";
        before = w;
    }
    return out.str();
}

// The merged script: remote 1's lines later by the delay, remote 2's words.
std::string merged_script(const std::string& host, int delay, const std::vector<u16>& words) {
    std::vector<std::pair<long, std::string>> lines;
    std::istringstream in(host);
    long pass;
    int remote;
    std::string state;
    while (in >> pass >> remote >> state)
        lines.push_back({pass + delay, std::to_string(remote) + " " + state});
    std::istringstream two(remote2_lines(words, kPasses));
    while (two >> pass >> remote >> state) lines.push_back({pass, std::to_string(remote) + " " + state});
    std::stable_sort(lines.begin(), lines.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::string s;
    for (const auto& [at, text] : lines) s += std::to_string(at) + " " + text + "\n";
    return s;
}

// The other side, by hand: joins, then releases remote 2's word for pass q
// only once the host is `late` passes past q, `late` going through 1 to 16
// and back. Beyond 12 the host waits rather than play more on guesses; a
// host that has not moved on for 50 ms gets what it waits for. Notes how far
// back each wrong guess lies when its word goes.
class LateJoiner {
public:
    explicit LateJoiner(int host_port) : hand_(host_port) {}

    int delay() const { return hand_.delay; }
    std::vector<u16> words;
    std::set<long> wrong_by;  // how many passes back the host had played wrong, per release

    void run() {
        if (!hand_.join(30)) return;
        std::mt19937 random(7);
        u64 next_send = 0;
        long sent_to = 0;      // words released: passes below this one
        long host_newest = 0;  // one past the newest pass of the host's input
        long host_known = 0;   // passes of the host's input held
        long acked = 0;        // passes of ours the host holds
        long seen_pass = -1;
        u64 seen_at = 0;       // when the host's pass last moved
        int late = 1, step = 1;
        long late_until = 0;
        u64 bye_at = 0, last_heard = online_test::steady_ns() + 7'000'000'000;  // the host may take a while to start
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Until the host has said goodbye and had a moment to hear the rest,
        // or has gone silent.
        while (std::chrono::steady_clock::now() < give_up &&
               (bye_at == 0 || online_test::steady_ns() < bye_at + 300'000'000) &&
               online_test::steady_ns() < last_heard + 3'000'000'000) {
            const u64 t = online_test::steady_ns();
            const int delay = hand_.delay;
            if (delay >= 0 && words.empty()) words = remote2_words(delay);
            if (hand_.begin != 0 && t >= hand_.begin && t >= next_send) {
                next_send = t + 4'000'000;
                const long host_pass = host_newest - 1 - delay;
                if (host_pass != seen_pass) {
                    seen_pass = host_pass;
                    seen_at = t;
                }
                if (host_pass >= late_until) {
                    // 1, 2, ... 16, 15, ... 1, each for 20 to 40 passes.
                    late += step;
                    if (late == 16 || late == 1) step = -step;
                    late_until = host_pass + 20 + static_cast<long>(random() % 20);
                }
                // The host's last pass waits for its word: all goes at the end.
                long release_to =
                    host_pass >= kPasses - 1 ? kPasses + delay : std::max<long>(delay, host_pass - late + 2);
                if (t > seen_at + 50'000'000) release_to = std::max(release_to, host_pass - 10);
                if (release_to > sent_to) {
                    // The host guesses that remote 2 still holds its last word.
                    const u16 guess = sent_to > 0 ? words[static_cast<size_t>(sent_to - 1)] : online::kConnectedBit;
                    for (long q = sent_to; q < release_to && q <= host_pass; ++q) {
                        if (words[static_cast<size_t>(q)] != guess) {
                            wrong_by.insert(host_pass - q + 1);
                            break;
                        }
                    }
                    sent_to = release_to;
                }
                // Everything not yet acknowledged, eight passes a packet; at
                // least one packet, for the acknowledgement.
                long first = std::min(acked, sent_to);
                do {
                    online::Packet in;
                    in.kind = online::Kind::Input;
                    in.first = static_cast<u32>(first);
                    in.count = static_cast<u8>(std::min<long>(sent_to - first, online::kInputsPerPacket));
                    for (int i = 0; i < in.count; ++i) in.inputs[i] = words[static_cast<size_t>(first + i)];
                    in.ack = static_cast<u32>(host_known);
                    hand_.send(in);
                    first += in.count;
                } while (first < sent_to);
            }
            for (int wait_ms = 1; std::optional<online::Packet> p = hand_.receive(wait_ms); wait_ms = 0) {
                last_heard = online_test::steady_ns();
                if (p->kind != online::Kind::Input && p->kind != online::Kind::Bye) continue;
                host_newest = std::max<long>(host_newest, static_cast<long>(p->first) + p->count);
                if (static_cast<long>(p->first) <= host_known)
                    host_known = std::max<long>(host_known, static_cast<long>(p->first) + p->count);
                acked = std::max<long>(acked, p->ack);
                if (p->kind == online::Kind::Bye && bye_at == 0) bye_at = online_test::steady_ns();
            }
        }
    }

private:
    online_test::HandJoiner hand_;
};

TEST(Rollback, WrongGuessesUpTo12PassesBackLeaveTheOutputsOfTheMergedRun) {
    TempDir dir;
    tarv_test::write_text(dir.file("host.txt"), host_script());
    const int port = online_test::free_udp_port();
    auto outputs = [&](const std::string& name) {
        return std::vector<std::string>{"--headless", "--passes", std::to_string(kPasses), "--events",
                                        dir.file(name + ".log"), "--record", dir.file(name + ".rec"), "--audio",
                                        dir.file(name + ".wav"), "--frames", kFrames, "--frames-dir",
                                        dir.file(name)};
    };
    std::vector<std::string> args = outputs("host");
    args.push_back("--input");
    args.push_back(dir.file("host.txt"));
    args.push_back("--host");
    args.push_back("127.0.0.1:" + std::to_string(port));
    Running host = tarv_test::start_tarv(args);
    LateJoiner joiner(port);
    joiner.run();
    RunResult h = tarv_test::wait_tarv(host);
    ASSERT_EQ(h.status, 0) << h.err;
    ASSERT_GE(joiner.delay(), 0);
    std::cout << online_test::closing_line(h.err);

    // The test did what it means to: wrong guesses found 1 to 12 passes
    // back, and the host went back that far and never further, waiting
    // instead.
    for (long back = 1; back <= 12; ++back) EXPECT_TRUE(joiner.wrong_by.count(back)) << back << " passes back";
    EXPECT_EQ(online_test::number_after(h.err, "the longest "), 12) << h.err;
    EXPECT_GE(online_test::number_before(h.err, " rollbacks ("), 60) << h.err;
    EXPECT_GE(online_test::number_after(h.err, "passes, "), 20) << h.err;  // passes that waited

    tarv_test::write_text(dir.file("merged.txt"), merged_script(host_script(), joiner.delay(), joiner.words));
    std::vector<std::string> ref = outputs("merged");
    ref.push_back("--input");
    ref.push_back(dir.file("merged.txt"));
    RunResult merged = tarv_test::run_tarv(ref);
    ASSERT_EQ(merged.status, 0) << merged.err;
    const std::string events = tarv_test::read_text(dir.file("merged.log"));
    // A match was played, with its sounds, and remote 2 in it.
    EXPECT_NE(events.find("mod-start"), std::string::npos) << events;
    EXPECT_EQ(tarv_test::read_text(dir.file("host.log")), events);
    EXPECT_EQ(tarv_test::read_text(dir.file("host.rec")), tarv_test::read_text(dir.file("merged.rec")));
    EXPECT_TRUE(tarv_test::read_text(dir.file("host.wav")) == tarv_test::read_text(dir.file("merged.wav")));
    std::istringstream frames(kFrames);
    std::string pass;
    while (std::getline(frames, pass, ',')) {
        const std::string name = tarv_test::frame_name(std::stol(pass));
        const std::string want = tarv_test::read_text(dir.file("merged") + "/" + name);
        ASSERT_FALSE(want.empty()) << name;
        EXPECT_TRUE(tarv_test::read_text(dir.file("host") + "/" + name) == want) << name;
    }
}

}  // namespace
