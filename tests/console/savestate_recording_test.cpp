// A state brought back brings back where the recording stands: a run that
// goes back a pass and ends in the scan it went back to writes the end of
// the recording of a run that ended there the first time.
#include "console/saved.h"
#include "console/video.h"
#include "console/wpad.h"
#include "core/backend.h"
#include "core/power.h"
#include "core/recorder.h"
#include "core/savestate.h"
#include "core/video.h"
#include "core/wpad.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

CONSOLE_SAVED s32 presses_seen = 0;

namespace {

using namespace console::core;
using tarv_test::TempDir;

constexpr s64 kEndAt = 5;

// Keeps the state of the scan of kEndAt; at the next pass's scan, once,
// goes back to it, as rollback does for a guess one pass late.
class OneBack final : public Rewind {
public:
    Savestate* slot_for(s64 pass) override { return pass == kEndAt && !went_ ? &kept_ : nullptr; }
    const Savestate* going_back() override {
        if (went_ || pass_index() != kEndAt + 1) return nullptr;
        went_ = true;
        return &kept_;
    }
    void came_back(s64) override {}
    bool went() const { return went_; }

private:
    Savestate kept_;
    bool went_ = false;
};

// A at pass 2, let go at 3; the run ends in the poll of kEndAt, before its
// scan: the first time it is polled (no going back), or once the machine
// came back to it.
class EndingBackend final : public Backend {
public:
    explicit EndingBackend(OneBack* back) : back_(back) {}
    void video_init() override {
        if (back_) set_rewind(back_);
    }
    void display_open() override {}
    void display_attach(const u16*) override {}
    void present(const u16*) override {}
    void wait_vsync() override {}
    void poll_input() override {
        const s64 pass = pass_index();
        if (pass == 2) wpad_report(0, WPAD_BUTTON_A);
        if (pass == 3) wpad_report(0, 0);
        if (pass == kEndAt && (!back_ || back_->went())) {
            record_close();
            _exit(presses_seen == 1 ? 0 : 9);
        }
    }
    void shutdown(int) override {}

private:
    OneBack* back_;
};

int pressing_game() {
    VIDEO_Init();
    for (;;) {
        WPAD_ScanPads();
        if (WPAD_ButtonsDown(0) & WPAD_BUTTON_A) ++presses_seen;
        VIDEO_WaitVSync();
        if (pass_index() > 20) return 1;  // never: the backend ends the run
    }
}

std::string recording_of(bool going_back, const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        OneBack back;
        std::string error;
        if (!power_on(std::make_unique<EndingBackend>(going_back ? &back : nullptr), {60, ""}, error)) _exit(5);
        if (!start_recording(path, error)) _exit(6);
        run_game(pressing_game);
        _exit(7);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return tarv_test::read_text(path);
}

TEST(SavestateRecording, GoingBackAPassLeavesTheRecordingAsIfTheRunEndedThereTheFirstTime) {
    TempDir dir;
    const std::string straight = recording_of(false, dir.file("straight.rec"));
    ASSERT_NE(straight.find("stopped before the scan of pass 5"), std::string::npos) << straight;
    EXPECT_EQ(recording_of(true, dir.file("back.rec")), straight);
}

}  // namespace
