// Run-ahead online, with the whole game in-process: rollback keeps a state
// at every scan, this side's remote 1 is the local player's, and remote 2's
// words come late, by a schedule of 0 to 8 passes, changing every few
// passes so that guesses go wrong again and again. A console backend of
// the test's own does what the window does: at each scan it lets the
// rollback play the passes ahead and shows the last one's picture, then
// plays the real pass.
//
// The oracles are headless runs: the picture shown at the scan of real
// pass r is the headless picture of pass r + N - 1 played with what was
// known at that scan (remote 1's words up to r - 1, remote 2's as far as
// they had come), both held from there; the events log and the recording
// are those of one headless run of both remotes' words merged; the sound
// is that of the same session played without running ahead.
#include "console/system.h"
#include "console/video.h"
#include "console/wpad.h"
#include "core/backend.h"
#include "core/confirmed.h"
#include "core/display.h"
#include "core/modplay.h"
#include "core/power.h"
#include "core/recorder.h"
#include "core/run_ahead.h"
#include "core/savestate.h"
#include "core/state.h"
#include "core/video.h"
#include "online/protocol.h"
#include "online/rollback.h"
#include "png/png_writer.h"
#include "script/buttons.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace console::core;
namespace online = console::online;
using online::kConnectedBit;
using tarv_test::TempDir;

constexpr s64 kEnd = 700;  // the last pass of every run

// Remote 1: into a two-player match, then the left bar up and down and a
// pause on the way.
std::vector<u16> remote1_words() {
    std::map<s64, u16> at = {{10, WPAD_BUTTON_A}, {11, 0}, {20, WPAD_BUTTON_DOWN}, {21, 0},
                             {30, WPAD_BUTTON_A}, {31, 0}};
    for (s64 p = 60; p < 660; p += 40) {
        at[p] = WPAD_BUTTON_UP;
        at[p + 13] = WPAD_BUTTON_DOWN;
        at[p + 31] = 0;
    }
    at[461] = WPAD_BUTTON_PLUS;
    at[462] = 0;
    at[470] = WPAD_BUTTON_A;
    at[471] = 0;
    std::vector<u16> words;
    u16 held = 0;
    for (s64 p = 0; p <= kEnd + 8; ++p) {
        if (at.count(p)) held = at[p];
        words.push_back(static_cast<u16>(kConnectedBit | held));
    }
    return words;
}

// Remote 2: the right bar, a new word every few passes.
std::vector<u16> remote2_words() {
    std::mt19937 random(32);
    const u16 choices[] = {0, WPAD_BUTTON_UP, WPAD_BUTTON_DOWN, WPAD_BUTTON_UP | WPAD_BUTTON_B};
    std::vector<u16> words;
    u16 word = kConnectedBit;
    for (s64 p = 0; p <= kEnd + 8; ++p) {
        if (p > 40 && random() % 4 == 0) word = static_cast<u16>(kConnectedBit | choices[random() % 4]);
        words.push_back(word);
    }
    return words;
}

// How late remote 2's word for pass q comes: at the poll of pass q + late;
// at once near the end, so that every pass played is confirmed by then.
int lateness(s64 q) { return q > kEnd - 20 ? 0 : static_cast<int>((q / 7) % 9); }

// The words of remote 2 received by the end of the poll of pass p: they
// come in order.
s64 received_by(s64 p) {
    s64 n = 0;
    while (n <= kEnd + 8 && n + lateness(n) <= p) ++n;
    return n;
}

// A script's lines that make `remote` take these words, the first
// `known` of them and then the last of those held on.
std::string lines_of(const std::vector<u16>& words, int remote, s64 known) {
    std::ostringstream out;
    u16 before = remote == 1 ? kConnectedBit : 0;
    for (s64 p = 0; p < std::min<s64>(known, static_cast<s64>(words.size())); ++p) {
        const u16 w = words[static_cast<size_t>(p)];
        if (w == before) continue;
        out << p << " " << remote << " ";
        if (!(before & kConnectedBit) && !(w & online::kButtonBits))
            out << "connect";
        else
            out << console::script::buttons_text(w & online::kButtonBits);
        out << "\n";
        before = w;
    }
    return out.str();
}

