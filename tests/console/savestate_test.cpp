// Savestates: what a state's digest covers, the sync test finding a
// variable that a state leaves out, and the whole program played with a
// state brought back at every pass giving the very bytes of a run without.
#include "console/saved.h"
#include "console/video.h"
#include "console/wpad.h"
#include "core/backend.h"
#include "core/power.h"
#include "core/savestate.h"
#include "core/state.h"
#include "core/sync_test.h"
#include "core/video.h"
#include "core/wpad.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>

// This test program's own "game": variables a state keeps, and one it does
// not.
CONSOLE_SAVED s32 kept_count = 0;
CONSOLE_SAVED u64 kept_mixture = 1;
s32 unkept_count = 0;

namespace {

using namespace console::core;
using tarv_test::TempDir;

// Every byte of the game's variables, every field of the console's part:
// changing any one of them changes the digest, in the part named for it
// and in the whole.
TEST(Savestate, TheDigestChangesWithEveryPartItCovers) {
    Savestate base;
    base.game = game_variables();
    ASSERT_GE(base.game.size(), sizeof kept_count + sizeof kept_mixture);
    base.machine.pass = 77;
    base.machine.mixer_saved = true;
    const StateDigest before = state_digest(base);

    struct Change {
        std::string what;
        std::function<void(Savestate&)> change;
        u64 StateDigest::*part;
    };
    std::vector<Change> changes = {
        {"pass", [](Savestate& s) { s.machine.pass++; }, &StateDigest::clock},
        {"idle timeout", [](Savestate& s) { s.machine.idle_timeout_seconds = 60; }, &StateDigest::remotes},
        {"sound call pending", [](Savestate& s) { s.machine.sound_call_pending = true; }, &StateDigest::sound},
        {"mixer playing", [](Savestate& s) { s.machine.mixer_playing = true; }, &StateDigest::sound},
        {"song row", [](Savestate& s) { s.machine.player.row = 5; }, &StateDigest::sound},
        {"song order", [](Savestate& s) { s.machine.player.order = 1; }, &StateDigest::sound},
        {"tick", [](Savestate& s) { s.machine.player.tick_in_row = 2; }, &StateDigest::sound},
        {"frames to the next tick", [](Savestate& s) { s.machine.player.tick_frames_left = 9; }, &StateDigest::sound},
        {"voice volume", [](Savestate& s) { s.machine.player.voices[3].volume = 40; }, &StateDigest::sound},
        {"voice position", [](Savestate& s) { s.machine.player.voices[1].position = 1u << 20; }, &StateDigest::sound},
        {"voice period", [](Savestate& s) { s.machine.player.voices[2].period = 428; }, &StateDigest::sound},
        {"voice sounding", [](Savestate& s) { s.machine.player.voices[0].sounding = true; }, &StateDigest::sound},
    };
    for (int r = 0; r < 4; ++r) {
        const std::string n = "remote " + std::to_string(r + 1) + " ";
        changes.push_back({n + "connected",
                           [r](Savestate& s) { s.machine.remotes[r].connected = true; }, &StateDigest::remotes});
        changes.push_back({n + "state", [r](Savestate& s) { s.machine.remotes[r].state = 8; },
                           &StateDigest::remotes});
        changes.push_back({n + "held", [r](Savestate& s) { s.machine.remotes[r].held = 8; },
                           &StateDigest::remotes});
        changes.push_back({n + "down", [r](Savestate& s) { s.machine.remotes[r].down = 8; },
                           &StateDigest::remotes});
        changes.push_back({n + "last activity",
                           [r](Savestate& s) { s.machine.remotes[r].last_activity = 3; }, &StateDigest::remotes});
        changes.push_back({n + "queue",
                           [r](Savestate& s) { s.machine.remotes[r].queue.push_back({RemoteInput::Report, 8}); },
                           &StateDigest::remotes});
    }
    for (size_t i = 0; i < base.game.size(); ++i)
        changes.push_back({"game byte " + std::to_string(i),
                           [i](Savestate& s) { s.game[i] ^= 0x10; }, &StateDigest::game});

    for (const Change& c : changes) {
        Savestate s = base;
        c.change(s);
        const StateDigest after = state_digest(s);
        EXPECT_NE(after.*(c.part), before.*(c.part)) << c.what;
        EXPECT_NE(after.all(), before.all()) << c.what;
        EXPECT_NE(after.differs_from(before), "") << c.what;
        // What two machines must agree on leaves the module player out: a
        // window's mixer plays on a thread of its own, out of the state.
        if (c.part == &StateDigest::sound)
            EXPECT_EQ(after.shared_game(), before.shared_game()) << c.what;
        else
            EXPECT_NE(after.shared_game(), before.shared_game()) << c.what;
    }
}

// A console backend for a game of this test's own; its input is a count.
class CountingBackend final : public Backend {
public:
    explicit CountingBackend(SyncTest& sync) : sync_(sync) {}
    void video_init() override { set_rewind(&sync_); }
    void display_open() override {}
    void display_attach(const u16*) override {}
    void present(const u16*) override {}
    void wait_vsync() override {}
    void poll_input() override {
        const s64 pass = pass_index();
        sync_.poll(pass, [pass] { wpad_report(0, pass % 3 == 0 ? u32{WPAD_BUTTON_A} : 0u); });
    }
    void shutdown(int) override {}

private:
    SyncTest& sync_;
};

// What the child's run found: the sync test's words, or "" when it passed.
struct Found {
    char failure[256];
    long checked;
};
Found* found = nullptr;
bool use_unkept = false;

int little_game() {
    VIDEO_Init();
    for (;;) {
        WPAD_ScanPads();
        kept_count += (WPAD_ButtonsDown(0) & WPAD_BUTTON_A) ? 1 : 0;
        // The mixture depends on a variable the state leaves out, or not.
        kept_mixture = kept_mixture * 31 + static_cast<u64>(use_unkept ? unkept_count++ : kept_count);
        VIDEO_WaitVSync();
        if (pass_index() >= 199) break;
    }
    return 0;
}

Found run_little_game(bool unkept, int distance) {
    found = static_cast<Found*>(
        mmap(nullptr, sizeof(Found), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    std::memset(found, 0, sizeof *found);
    const pid_t child = fork();
    if (child == 0) {
        use_unkept = unkept;
        SyncTest sync(distance);
        std::string error;
        power_on(std::make_unique<CountingBackend>(sync), {60, ""}, error);
        run_game([] {
            return little_game();
        });
        std::snprintf(found->failure, sizeof found->failure, "%s", sync.failure().c_str());
        found->checked = sync.checked();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Found result = *found;
    munmap(found, sizeof(Found));
    return result;
}

TEST(Savestate, TheSyncTestFindsAVariableAStateLeavesOut) {
    const Found good = run_little_game(false, 5);
    EXPECT_STREQ(good.failure, "");
    EXPECT_EQ(good.checked, 199);
    const Found bad = run_little_game(true, 5);
    EXPECT_STREQ(bad.failure, "pass 1 played again from pass 0 differs in the game's variables");
}

// A long session of random play by both players, for the whole program: a
// run that brings a state back at every pass and plays from it writes the
// same events, sound, pictures and recording as a run that never does.
std::string random_session(unsigned seed, long passes) {
    std::mt19937 random(seed);
    // Into a match of two, then remote 1 holds anything but A for a few
    // passes at a time; its A comes only at the end of two moves, never
    // three rows down on the title menu: "Exit" is never taken. A pause and
    // "Continue" now and then, and a new game every 1200 passes or so.
    std::vector<std::pair<long, std::string>> lines = {{0, "2 connect"}};
    long pass = 10;
    auto presses = [&](std::initializer_list<const char*> buttons) {
        for (const char* b : buttons) {
            lines.push_back({pass, std::string("1 ") + b});
            lines.push_back({pass + 1, "1 -"});
            pass += 2 + static_cast<long>(random() % 3);
        }
    };
    const char* one[] = {"UP", "DOWN", "-", "-", "UP+DOWN", "LEFT", "RIGHT", "B", "HOME", "UP+B"};
    const char* two[] = {"UP", "DOWN", "-", "A", "disconnect", "connect", "UP+A"};
    presses({"A", "DOWN", "A"});
    long next_game = 1200;
    while (pass < passes) {
        if (pass >= next_game) {
            presses({"UP", "UP", "UP", "A", "UP", "UP", "DOWN", "A"});
            next_game += 1200;
        } else if (random() % 40 == 0) {
            presses({"PLUS", "UP", "UP", "A"});
        } else {
            lines.push_back({pass, std::string("1 ") + one[random() % 10]});
            pass += 1 + static_cast<long>(random() % 9);
        }
        if (random() % 2) lines.push_back({pass + static_cast<long>(random() % 3), std::string("2 ") + two[random() % 7]});
    }
    std::stable_sort(lines.begin(), lines.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::string s;
    for (const auto& [at, text] : lines) s += std::to_string(at) + " " + text + "\n";
    return s;
}

TEST(Savestate, BroughtBackAtEveryPassTheWholeProgramWritesTheSameBytes) {
    TempDir dir;
    constexpr long kPasses = 9000;
    std::mt19937 random(9);
    std::string frames;
    for (int i = 0; i < 12; ++i) frames += (i ? "," : "") + std::to_string(random() % kPasses);
    auto run = [&](const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> args = {"--headless", "--passes", std::to_string(kPasses), "--input", dir.file("play.txt"),
                                         "--events", dir.file(name + ".log"), "--audio", dir.file(name + ".wav"),
                                         "--record", dir.file(name + ".rec"), "--frames", frames, "--frames-dir",
                                         dir.file(name)};
        args.insert(args.end(), more.begin(), more.end());
        return tarv_test::run_tarv(args);
    };
    tarv_test::write_text(dir.file("play.txt"), random_session(3, kPasses));
    const tarv_test::RunResult plain = run("plain", {});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string events = tarv_test::read_text(dir.file("plain.log"));
    // The session was played: matches with sounds, to the end.
    EXPECT_GT(std::count(events.begin(), events.end(), '\n'), 100) << events;
    ASSERT_EQ(events.find(" exit "), std::string::npos) << events;
    for (int distance : {1, 12, 31}) {
        SCOPED_TRACE("--sync-test " + std::to_string(distance));
        const std::string name = "back" + std::to_string(distance);
        const tarv_test::RunResult again = run(name, {"--sync-test", std::to_string(distance)});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.err, "tarv: --sync-test: " + std::to_string(kPasses - 1) + " passes played again from " +
                                 std::to_string(distance) + " passes back, each the same\n");
        EXPECT_EQ(tarv_test::read_text(dir.file(name + ".log")), events);
        EXPECT_TRUE(tarv_test::read_text(dir.file(name + ".wav")) == tarv_test::read_text(dir.file("plain.wav")));
        EXPECT_EQ(tarv_test::read_text(dir.file(name + ".rec")), tarv_test::read_text(dir.file("plain.rec")));
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("plain"))) {
            const std::string picture = entry.path().filename().string();
            EXPECT_TRUE(tarv_test::read_text(dir.file(name) + "/" + picture) == tarv_test::read_text(entry.path().string()))
                << picture;
        }
    }
}

}  // namespace
