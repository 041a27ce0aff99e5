// Prints what savestates cost: the size of a state, the time to save one
// and to bring one back, and what going back 12 passes and playing them
// again costs a pass. The game itself plays: a match against the computer,
// the left bar moving at random, drawn in full at every pass.
//
// Usage: savestate_figures [PASSES]   (default 20000)
//
// Each figure comes from a run of its own, in a child process, since the
// game's main never returns.
#include "console/wpad.h"
#include "core/backend.h"
#include "core/modplay.h"
#include "core/power.h"
#include "core/savestate.h"
#include "core/state.h"
#include "core/sync_test.h"
#include "core/video.h"
#include "core/wpad.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// Runs the same scripted match once per mode, each in a forked child, and prints one mode's
// figures per child. The backend drives everything from the game's own calls: poll_input feeds the
// remote, wait_vsync mixes sound and ends the run at the last pass, and the Rewind hooks save or
// load states in between. The mode has to be set before the backend is built, since its
// constructor and video_init choose the hooks by it.
int console_game_main();

namespace {

using namespace console::core;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

enum class Mode { Plain, Save, Restore, Rollback };

long passes = 20000;
Mode mode = Mode::Plain;
constexpr int kRepeat = 1000;

// Into a match against the computer, then the left bar at random.
void play(s64 pass) {
    static unsigned random = 1;
    if (pass == 0) wpad_connect(0);
    if (pass == 10 || pass == 20) wpad_report(0, WPAD_BUTTON_A);
    if (pass == 12 || pass == 21) wpad_report(0, 0);
    if (pass > 30 && pass % 7 == 0) {
        random = random * 1103515245 + 12345;
        const u32 choices[] = {0, WPAD_BUTTON_UP, WPAD_BUTTON_DOWN};
        wpad_report(0, choices[(random >> 16) % 3]);
    }
}

class FiguresBackend final : public Backend, public Rewind {
public:
    // Room for 800 stereo frames, one pass of sound at 48,000 a second and 60 passes a second.
    FiguresBackend() : audio_(2 * 800) {
        if (mode == Mode::Rollback) sync_ = std::make_unique<SyncTest>(12);
    }
    void video_init() override {
        state().sound.mixer_on_game_thread = true;
        if (mode == Mode::Rollback) set_rewind(sync_.get());
        if (mode == Mode::Save || mode == Mode::Restore) set_rewind(this);
    }
    void display_open() override {}
    void display_attach(const u16*) override {}
    void present(const u16*) override {}
    void wait_vsync() override {
        const s64 pass = pass_index();
        if (pass < 0) return;
        audio_mix(audio_.data(), 800);
        // The clock starts at pass 100, which leaves start-up and the menu presses out of the
        // mean.
        if (pass == 100) started_ = Clock::now();
        // Passes count from 0, so a run of 20000 ends at pass 19999; a pass being replayed does
        // not end it.
        if (pass + 1 >= passes && !replaying()) finish();
    }
    void poll_input() override {
        const s64 pass = pass_index();
        if (sync_) sync_->poll(pass, [pass] { play(pass); });
        else if (!replaying()) play(pass);
    }
    void shutdown(int) override {}

    Savestate* slot_for(s64 pass) override {
        // Saves kRepeat times over into the same scratch state and times the whole batch, so that
        // reading the clock weighs little on one save.
        if (mode == Mode::Save && pass >= 100) {
            const auto t = Clock::now();
            for (int i = 0; i < kRepeat; ++i) save_state(scratch_);
            save_seconds_ += seconds_since(t);
            ++saved_;
        }
        // The state that going_back hands out later is taken here, at the middle pass.
        if (pass == passes / 2) return &kept_;
        return nullptr;
    }
    const Savestate* going_back() override {
        // Asks for the same state again while the game stands at the middle pass, until kRepeat
        // loads are done. loads_ has to outlast each load, since it alone ends this loop.
        if (mode != Mode::Restore || pass_index() != passes / 2 || loads_ >= kRepeat) return nullptr;
        if (loads_ == 0) load_started_ = Clock::now();
        ++loads_;
        return &kept_;
    }
    void came_back(s64) override {
        if (loads_ == kRepeat) load_seconds_ = seconds_since(load_started_);
    }

private:
    [[noreturn]] void finish() {
        // From the vertical blank of pass 100 to that of the last pass there are passes - 101
        // intervals: 19899 for 20000 passes.
        const double per_pass = seconds_since(started_) / static_cast<double>(passes - 101);
        switch (mode) {
        case Mode::Plain:
            std::printf("a pass, drawn and mixed:                 %8.2f us\n", per_pass * 1e6);
            break;
        case Mode::Save:
            std::printf("save a state:                            %8.3f us  (mean of %ld x %d)\n",
                        save_seconds_ / saved_ / kRepeat * 1e6, saved_, kRepeat);
            std::printf("a state: stack image %zu bytes, the game's variables %zu bytes, the console's part %zu bytes\n",
                        scratch_.stack.size() * 8, scratch_.game.size(), sizeof(MachineState));
            break;
        case Mode::Restore:
            std::printf("bring a state back:                      %8.3f us  (mean of %d)\n",
                        load_seconds_ / kRepeat * 1e6, kRepeat);
            break;
        case Mode::Rollback:
            std::printf("a pass with --sync-test 12 (going back 12 passes and playing them again): %8.2f us\n",
                        per_pass * 1e6);
            break;
        }
        std::fflush(stdout);
        _exit(0);
    }

    std::vector<s16> audio_;
    std::unique_ptr<SyncTest> sync_;
    Clock::time_point started_ = Clock::now();
    Savestate scratch_, kept_;
    double save_seconds_ = 0;
    long saved_ = 0;
    int loads_ = 0;
    Clock::time_point load_started_;
    double load_seconds_ = 0;
};

void run(Mode m) {
    // Text still buffered at the fork would be copied into the child and printed a second time by
    // its own flush.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        mode = m;
        std::string error;
        power_on(std::make_unique<FiguresBackend>(), {60, ""}, error);
        run_game(console_game_main);
        _exit(1);
    }
    int status = 0;
    // Waiting here keeps the runs one after another, so they do not compete for the processor.
    waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    // The floor of 1000, which text that is not a number also gets, keeps the middle pass beyond
    // pass 100 and the divisor in finish positive.
    if (argc > 1) passes = std::max(1000L, std::atol(argv[1]));
    std::printf("savestate figures, %ld passes of a match against the computer\n", passes);
    run(Mode::Plain);
    run(Mode::Save);
    run(Mode::Restore);
    run(Mode::Rollback);
    return 0;
}
