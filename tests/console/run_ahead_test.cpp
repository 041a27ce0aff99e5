// Run-ahead with the whole game, in-process, under a console backend of the
// test's own that does what the window does with it: the picture shown at
// each real pass is that of the last pass played ahead; the sound is mixed
// off the savestates' reach, as the window's own thread mixes it, and late,
// so that the mixer looks at the calls while passes are played ahead, as a
// thread of its own may. The
// headless program is the oracle: its pictures of the passes N ahead with
// the buttons held, and its events log, recording and sound, which the
// passes played ahead must leave as they are.
#include "console/system.h"
#include "console/video.h"
#include "core/backend.h"
#include "core/display.h"
#include "core/modplay.h"
#include "core/power.h"
#include "core/recorder.h"
#include "core/run_ahead.h"
#include "core/savestate.h"
#include "core/script_feed.h"
#include "core/state.h"
#include "core/video.h"
#include "png/png_writer.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace console::core;
using tarv_test::TempDir;

// Into a match against the computer with sounds on the title menu first;
// the left bar goes up and down, the ball meets bars and walls (each a
// sound), and a pause to end with.
const char* const kSession =
    "10 1 DOWN\n11 1 -\n14 1 DOWN\n15 1 -\n18 1 A\n19 1 -\n"
    "60 1 UP\n61 1 -\n64 1 UP\n65 1 -\n68 1 A\n69 1 -\n72 1 A\n73 1 -\n"
    "100 1 UP\n130 1 DOWN\n170 1 -\n200 1 UP\n215 1 -\n260 1 DOWN\n300 1 UP\n330 1 -\n"
    "400 1 DOWN\n440 1 -\n500 1 UP\n540 1 DOWN\n590 1 -\n600 1 PLUS\n601 1 -\n604 1 DOWN\n605 1 -\n";
constexpr s64 kEnd = 610;  // the last pass of every run

std::vector<s64> script_passes(const std::string& script) {
    std::vector<s64> out;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(std::stoll(line));
    return out;
}

// The script's lines up to pass p: what a player has pressed by then.
std::string script_until(const std::string& script, s64 p) {
    std::string out;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && std::stoll(line) <= p) out += line + "\n";
    return out;
}

class WindowLike final : public Backend {
public:
    WindowLike(int ahead, std::string dir, std::set<s64> looked_at)
        : dir_(std::move(dir)), looked_at_(std::move(looked_at)) {
        if (ahead > 0) ahead_.emplace(ahead);
    }
    bool open(const std::string& script, StartFailure& failure) { return script_.open(script, failure); }

    void video_init() override {
        if (ahead_) set_rewind(&*ahead_);
    }
    void display_open() override {}
    void display_attach(const u16* frame) override { frame_ = frame; }
    void present(const u16*) override {}
    Picture picture(s64) override { return Picture::OnRequest; }

    void poll_input() override {
        if (ahead_) {
            if (ahead_->poll() == RunAhead::Poll::Ahead) return;
            // Back from the passes ahead: the machine is as it was saved.
            Savestate now;
            save_state(now);
            const std::string parts = state_digest(now).differs_from(state_digest(ahead_->real()));
            if (!parts.empty() && differs_.empty())
                differs_ = "pass " + std::to_string(pass_index()) + ": " + parts;
            ++restored_;
            if (pass_index() > 0) mix(kBlock - kLook);
        }
        script_.feed(pass_index());
    }

    void wait_vsync() override {
        const s64 pass = pass_index();
        if (ahead_ && ahead_->playing_ahead()) {
            if (ahead_->shows(pass) && pass != shown_) {
                shown_ = pass;
                // The mixer's thread comes by: the start of the last real
                // pass's sound, its calls not yet taken.
                if (pass - ahead_->ahead() >= 0) mix(kLook);
                // Shown while the real pass pass - N waits for its blank.
                const s64 real = pass - ahead_->ahead();
                if (looked_at_.count(real)) write_picture(real);
            }
            return;
        }
        if (pass < 0 || pass == finished_) return;
        finished_ = pass;
        if (pass >= kEnd) {
            mix(kBlock);
            finish();
        }
    }
    void shutdown(int) override {}

private:
    static constexpr int kBlock = kAudioRate / 60;  // a pass's sound
    static constexpr int kLook = 64;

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
        record_close();
        std::string error;
        std::ofstream(dir_ + "/sound.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(sound_.data()), static_cast<std::streamsize>(sound_.size() * 2));
        std::ofstream(dir_ + "/restored.txt") << restored_ << "\n" << differs_;
        power_on(nullptr, {}, error);  // closes the events log
        _exit(0);
    }

    std::string dir_;
    std::set<s64> looked_at_;
    std::optional<RunAhead> ahead_;
    ScriptFeed script_;
    const u16* frame_ = nullptr;
    s64 finished_ = -1;
    s64 shown_ = -1;
    std::vector<s16> sound_;
    long restored_ = 0;
    std::string differs_;
};

