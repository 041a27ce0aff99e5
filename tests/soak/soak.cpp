// Seeded random play for as many passes as asked, checking after every pass
// what must always hold of the game's state.
//
//   tarv_soak [--passes N] [--seed S] [--first-session K] [--require-coverage]
//             [--sync-test D]
//
// Play is cut into sessions. A session is one run of the program: the game
// starts from power-on in a child process and plays until it takes "Exit",
// which ends that process, or until the session has had its share of passes.
// Running each session in a child lets the game's own exit(0) end a real
// process, so that the soak checks the way the program ends rather than
// stepping around it: the child records, at its exit, whether the pass that
// ended it was a title pass with A newly pressed on "Exit", and anything else
// (another exit, a crash, a sanitizer's report) fails the soak.
//
// With --sync-test D, the console's sync test runs all along: at every pass
// the machine goes back D passes and plays them again with the input they
// had, and the state it reaches must be the one first played; the players
// decide only the first time a pass is played.
//
// Each session draws from its own generator, seeded from S and K, and its
// video rate is 60 Hz for even K and 50 Hz for odd K; so one session can be
// replayed alone with --first-session K. A failure prints the seed, the
// session and the pass, and the command that replays it.
//
// The player is a model of two people at the remotes: one that mostly picks
// a menu row and presses A on it, tracks the ball in a match with a skill of
// its own, and now and then presses anything at all; remote 2 comes and
// goes; either remote can be left alone long enough for the idle timeout to
// switch it off. Its choices read the game's state, as a person reads the
// screen, so that matches are played out to 10 points and every screen is
// reached.
#include "game.h"

#include "GRRLIB.h"
#include "core/backend.h"
#include "core/video.h"
#include "core/modplay.h"
#include "core/power.h"
#include "core/savestate.h"
#include "core/state.h"
#include "core/sync_test.h"
#include "console/wpad.h"
#include "core/wpad.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// What a child hands back to the soak: shared memory that outlives it.

enum Ending : int { kRunning = 0, kThroughExit, kOutOfPasses, kFailed };

struct Coverage {
    std::int64_t passes_in_mode[5];
    std::int64_t passes_at_50hz;
    std::int64_t passes_at_60hz;
    std::int64_t matches_started;
    std::int64_t two_player_matches;
    std::int64_t hard_matches;
    std::int64_t points;
    std::int64_t matches_won[2];  // reached 10: left, right
    std::int64_t pauses;
    std::int64_t continues;
    std::int64_t online_sounds;
    std::int64_t idle_drops[2];
    std::int64_t connects[2];
    std::int64_t disconnects[2];
    std::int64_t exits;
};

struct SessionReport {
    int ending;
    std::int64_t passes;  // passes completed in this session
    Coverage seen;
};

// ---------------------------------------------------------------------------
// The generator of the players' choices: splitmix64.

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // From lo to hi, both included.
    int range(int lo, int hi) {
        return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // True with probability 1 in n.
    bool one_in(int n) { return next() % static_cast<std::uint64_t>(n) == 0; }
    // True with probability percent / 100.
    bool percent(int p) { return static_cast<int>(next() % 100) < p; }

private:
    std::uint64_t state_;
};

std::uint64_t session_seed(std::uint64_t seed, std::int64_t session) {
    Random r(seed ^ (0xD1B54A32D192ED03ULL * static_cast<std::uint64_t>(session + 1)));
    return r.next();
}

constexpr u32 kEveryButton[] = {
    WPAD_BUTTON_2,    WPAD_BUTTON_1,     WPAD_BUTTON_B,    WPAD_BUTTON_A,
    WPAD_BUTTON_MINUS, WPAD_BUTTON_HOME, WPAD_BUTTON_LEFT, WPAD_BUTTON_RIGHT,
    WPAD_BUTTON_DOWN, WPAD_BUTTON_UP,    WPAD_BUTTON_PLUS,
};

// ---------------------------------------------------------------------------
// The session: state of the child process.