std::string merged(const std::string& a, const std::string& b) {
    std::vector<std::pair<long, std::string>> lines;
    for (const std::string* s : {&a, &b}) {
        std::istringstream in(*s);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back({std::stol(line), line});
    }
    std::stable_sort(lines.begin(), lines.end(), [](auto& x, auto& y) { return x.first < y.first; });
    std::string out;
    for (const auto& l : lines) out += l.second + "\n";
    return out;
}

class OnlineWindowLike final : public Backend {
public:
    OnlineWindowLike(int ahead, std::string dir, std::set<s64> looked_at)
        : rb_(0, true, 0), dir_(std::move(dir)), looked_at_(std::move(looked_at)), one_(remote1_words()),
          two_(remote2_words()) {
        rb_.set_ahead(ahead);
    }

    void video_init() override {
        set_rewind(&rb_);
        hold_from(0);
    }
    void display_open() override {}
    void display_attach(const u16* frame) override { frame_ = frame; }
    void present(const u16*) override {}
    Picture picture(s64) override { return Picture::OnRequest; }

    void poll_input() override {
        const s64 pass = pass_index();
        if (rb_.poll_ahead(pass)) return;
        if (replaying()) {
            if (rb_.replay(pass)) {
                set_replaying(false);
                sound_reconcile(rb_.replayed_from());
                fed_for_good(pass);
            }
            return;
        }
        if (rb_.ahead() > 0 && pass > 0) {
            // Back from the passes ahead: the machine is as it was saved.
            Savestate now;
            save_state(now);
            const Savestate* saved = rb_.state_at(pass);
            const std::string parts =
                saved ? state_digest(now).differs_from(state_digest(*saved)) : std::string("no state kept");
            if (!parts.empty() && differs_.empty()) differs_ = "pass " + std::to_string(pass) + ": " + parts;
            ++restored_;
        }
        if (pass > 0) mix(rb_.ahead() > 0 ? kBlock - kLook : kBlock);
        rb_.add_local(one_[static_cast<size_t>(pass)]);
        const s64 until = received_by(pass);
        while (rb_.peer_received() < until) rb_.add_peer(two_[static_cast<size_t>(rb_.peer_received())]);
        if (rb_.play(pass) < 0) fed_for_good(pass);
    }

    void wait_vsync() override {
        const s64 pass = pass_index();
        if (playing_ahead_now()) {
            if (shows_ahead(pass) && pass != shown_) {
                shown_ = pass;
                // The mixer's thread comes by while the passes ahead are up.
                if (pass - rb_.ahead() + 1 > 0) mix(kLook);
                const s64 real = pass - rb_.ahead() + 1;
                ++shown_count_;
                // What the window reads to know whether to send the picture.
                generations_.push_back(paint_frame());
                if (looked_at_.count(real)) write_picture(real);
            }
            return;
        }
        if (pass < 0 || pass == finished_) return;
        finished_ = pass;
        if (pass >= kEnd) finish();
    }
    void shutdown(int) override {}

private:
    static constexpr int kBlock = kAudioRate / 60;
    static constexpr int kLook = 64;

    void fed_for_good(s64 pass) { confirm_before(rb_.confirm_up_to(pass)); }

    void mix(int frames) {
        std::vector<s16> block(2 * static_cast<size_t>(frames));
        audio_mix(block.data(), frames);
        sound_.insert(sound_.end(), block.begin(), block.end());
    }

