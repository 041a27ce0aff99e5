// The whole program under the headless console: the order of the screens,
// the frames around each change, the sounds, the end, and replays.
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tarv_test::Picture;
using tarv_test::read_lines;
using tarv_test::read_png;
using tarv_test::Rgb;
using tarv_test::RunResult;
using tarv_test::TempDir;
using tarv_test::widened;

constexpr std::uint16_t WHITE = 0xFFFF;
constexpr std::uint16_t BLACK = 0x0000;
constexpr std::uint16_t BOX_GREY = 0x2104;
constexpr std::uint16_t CENTRE_BLUE = 0x1111;
constexpr std::uint16_t DISABLED_GREY = 0x528A;
constexpr std::uint16_t WARNING_RED = 0xF984;
constexpr int kBlockFrames = 800;  // one pass of sound at 60 Hz

struct GameRun {
    TempDir dir;
    RunResult result;
    std::string frames() const { return dir.path().string(); }
    Picture frame(long long pass) const { return read_png(dir.file(tarv_test::frame_name(pass))); }
    bool has_frame(long long pass) const {
        return std::filesystem::exists(dir.file(tarv_test::frame_name(pass)));
    }
    std::vector<std::string> events() const { return read_lines(dir.file("events.txt")); }
};

// Runs the game for `passes` passes with this input script, writing the
// frames of the passes in `frames` (a --frames list), the events and the sound.
void play(GameRun& run, const std::string& script, int passes, const std::string& frames) {
    tarv_test::write_text(run.dir.file("input.txt"), script);
    std::vector<std::string> args = {"--headless",
                                     "--passes",
                                     std::to_string(passes),
                                     "--input",
                                     run.dir.file("input.txt"),
                                     "--events",
                                     run.dir.file("events.txt"),
                                     "--audio",
                                     run.dir.file("audio.wav")};
    if (!frames.empty()) {
        args.insert(args.end(), {"--frames", frames, "--frames-dir", run.frames()});
    }
    run.result = tarv_test::run_tarv(args);
}

int count_colour(const Picture& p, int x0, int y0, int x1, int y1, std::uint16_t colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) n += p.at(x, y) == widened(colour);
    }
    return n;
}

// Which screen a frame shows, from pixels that only that screen has.
std::string screen_of(const Picture& p) {
    if (p.width != 640 || p.height != 480) return "no frame";
    if (p.at(320, 300) == widened(CENTRE_BLUE)) return "match";
    if (p.at(45, 100) == widened(WHITE)) {
        return p.at(150, 200) == widened(BOX_GREY) ? "pause" : "information";
    }
    if (p.at(150, 256) == widened(WHITE)) return "title";
    if (p.at(150, 236) == widened(WHITE)) return "players";
    if (p.at(150, 200) == widened(BLACK)) return "black";
    return "unknown";
}

// The row the menu cursor ">" is drawn on: the one whose cell has white.
int cursor_row(const Picture& p, int rows) {
    int row = -1;
    for (int r = 0; r < rows; ++r) {
        if (count_colour(p, 50, 170 + 20 * r, 58, 185 + 20 * r, WHITE) > 0) {
            if (row >= 0) return -2;
            row = r;
        }
    }
    return row;
}

std::vector<std::string> without_pass(const std::vector<std::string>& lines,
                                      const std::string& kind) {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        if (l.find(" " + kind) != std::string::npos) out.push_back(l);
    }
    return out;
}