struct Session {
    std::uint64_t seed = 0;
    std::int64_t index = 0;
    std::int64_t budget = 0;
    int rate = 60;
    SessionReport* report = nullptr;
    MatchRecord match{};
    bool in_title_pass = false;
    s32 title_row_before = 0;
};

// Saved with the machine: its match record is the game's.
CONSOLE_SAVED Session session;
int sync_distance = 0;

[[noreturn]] void fail(const char* format, ...) {
    char what[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    const MatchRecord& m = session.match;
    std::fprintf(stderr,
                 "soak: FAILED at seed %" PRIu64 ", session %" PRId64 ", pass %" PRId64
                 " (%d Hz): %s\n"
                 "soak: state: game_mode %d; title %d/%d, players %d/%d, pause %d/%d; "
                 "num_players %d, CPU_dif %d; scores %d:%d; ball (%d, %d) step (%d, %d); "
                 "bars %d/%d and %d/%d\n"
                 "soak: replay: tarv_soak --seed %" PRIu64 " --first-session %" PRId64
                 " --passes %" PRId64 "%s\n",
                 session.seed, session.index, console::core::pass_index(), session.rate, what, game_mode,
                 title_selected, title_position, players_selected, players_position,
                 pause_selected, pause_position, num_players, CPU_dif, P1_Score, P2_Score,
                 m.BallX, m.BallY, m.BallSpeedX, m.BallSpeedY, m.LBarX, m.LBarY, m.RBarX, m.RBarY,
                 session.seed, session.index, console::core::pass_index() + 1,
                 sync_distance ? (" --sync-test " + std::to_string(sync_distance)).c_str() : "");
    std::fflush(stderr);
    session.report->ending = kFailed;
    _exit(3);
}

// The title cursor's row once a pass's Down and Up tests have run.
s32 row_after_moves(s32 row, u32 down) {
    if ((down & WPAD_BUTTON_DOWN) && row < 3) ++row;
    if ((down & WPAD_BUTTON_UP) && row > 0) --row;
    return row;
}

// The only way out of a session: the game's exit, which must come from the
// title menu's "Exit" row chosen with A.
void on_game_exit(int status, void*) {
    const u32 down = WPAD_ButtonsDown(WPAD_CHAN_0);
    if (status != 0) fail("the program ended with status %d", status);
    if (!session.in_title_pass) fail("the program ended outside a title pass");
    if (!(down & WPAD_BUTTON_A)) fail("the program ended without A pressed");
    if (row_after_moves(session.title_row_before, down) != 3)
        fail("the program ended with the cursor on row %d, not on \"Exit\"",
             row_after_moves(session.title_row_before, down));
    session.report->seen.exits++;
    session.report->ending = kThroughExit;
    std::fflush(stdout);
    _exit(0);
}

// ---------------------------------------------------------------------------
// The people at the remotes.

class Players {
public:
    explicit Players(std::uint64_t seed) : random_(seed) {}

    // One scan's worth of reports.
    void play(int rate) {
        for (int chan = 0; chan < 2; ++chan) {
            Remote& r = remotes_[chan];
            if (r.on && WPAD_Probe(chan, nullptr) != WPAD_ERR_NONE && console::core::pass_index() > 0) {
                // Left alone too long: the console switched it off.
                session.report->seen.idle_drops[chan]++;
                r.on = false;
                r.buttons = 0;
            }
            if (r.wait > 0) {
                --r.wait;
                continue;
            }
            decide(chan, rate);
        }
    }

private:
    struct Remote {
        bool on = false;
        u32 buttons = 0;
        int wait = 0;       // passes before the next decision
        int target = -1;    // menu row this person is heading for
        int skill = 80;     // in a match: percent of decisions that follow the ball
    };

    void report(int chan, u32 buttons) {
        Remote& r = remotes_[chan];
        if (!r.on) session.report->seen.connects[chan]++;
        r.on = true;
        r.buttons = buttons;
        console::core::wpad_report(chan, buttons);
    }

    // Press for a pass or a few, then let go: a press is seen once.
    void tap(int chan, u32 buttons) {
        report(chan, buttons);
        remotes_[chan].wait = random_.range(0, 2);
        release_next_[chan] = true;
    }

    u32 any_buttons() {
        u32 b = 0;
        const int n = random_.range(1, 3);
        for (int i = 0; i < n; ++i) b |= kEveryButton[random_.range(0, 10)];
        return b;
    }

    // Moves the cursor of a menu towards a row, then chooses it with A.
    void steer(int chan, s32 row, int target) {
        if (row < target) tap(chan, WPAD_BUTTON_DOWN);
        else if (row > target) tap(chan, WPAD_BUTTON_UP);
        else tap(chan, WPAD_BUTTON_A);
    }

    int pick(std::initializer_list<int> weights) {
        int total = 0;
        for (int w : weights) total += w;
        int x = random_.range(0, total - 1), i = 0;
        for (int w : weights) {
            if (x < w) return i;
            x -= w;
            ++i;
        }
        return i - 1;
    }

    // Up or Down towards the ball, or a mistake.
    void follow_ball(int chan, s32 bar_y) {
        Remote& r = remotes_[chan];
        const MatchRecord& m = session.match;
        u32 b = 0;
        if (random_.percent(r.skill)) {
            const s32 ball_centre = m.BallY + 8, bar_centre = bar_y + 32;
            if (ball_centre < bar_centre - 8) b = WPAD_BUTTON_UP;
            else if (ball_centre > bar_centre + 8) b = WPAD_BUTTON_DOWN;
        } else {
            const u32 choices[] = {0, WPAD_BUTTON_UP, WPAD_BUTTON_DOWN,
                                   WPAD_BUTTON_UP | WPAD_BUTTON_DOWN};
            b = choices[random_.range(0, 3)];
        }
        if (b != r.buttons || random_.one_in(8)) report(chan, b);  // an unchanged report now and then
        r.wait = random_.range(0, 6);
    }

    void decide(int chan, int rate) {
        Remote& r = remotes_[chan];
        if (game_mode != last_mode_) {
            // A new screen: a new aim.
            last_mode_ = game_mode;
            remotes_[0].target = -1;
        }
        if (release_next_[chan]) {
            release_next_[chan] = false;
            report(chan, 0);
            r.wait = random_.range(0, 4);
            return;
        }
        // Walking away: no change for longer than the idle timeout.
        if (random_.one_in(chan == 0 ? 6000 : 3000)) {
            r.wait = 60 * rate + random_.range(0, 2 * rate);
            return;
        }
        if (chan == 1) {
            decide_second(rate);
            return;
        }
        // Remote 1 is switched off now and then, and on again later.
        if (random_.one_in(4000)) {
            console::core::wpad_disconnect(0);
            if (r.on) session.report->seen.disconnects[0]++;
            r.on = false;
            r.buttons = 0;
            r.wait = random_.range(1, rate);
            return;
        }
        if (random_.one_in(game_mode == MODE_MATCH ? 600 : 12)) {
            // A slip of the hand: anything, several times between two scans
            // now and then, so that the latch sees presses shorter than a pass.
            const int reports = random_.one_in(4) ? random_.range(2, 4) : 1;
            for (int i = 0; i < reports; ++i) report(0, any_buttons());
            r.wait = random_.range(0, 3);
            release_next_[0] = random_.percent(70);
            return;
        }
        switch (game_mode) {
        case MODE_TITLE:
            // New game mostly; Exit seldom, so a session lasts a while.
            if (r.target < 0 || random_.one_in(20)) r.target = pick({62, 12, 12, 10});
            steer(0, title_selected, r.target);
            break;
        case MODE_PLAYERS:
            if (r.target < 0 || random_.one_in(20)) r.target = pick({55, 35, 10});
            if (r.target == 0 && players_selected == 0 && random_.one_in(3)) {
                tap(0, random_.percent(50) ? WPAD_BUTTON_LEFT : WPAD_BUTTON_RIGHT);
            } else {
                steer(0, players_selected, r.target);
            }
            break;
        case MODE_MATCH:
            if (random_.one_in(1500)) {
                tap(0, WPAD_BUTTON_PLUS);
                break;
            }
            if (random_.one_in(200)) r.skill = random_.range(50, 99);
            follow_ball(0, session.match.LBarY);
            break;
        case MODE_PAUSE:
            if (r.target < 0 || random_.one_in(20)) r.target = pick({60, 25, 15});
            steer(0, pause_selected, r.target);
            break;
        case MODE_INFO:
            if (random_.one_in(10)) tap(0, random_.percent(50) ? WPAD_BUTTON_A : WPAD_BUTTON_B);
            else r.wait = random_.range(0, 5);
            break;
        default:
            break;
        }
    }

    void decide_second(int rate) {
        Remote& r = remotes_[1];
        if (!r.on) {
            // Switched on sometimes by a press, sometimes by itself.
            if (random_.one_in(3)) {
                if (random_.percent(50)) {
                    console::core::wpad_connect(1);
                    session.report->seen.connects[1]++;
                    r.on = true;
                    r.buttons = 0;
                } else {
                    report(1, any_buttons());
                    release_next_[1] = true;
                }
            }
            r.wait = random_.range(rate, 20 * rate);
            return;
        }
        if (random_.one_in(game_mode == MODE_MATCH && num_players == 2 ? 3000 : 150)) {
            console::core::wpad_disconnect(1);
            session.report->seen.disconnects[1]++;
            r.on = false;
            r.buttons = 0;
            r.wait = random_.range(1, 30 * rate);
            return;
        }
        if (game_mode == MODE_MATCH && num_players == 2) {
            if (random_.one_in(200)) r.skill = random_.range(50, 99);
            follow_ball(1, session.match.RBarY);
            return;
        }
        // Remote 2 only matters in a match of two; elsewhere its buttons
        // must change nothing.
        if (random_.one_in(4)) tap(1, any_buttons());
        else r.wait = random_.range(1, 60);
    }

    Random random_;
    Remote remotes_[2];
    bool release_next_[2] = {false, false};
    s32 last_mode_ = -1;
};

// ---------------------------------------------------------------------------
// A console backend that takes its input from the players and mixes the
// sound at every vertical blank, as the headless one does; like the headless
// one with no pictures to write, it has the kit skip every picture.

class SoakBackend : public console::core::Backend {
public:
    explicit SoakBackend(Players& players, int rate)
        : players_(players), rate_(rate), audio_(2 * (console::core::kAudioRate / rate)) {
        if (sync_distance > 0) sync_ = std::make_unique<console::core::SyncTest>(sync_distance);
    }
    void video_init() override {
        console::core::state().sound.mixer_on_game_thread = true;
        if (sync_) console::core::set_rewind(sync_.get());
    }
    void display_open() override {}
    void display_attach(const u16*) override {}
    void present(const u16*) override {}
    // The checks read the game's state, never its picture: nothing is drawn.
    Picture picture(s64) override { return Picture::Unseen; }
    void wait_vsync() override {
        if (console::core::pass_index() >= 0)
            console::core::audio_mix(audio_.data(), console::core::kAudioRate / rate_);
    }
    void poll_input() override {
        if (!sync_) {
            players_.play(rate_);
            return;
        }
        sync_->poll(console::core::pass_index(), [this] { players_.play(rate_); });
        if (!sync_->failure().empty()) fail("--sync-test: %s", sync_->failure().c_str());
    }
    void shutdown(int) override {}

private:
    std::unique_ptr<console::core::SyncTest> sync_;
    Players& players_;
    int rate_;
    std::vector<s16> audio_;
};

// ---------------------------------------------------------------------------
// The checks after every pass.

bool cursor_ok(s32 row, s32 position, s32 rows) {
    return row >= 0 && row < rows && position == 170 + 20 * row;
}

struct Before {
    s32 mode, title_row, pause_row, p1, p2;
};

void check(const Before& before) {
    const MatchRecord& m = session.match;
    Coverage& seen = session.report->seen;
    if (game_mode < MODE_TITLE || game_mode > MODE_PLAYERS)
        fail("game_mode holds %d, which names no screen", game_mode);
    if (!cursor_ok(title_selected, title_position, 4))
        fail("title cursor: row %d at y %d", title_selected, title_position);
    if (!cursor_ok(players_selected, players_position, 3))
        fail("players cursor: row %d at y %d", players_selected, players_position);
    if (!cursor_ok(pause_selected, pause_position, 3))
        fail("pause cursor: row %d at y %d", pause_selected, pause_position);
    if (P1_Score < 0 || P1_Score > 10 || P2_Score < 0 || P2_Score > 10)
        fail("scores %d:%d outside 0 to 10", P1_Score, P2_Score);
    if (num_players != 1 && num_players != 2) fail("num_players holds %d", num_players);
    if (CPU_dif != 2 && CPU_dif != 3) fail("CPU_dif holds %d", CPU_dif);

    // The bars: a player's moves stop at 45 and 335, in steps of 5 from 190.
    // The computer's bar stops only on the way down, once past 334; on the
    // way up it follows the ball's top edge, which never rises above 37, and
    // one step takes it at most CPU_dif - 1 beyond that.
    if (m.LBarX != 40 || m.RBarX != 600) fail("a bar left its column");
    if (m.LBarY < 45 || m.LBarY > 335 || (m.LBarY - 190) % 5 != 0)
        fail("left bar at y %d", m.LBarY);
    if (num_players == 2) {
        if (m.RBarY < 45 || m.RBarY > 335 || (m.RBarY - 190) % 5 != 0)
            fail("right bar, moved by remote 2, at y %d", m.RBarY);
    } else if (m.RBarY > 334 + CPU_dif || m.RBarY < 37 - CPU_dif + 1) {
        fail("computer's bar at y %d", m.RBarY);
    }
    // The ball: a point is given past 740 and -100, the walls turn it at 387
    // and 40 before it moves, and no step takes it further than that.
    if (m.BallX < -100 || m.BallX > 740 || m.BallY < 37 || m.BallY > 393)
        fail("ball at (%d, %d)", m.BallX, m.BallY);
    if (m.BallSpeedX < -5 || m.BallSpeedX > 8 || (m.BallSpeedX > -2 && m.BallSpeedX < 3) ||
        m.BallSpeedY < -4 || m.BallSpeedY > 6)
        fail("ball step (%d, %d)", m.BallSpeedX, m.BallSpeedY);

    // "Exit" chosen must end the program: this pass did not.
    const u32 down = WPAD_ButtonsDown(WPAD_CHAN_0);
    if (before.mode == MODE_TITLE && (down & WPAD_BUTTON_A) &&
        row_after_moves(before.title_row, down) == 3)
        fail("A on \"Exit\" did not end the program");

    // Figures of what the run went through.
    seen.passes_in_mode[before.mode]++;
    (session.rate == 50 ? seen.passes_at_50hz : seen.passes_at_60hz)++;
    if (before.mode != MODE_MATCH && before.mode != MODE_PAUSE && game_mode == MODE_MATCH) {
        seen.matches_started++;
        seen.two_player_matches += num_players == 2;
        seen.hard_matches += num_players == 1 && CPU_dif == 3;
    }
    if (before.mode == MODE_PAUSE && game_mode == MODE_MATCH && before.pause_row == 0 &&
        !(down & (WPAD_BUTTON_DOWN | WPAD_BUTTON_UP)))
        seen.continues++;
    if (before.mode == MODE_MATCH && game_mode == MODE_PAUSE) seen.pauses++;
    if (before.mode == MODE_MATCH) {
        seen.points += (P1_Score - before.p1) + (P2_Score - before.p2);
        if (game_mode == MODE_TITLE) seen.matches_won[P1_Score == 10 ? 0 : 1]++;
    }
    if (before.mode == MODE_TITLE && game_mode == MODE_TITLE && (down & WPAD_BUTTON_A) &&
        row_after_moves(before.title_row, down) == 2)
        seen.online_sounds++;
}

int play_session();

// One session in this (child) process: power-on, then main's loops.
[[noreturn]] void run_session() {
    Players players(session_seed(session.seed, session.index));
    std::string error;
    if (!console::core::power_on(std::make_unique<SoakBackend>(players, session.rate),
                           {session.rate, ""}, error)) {
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        _exit(2);
    }
    on_exit(on_game_exit, nullptr);
    // The game runs through the console's start, so that states can be saved.
    console::core::run_game(play_session);
    _exit(3);
}

int play_session() {
    start_up(session.match);

    SessionReport& report = *session.report;
    auto run = [&](void (*pass)(MatchRecord&)) {
        const Before before{game_mode, title_selected, pause_selected, P1_Score, P2_Score};
        session.in_title_pass = game_mode == MODE_TITLE;
        session.title_row_before = title_selected;
        pass(session.match);
        session.in_title_pass = false;
        // A pass played again by the sync test was checked and counted the
        // first time.
        if (console::core::replaying()) return;
        check(before);
        if (++report.passes >= session.budget) {
            report.ending = kOutOfPasses;
            _exit(0);
        }
    };
    auto info = [](MatchRecord&) { info_pass(); };
    // The frame loop of main, screen for screen in its order.
    for (;;) {
        while (game_mode == MODE_TITLE) run(title_pass);
        while (game_mode == MODE_MATCH) run(match_pass);
        while (game_mode == MODE_INFO) run(info);
        while (game_mode == MODE_PAUSE) run(pause_pass);
        while (game_mode == MODE_PLAYERS) run(players_pass);
        if (game_mode < MODE_TITLE || game_mode > MODE_PLAYERS)
            fail("game_mode holds %d: no screen loop takes it", game_mode);
    }
}

// ---------------------------------------------------------------------------

bool parse_count(const char* text, std::int64_t& out) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || v < 0) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t passes = 100000, first_session = 0, seed = 1;
    bool require_coverage = false;
    constexpr std::int64_t kSessionPasses = 25000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::int64_t distance = -1;
        std::int64_t* target = arg == "--passes"          ? &passes
                               : arg == "--seed"          ? &seed
                               : arg == "--first-session" ? &first_session
                               : arg == "--sync-test"     ? &distance
                                                          : nullptr;
        if (arg == "--require-coverage") {
            require_coverage = true;
        } else if (target != nullptr && i + 1 < argc && parse_count(argv[i + 1], *target)) {
            ++i;
            if (target == &distance) {
                if (distance < 1 || distance > 600) {
                    std::fprintf(stderr, "soak: --sync-test: from 1 to 600 passes\n");
                    return 2;
                }
                sync_distance = static_cast<int>(distance);
            }
        } else {
            std::fprintf(stderr,
                         "usage: tarv_soak [--passes N] [--seed S] [--first-session K] "
                         "[--require-coverage] [--sync-test D]\n");
            return 2;
        }
    }

    auto* shared = static_cast<SessionReport*>(mmap(nullptr, sizeof(SessionReport),
                                                    PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED) {
        std::perror("soak: mmap");
        return 1;
    }
    Coverage total{};
    std::int64_t done = 0, sessions = 0;
    for (std::int64_t k = first_session; done < passes; ++k, ++sessions) {
        std::memset(shared, 0, sizeof *shared);
        session.seed = static_cast<std::uint64_t>(seed);
        session.index = k;
        session.budget = std::min(kSessionPasses, passes - done);
        session.rate = k % 2 == 0 ? 60 : 50;
        session.report = shared;
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("soak: fork");
            return 1;
        }
        if (child == 0) run_session();
        int status = 0;
        if (waitpid(child, &status, 0) != child) {
            std::perror("soak: waitpid");
            return 1;
        }
        const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                           (shared->ending == kThroughExit || shared->ending == kOutOfPasses);
        if (!clean) {
            if (shared->ending != kFailed) {
                // A crash or a sanitizer's report: the child said what, not where.
                std::fprintf(stderr,
                             "soak: FAILED at seed %" PRId64 ", session %" PRId64
                             ", pass %" PRId64 ": the session ended with %s %d\n"
                             "soak: replay: tarv_soak --seed %" PRId64 " --first-session %" PRId64
                             " --passes %" PRId64 "\n",
                             seed, k, shared->passes,
                             WIFSIGNALED(status) ? "signal" : "status",
                             WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), seed, k,
                             shared->passes + 1);
            }
            return 1;
        }
        done += shared->passes;
        const Coverage& s = shared->seen;
        for (int i = 0; i < 5; ++i) total.passes_in_mode[i] += s.passes_in_mode[i];
        total.passes_at_50hz += s.passes_at_50hz;
        total.passes_at_60hz += s.passes_at_60hz;
        total.matches_started += s.matches_started;
        total.two_player_matches += s.two_player_matches;
        total.hard_matches += s.hard_matches;
        total.points += s.points;
        total.pauses += s.pauses;
        total.continues += s.continues;
        total.online_sounds += s.online_sounds;
        total.exits += s.exits;
        for (int i = 0; i < 2; ++i) {
            total.matches_won[i] += s.matches_won[i];
            total.idle_drops[i] += s.idle_drops[i];
            total.connects[i] += s.connects[i];
            total.disconnects[i] += s.disconnects[i];
        }
    }

    const Coverage& t = total;
    std::printf("soak: seed %" PRId64 ": %" PRId64 " passes in %" PRId64
                " sessions (%" PRId64 " at 60 Hz, %" PRId64 " at 50 Hz), %" PRId64
                " ended through \"Exit\"\n",
                seed, done, sessions, t.passes_at_60hz, t.passes_at_50hz, t.exits);
    std::printf("soak: passes per screen: title %" PRId64 ", match %" PRId64 ", information %" PRId64
                ", pause %" PRId64 ", players %" PRId64 "\n",
                t.passes_in_mode[0], t.passes_in_mode[1], t.passes_in_mode[2],
                t.passes_in_mode[3], t.passes_in_mode[4]);
    std::printf("soak: matches %" PRId64 " (%" PRId64 " of two players, %" PRId64
                " on Hard), points %" PRId64 ", won at 10 %" PRId64 ":%" PRId64 ", pauses %" PRId64
                ", continued %" PRId64 ", online sounds %" PRId64 "\n",
                t.matches_started, t.two_player_matches, t.hard_matches, t.points,
                t.matches_won[0], t.matches_won[1], t.pauses, t.continues, t.online_sounds);
    std::printf("soak: remote 1: %" PRId64 " connects, %" PRId64 " disconnects, %" PRId64
                " idle drops; remote 2: %" PRId64 " connects, %" PRId64 " disconnects, %" PRId64
                " idle drops\n",
                t.connects[0], t.disconnects[0], t.idle_drops[0], t.connects[1], t.disconnects[1],
                t.idle_drops[1]);

    if (require_coverage) {
        // A soak that never reached a part of the game proves nothing of it.
        struct Need {
            const char* what;
            std::int64_t got;
        } needs[] = {
            {"passes at 50 Hz", t.passes_at_50hz},
            {"passes at 60 Hz", t.passes_at_60hz},
            {"information screen", t.passes_in_mode[MODE_INFO]},
            {"pause menu", t.passes_in_mode[MODE_PAUSE]},
            {"two-player matches", t.two_player_matches},
            {"matches on Hard", t.hard_matches},
            {"matches won by the left bar", t.matches_won[0]},
            {"matches won by the right bar", t.matches_won[1]},
            {"continued matches", t.continues},
            {"online sounds", t.online_sounds},
            {"sessions ended through Exit", t.exits},
            {"disconnects of remote 1", t.disconnects[0]},
            {"disconnects of remote 2", t.disconnects[1]},
            {"idle drops of remote 1", t.idle_drops[0]},
            {"idle drops of remote 2", t.idle_drops[1]},
        };
        bool short_of = false;
        for (const Need& n : needs) {
            if (n.got == 0) {
                std::fprintf(stderr, "soak: the run had no %s\n", n.what);
                short_of = true;
            }
        }
        if (short_of) return 1;
    }
    return 0;
}