    void write_picture(s64 pass) {
        paint_frame();
        std::string reason;
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(pass));
        if (!console::png::write_frame_png(dir_ + name, frame_, reason)) _exit(3);
    }

    void finish() {
        mix(kBlock);
        // Every pass played is confirmed by now: remote 2's words came at once
        // for the last passes.
        if (rb_.confirmed_before() != pass_index() + 1) _exit(8);
        record_close();
        std::ofstream(dir_ + "/sound.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(sound_.data()), static_cast<std::streamsize>(sound_.size() * 2));
        std::ofstream generations(dir_ + "/generations.txt");
        for (u64 g : generations_) generations << g << "\n";
        generations.close();
        std::ofstream(dir_ + "/restored.txt")
            << restored_ << "\n" << shown_count_ << "\n" << rb_.figures().rollbacks << "\n" << differs_;
        std::string error;
        power_on(nullptr, {}, error);  // closes the events log
        _exit(0);
    }

    online::Rollback rb_;
    std::string dir_;
    std::set<s64> looked_at_;
    std::vector<u16> one_, two_;
    const u16* frame_ = nullptr;
    s64 finished_ = -1;
    s64 shown_ = -1;
    long shown_count_ = 0;
    std::vector<s16> sound_;
    std::vector<u64> generations_;  // of the picture shown at each real pass
    long restored_ = 0;
    std::string differs_;
};