TEST(HeadlessGame, ScreensChangeWithoutALostOrAddedFrame) {
    GameRun run;
    play(run,
         "1 1 A\n2 1 -\n"            // New game
         "3 1 A\n4 1 -\n"            // 1P VS CPU
         "6 1 PLUS\n7 1 -\n"         // pause
         "8 1 A\n9 1 -\n"            // Continue
         "10 1 PLUS\n11 1 -\n"       // pause
         "12 1 DOWN\n13 1 -\n14 1 DOWN\n15 1 -\n"
         "16 1 A\n17 1 -\n"          // Main menu
         "18 1 DOWN\n19 1 -\n"
         "20 1 A\n21 1 -\n"          // Information
         "22 1 B\n23 1 -\n",         // back to the title
         26, "0-25");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const std::vector<std::string> expected = {
        "title", "title", "players", "players", "match", "match", "match", "pause", "pause",
        "match", "match", "pause", "pause", "pause", "pause", "pause", "pause", "title",
        "title", "title", "title", "information", "information", "title", "title", "title"};
    for (int pass = 0; pass < 26; ++pass) {
        EXPECT_EQ(screen_of(run.frame(pass)), expected[pass]) << "pass " << pass;
    }
    // The title moves its cursor in the pass after the press, the pause menu
    // in the same pass.
    EXPECT_EQ(cursor_row(run.frame(18), 4), 0);
    EXPECT_EQ(cursor_row(run.frame(19), 4), 1);
    EXPECT_EQ(cursor_row(run.frame(23), 4), 1) << "back on \"Information\"";
    EXPECT_EQ(cursor_row(run.frame(12), 3), 1);
    EXPECT_EQ(cursor_row(run.frame(14), 3), 2);
    EXPECT_EQ(cursor_row(run.frame(17), 4), 0) << "the title cursor stayed on \"New game\"";

    EXPECT_EQ(without_pass(run.events(), "mod-stop"),
              (std::vector<std::string>{"6 mod-stop -1", "10 mod-stop -1", "18 mod-stop -1"}));
}

TEST(HeadlessGame, ExitEndsWithStatus0InThePassOfTheA) {
    GameRun run;
    play(run, "1 1 B\n2 1 -\n3 1 A\n", 50, "0-2");
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    const std::vector<std::string> events = run.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "3 exit 0");
    EXPECT_TRUE(run.has_frame(2));
    EXPECT_EQ(cursor_row(run.frame(2), 4), 3) << "B put the cursor on \"Exit\"";

    // The pass of the A never reaches its wait: its picture never comes.
    GameRun further;
    play(further, "1 1 B\n2 1 -\n3 1 A\n", 50, "0-10");
    EXPECT_EQ(further.result.status, 2);
    EXPECT_EQ(further.result.err, "tarv: --frames: pass 3 never came: the game exited at pass 3\n");
    EXPECT_TRUE(further.has_frame(2));
    EXPECT_FALSE(further.has_frame(3));
}

TEST(HeadlessGame, OnlineModePlaysTheWallSoundUntilTheNextCursorMove) {
    GameRun run;
    play(run,
         "1 1 DOWN\n2 1 -\n3 1 DOWN\n4 1 -\n"
         "5 1 A\n6 1 -\n"
         "9 1 UP\n10 1 -\n",
         12, "");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(without_pass(run.events(), "mod-"),
              (std::vector<std::string>{"1 mod-stop -1", "3 mod-stop -1", "5 mod-set bounce.wav",
                                        "5 mod-start 0", "9 mod-stop 0"}));

    const tarv_test::Wav wav = tarv_test::read_wav(run.dir.file("audio.wav"));
    ASSERT_EQ(wav.rate, 48000);
    ASSERT_EQ(wav.channels, 2);
    ASSERT_GE(wav.samples.size(), size_t{12 * kBlockFrames * 2});
    auto loud = [&](int pass) {
        int n = 0;
        for (int i = pass * kBlockFrames * 2; i < (pass + 1) * kBlockFrames * 2; ++i) {
            n += wav.samples[i] != 0;
        }
        return n;
    };
    for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(loud(pass), 0) << "pass " << pass;
    for (int pass = 5; pass < 9; ++pass) EXPECT_GT(loud(pass), 0) << "pass " << pass;
    for (int pass = 9; pass < 12; ++pass) EXPECT_EQ(loud(pass), 0) << "pass " << pass;
}