// Plays the session in a child process (the game's variables start afresh)
// with run-ahead N; its outputs go to dir.
void play(int ahead, const std::string& script, const std::string& dir, const std::set<s64>& looked_at) {
    std::filesystem::create_directories(dir);
    const pid_t child = fork();
    if (child == 0) {
        alarm(120);  // a run that never reaches its end
        auto backend = std::make_unique<WindowLike>(ahead, dir, looked_at);
        StartFailure failure;
        if (!backend->open(script, failure)) _exit(4);
        std::string error;
        if (!power_on(std::move(backend), {60, dir + "/events.log"}, error)) _exit(5);
        if (!start_recording(dir + "/session.rec", error)) _exit(6);
        run_game(console_game_main);
        _exit(7);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

std::string wav_samples(const std::string& path) {
    const tarv_test::Wav wav = tarv_test::read_wav(path);
    return std::string(reinterpret_cast<const char*>(wav.samples.data()), wav.samples.size() * 2);
}

// At every real pass the picture shown is the headless program's picture
// of the pass N ahead, had nothing been pressed after the real pass: for
// passes where the session holds its buttons, its own pictures; where it
// presses something in between, those of the session cut at the real pass.
// And the passes played ahead change nothing the real ones write, nor the
// machine they come back to.
TEST(RunAhead, ShowsThePassAheadWithTheButtonsOfNowAndLeavesNoTrace) {
    TempDir dir;
    const std::string script = dir.file("session.txt");
    tarv_test::write_text(script, kSession);
    const std::vector<s64> lines = script_passes(kSession);

    const tarv_test::RunResult reference = tarv_test::run_tarv(
        {"--headless", "--input", script, "--passes", std::to_string(kEnd + 1), "--events", dir.file("events.log"),
         "--record", dir.file("session.rec"), "--audio", dir.file("sound.wav")});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string events = tarv_test::read_text(dir.file("events.log"));
    ASSERT_NE(events.find("bar_bounce"), std::string::npos) << "the session meets no bar:\n" << events;

    for (int ahead : {1, 2}) {
        SCOPED_TRACE("run-ahead " + std::to_string(ahead));
        const std::string name = "ahead" + std::to_string(ahead);
        // Passes held for the N ahead, every third one; and passes where a
        // press comes within them.
        std::set<s64> held, pressed;
        for (s64 p = 0; p + ahead <= kEnd; ++p) {
            bool quiet = true;
            for (s64 at : lines) quiet = quiet && !(at > p && at <= p + ahead);
            if (quiet && p % 3 == 0) held.insert(p);
            if (!quiet && (p == 9 || p == 99 || p == 259 || p == 599)) pressed.insert(p);
        }
        ASSERT_EQ(pressed.size(), 4u);
        std::string frames;
        for (s64 p : held) frames += (frames.empty() ? "" : ",") + std::to_string(p + ahead);
        const tarv_test::RunResult oracle =
            tarv_test::run_tarv({"--headless", "--input", script, "--passes", std::to_string(kEnd + 1), "--frames",
                                 frames, "--frames-dir", dir.file(name + "-headless")});
        ASSERT_EQ(oracle.status, 0) << oracle.err;
        for (s64 p : pressed) {
            const std::string cut = dir.file(name + "-cut-" + std::to_string(p) + ".txt");
            tarv_test::write_text(cut, script_until(kSession, p));
            const tarv_test::RunResult r = tarv_test::run_tarv(
                {"--headless", "--input", cut, "--passes", std::to_string(p + ahead + 1), "--frames",
                 std::to_string(p + ahead), "--frames-dir", dir.file(name + "-headless")});
            ASSERT_EQ(r.status, 0) << r.err;
        }

        std::set<s64> looked_at = held;
        looked_at.insert(pressed.begin(), pressed.end());
        play(ahead, script, dir.file(name), looked_at);
        if (HasFatalFailure()) return;

        int differ = 0;
        for (s64 p : looked_at) {
            const std::string shown = tarv_test::read_text(dir.file(name) + "/" + tarv_test::frame_name(p));
            const std::string want =
                tarv_test::read_text(dir.file(name + "-headless") + "/" + tarv_test::frame_name(p + ahead));
            ASSERT_FALSE(want.empty()) << p + ahead;
            if (shown != want && differ++ < 5) ADD_FAILURE() << "real pass " << p << ": not the picture of pass " << p + ahead;
        }
        EXPECT_EQ(differ, 0);

        EXPECT_EQ(tarv_test::read_text(dir.file(name) + "/events.log"), events);
        EXPECT_EQ(tarv_test::read_text(dir.file(name) + "/session.rec"), tarv_test::read_text(dir.file("session.rec")));
        EXPECT_TRUE(tarv_test::read_text(dir.file(name) + "/sound.raw") == wav_samples(dir.file("sound.wav")))
            << "the sound differs from the real passes'";
        const std::vector<std::string> restored = tarv_test::read_lines(dir.file(name) + "/restored.txt");
        ASSERT_FALSE(restored.empty());
        EXPECT_EQ(restored[0], std::to_string(kEnd + 1)) << "real scans that came back from the passes ahead";
        EXPECT_EQ(restored.size() > 1 ? restored[1] : "", "") << "the machine after the passes ahead";
    }
}

}  // namespace