void play(int ahead, const std::string& dir, const std::set<s64>& looked_at) {
    std::filesystem::create_directories(dir);
    const pid_t child = fork();
    if (child == 0) {
        alarm(120);  // a run that never reaches its end
        std::string error;
        if (!power_on(std::make_unique<OnlineWindowLike>(ahead, dir, looked_at), {60, dir + "/events.log"}, error))
            _exit(5);
        if (!start_recording(dir + "/session.rec", error)) _exit(6);
        run_game(console_game_main);
        _exit(7);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Whether the picture shown at real pass r, N ahead, rests on a guess of
// remote 2 that proves wrong: its word changes after the last one known.
bool guessed_wrong(s64 r, int ahead, const std::vector<u16>& two) {
    const s64 known = received_by(r - 1);
    const u16 guess = known > 0 ? two[static_cast<size_t>(known - 1)] : kConnectedBit;
    for (s64 q = known; q < r + ahead; ++q)
        if (two[static_cast<size_t>(q)] != guess) return true;
    return false;
}

// The picture shown at each real pass is that of the pass N ahead, played
// from what was known at its scan, right guesses and wrong; the confirmed
// outputs are those of the merged headless run, the sound that of the
// session without running ahead, and the machine comes back as it was.
TEST(RunAheadOnline, ShowsThePassAheadOfTheGuessesAndKeepsTheConfirmedOutputs) {
    TempDir dir;
    const std::vector<u16> one = remote1_words(), two = remote2_words();
    const std::string whole = merged(lines_of(one, 1, kEnd + 1), lines_of(two, 2, kEnd + 1));
    tarv_test::write_text(dir.file("merged.txt"), whole);
    const tarv_test::RunResult reference = tarv_test::run_tarv(
        {"--headless", "--input", dir.file("merged.txt"), "--passes", std::to_string(kEnd + 1), "--events",
         dir.file("events.log"), "--record", dir.file("session.rec")});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string events = tarv_test::read_text(dir.file("events.log"));
    ASSERT_NE(events.find("bar_bounce"), std::string::npos) << "the session meets no bar:\n" << events;

    play(0, dir.file("ahead0"), {});
    if (HasFatalFailure()) return;
    EXPECT_EQ(tarv_test::read_text(dir.file("ahead0/events.log")), events);
    const std::string sound0 = tarv_test::read_text(dir.file("ahead0/sound.raw"));
    ASSERT_FALSE(sound0.empty());

    for (int ahead : {1, 2}) {
        SCOPED_TRACE("run-ahead " + std::to_string(ahead));
        const std::string name = "ahead" + std::to_string(ahead);
        // Real passes whose picture ahead rests on a wrong guess, and on a
        // right one, through the match.
        std::set<s64> wrong, right;
        for (s64 r = 50; r + ahead <= kEnd; r += 3) {
            // Remote 1 held through the passes ahead, as they assume.
            bool held = true;
            for (s64 q = r; q < r + ahead; ++q) held = held && one[static_cast<size_t>(q)] == one[static_cast<size_t>(r - 1)];
            if (!held) continue;
            if (guessed_wrong(r, ahead, two)) {
                if (wrong.size() < 8 && r % 2 == 0) wrong.insert(r);
            } else if (right.size() < 8 && r % 5 == 0) {
                right.insert(r);
            }
        }
        ASSERT_GE(wrong.size(), 6u);
        ASSERT_GE(right.size(), 6u);
        std::set<s64> looked_at = wrong;
        looked_at.insert(right.begin(), right.end());
        std::string frames;
        for (s64 r : looked_at) {
            const std::string cut = dir.file(name + "-cut-" + std::to_string(r) + ".txt");
            tarv_test::write_text(cut, merged(lines_of(one, 1, r), lines_of(two, 2, received_by(r - 1))));
            const tarv_test::RunResult o = tarv_test::run_tarv(
                {"--headless", "--input", cut, "--passes", std::to_string(r + ahead), "--frames",
                 std::to_string(r + ahead - 1), "--frames-dir", dir.file(name + "-cut")});
            ASSERT_EQ(o.status, 0) << o.err;
            frames += (frames.empty() ? "" : ",") + std::to_string(r + ahead - 1);
        }
        // What the real passes come to once the words are in.
        const tarv_test::RunResult real =
            tarv_test::run_tarv({"--headless", "--input", dir.file("merged.txt"), "--passes", std::to_string(kEnd + 1),
                                 "--frames", frames, "--frames-dir", dir.file(name + "-real")});
        ASSERT_EQ(real.status, 0) << real.err;

        play(ahead, dir.file(name), looked_at);
        if (HasFatalFailure()) return;

        int differ = 0, wrong_shown = 0;
        for (s64 r : looked_at) {
            const std::string frame = tarv_test::frame_name(r + ahead - 1);
            const std::string shown = tarv_test::read_text(dir.file(name) + "/" + tarv_test::frame_name(r));
            const std::string want = tarv_test::read_text(dir.file(name + "-cut") + "/" + frame);
            ASSERT_FALSE(want.empty()) << r;
            if (shown != want && differ++ < 5)
                ADD_FAILURE() << "real pass " << r << ": not the picture of pass " << r + ahead - 1 << " as guessed";
            const bool same_as_real = shown == tarv_test::read_text(dir.file(name + "-real") + "/" + frame);
            if (right.count(r)) {
                EXPECT_TRUE(same_as_real) << "real pass " << r << ": a right guess shows otherwise";
            }
            if (wrong.count(r) && !same_as_real) ++wrong_shown;
        }
        EXPECT_EQ(differ, 0);
        // The wrong guesses are seen: the test would pass a window that
        // showed the real passes' pictures otherwise.
        EXPECT_GE(wrong_shown, 4) << "of " << wrong.size() << " pictures on wrong guesses";

        EXPECT_EQ(tarv_test::read_text(dir.file(name) + "/events.log"), events);
        EXPECT_EQ(tarv_test::read_text(dir.file(name) + "/session.rec"), tarv_test::read_text(dir.file("session.rec")));
        EXPECT_TRUE(tarv_test::read_text(dir.file(name) + "/sound.raw") == sound0)
            << "the sound differs from the session's without running ahead";
        const std::vector<std::string> restored = tarv_test::read_lines(dir.file(name) + "/restored.txt");
        ASSERT_GE(restored.size(), 3u);
        EXPECT_EQ(restored[0], std::to_string(kEnd)) << "real scans that came back from the passes ahead";
        EXPECT_EQ(restored[1], std::to_string(kEnd + 1)) << "pictures shown ahead";
        EXPECT_GT(std::stol(restored[2]), 20) << "rollbacks";
        EXPECT_EQ(restored.size() > 3 ? restored[3] : "", "") << "the machine after the passes ahead";

        // The title menu before the first press (pass 10) is one picture:
        // played ahead from the state kept, pass after pass, it keeps its
        // generation, so that a window sends nothing; the match moves it.
        const std::vector<std::string> gens = tarv_test::read_lines(dir.file(name) + "/generations.txt");
        ASSERT_EQ(gens.size(), static_cast<size_t>(kEnd + 1));
        for (s64 r = 2; r + ahead <= 10; ++r)
            EXPECT_EQ(gens[static_cast<size_t>(r)], gens[1]) << "the idle title shown anew at real pass " << r;
        std::set<std::string> distinct(gens.begin(), gens.end());
        EXPECT_GT(distinct.size(), 100u) << "pictures shown in the match";
    }
}

}  // namespace