TEST(HeadlessGame, TwoPlayerMatchOnceRemote2Connects) {
    GameRun run;
    play(run,
         "1 1 A\n2 1 -\n"      // New game
         "3 1 DOWN\n4 1 -\n"   // on 1P VS 2P
         "5 1 A\n6 1 -\n"      // nothing: remote 2 is absent
         "7 2 connect\n"
         "9 1 A\n10 1 -\n"     // 1P VS 2P
         "12 2 PLUS\n13 2 -\n" // remote 2 cannot pause
         "14 2 DOWN\n"
         "16 1 PLUS\n17 1 -\n",
         20, "0-19");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const Picture absent = run.frame(6);
    EXPECT_EQ(screen_of(absent), "players");
    EXPECT_GT(count_colour(absent, 70, 190, 141, 205, DISABLED_GREY), 0);
    EXPECT_EQ(count_colour(absent, 70, 190, 141, 205, WHITE), 0);
    EXPECT_GT(count_colour(absent, 140, 300, 508, 315, WARNING_RED), 0);

    const Picture present = run.frame(8);
    EXPECT_EQ(screen_of(present), "players");
    EXPECT_EQ(count_colour(present, 70, 190, 141, 205, DISABLED_GREY), 0);
    EXPECT_GT(count_colour(present, 70, 190, 141, 205, WHITE), 0);
    EXPECT_EQ(count_colour(present, 0, 238, 639, 439, WARNING_RED), 0);

    for (int pass = 10; pass <= 16; ++pass) {
        EXPECT_EQ(screen_of(run.frame(pass)), "match") << "pass " << pass;
    }
    EXPECT_EQ(screen_of(run.frame(17)), "pause");
    // "Player 2" in place of "CPU": its first cell, at x 545, has ink.
    EXPECT_GT(count_colour(run.frame(10), 545, 415, 553, 430, WHITE), 0);
    // Remote 2 held Down from pass 14: the right bar came down 5 a pass
    // (drawn before each move, so pass 15 shows the first step).
    const Picture p = run.frame(16);
    EXPECT_EQ(p.at(600, 200), widened(WHITE));
    EXPECT_EQ(p.at(600, 199), widened(BLACK));
}

TEST(HeadlessGame, MatchFrameColoursInThePicture) {
    GameRun run;
    play(run, "1 1 A\n2 1 -\n3 1 A\n4 1 -\n", 6, "5");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const Picture p = run.frame(5);
    // RGB565 words widened by repeating their top bits.
    EXPECT_EQ(p.at(320, 300), (Rgb{16, 32, 140})) << "centre line 0x1111";
    EXPECT_EQ(p.at(25, 40), (Rgb{255, 255, 255})) << "top wall";
    EXPECT_EQ(p.at(24, 40), (Rgb{0, 0, 0}));
    EXPECT_EQ(p.at(25, 402), (Rgb{255, 255, 255})) << "bottom wall";
    EXPECT_EQ(p.at(26, 400), (Rgb{0, 0, 0}));
    // The second match pass draws the ball one step from the serve.
    EXPECT_EQ(p.at(311 + 4, 190 + 2), (Rgb{255, 255, 255}));
    EXPECT_EQ(p.at(311 + 3, 190 + 2), (Rgb{0, 0, 0}));
}

TEST(HeadlessGame, SameScriptGivesTheSameFramesEventsAndSound) {
    const std::string script =
        "1 1 A\n2 1 -\n3 1 RIGHT\n4 1 -\n5 1 A\n6 1 -\n"
        "20 1 UP\n60 1 -\n90 1 DOWN\n200 1 -\n"
        "400 1 PLUS\n401 1 -\n402 1 DOWN\n403 1 -\n404 1 A\n405 1 -\n";
    GameRun first, second;
    play(first, script, 600, "0,10,100-102,300,403,599");
    play(second, script, 600, "0,10,100-102,300,403,599");
    ASSERT_EQ(first.result.status, 0) << first.result.err;
    ASSERT_EQ(second.result.status, 0) << second.result.err;
    for (long long pass : {0, 10, 100, 101, 102, 300, 403, 599}) {
        const std::string name = tarv_test::frame_name(pass);
        EXPECT_EQ(tarv_test::read_text(first.dir.file(name)),
                  tarv_test::read_text(second.dir.file(name)))
            << name;
    }
    EXPECT_EQ(tarv_test::read_text(first.dir.file("events.txt")),
              tarv_test::read_text(second.dir.file("events.txt")));
    EXPECT_EQ(tarv_test::read_text(first.dir.file("audio.wav")),
              tarv_test::read_text(second.dir.file("audio.wav")));
    // The match did bounce, so the comparison covers sound.
    EXPECT_FALSE(without_pass(first.events(), "mod-start").empty());
}

}  // namespace
