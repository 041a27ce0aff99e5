// The end of a run finishes the events log and the recording before the
// backend shuts down: a backend's shutdown may wait for a long time (ffmpeg
// finishing a movie, a sound device that hangs) and a stop signal's last
// resort may end the process in the middle of it. Whatever it waits for,
// the two files are whole by then.
#include "core/backend.h"
#include "core/ending.h"
#include "core/power.h"
#include "core/recorder.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace console::core;
using tarv_test::TempDir;

// Notes what the two files hold when it is told to shut down.
class SlowToShutDown final : public Backend {
public:
    SlowToShutDown(std::string log, std::string rec, std::string& log_seen, std::string& rec_seen)
        : log_(std::move(log)), rec_(std::move(rec)), log_seen_(log_seen), rec_seen_(rec_seen) {}
    void video_init() override {}
    void display_open() override {}
    void display_attach(const u16*) override {}
    void present(const u16*) override {}
    void wait_vsync() override {}
    void poll_input() override {}
    void shutdown(int) override {
        log_seen_ = tarv_test::read_text(log_);
        rec_seen_ = tarv_test::read_text(rec_);
    }

private:
    std::string log_, rec_;
    std::string& log_seen_;
    std::string& rec_seen_;
};

TEST(EndingOrder, TheLogAndTheRecordingAreWholeBeforeTheBackendShutsDown) {
    TempDir dir;
    const std::string log = dir.file("events.log"), rec = dir.file("session.rec");
    std::string log_seen = "(not shut down)", rec_seen = "(not shut down)", error;
    ASSERT_TRUE(power_on(std::make_unique<SlowToShutDown>(log, rec, log_seen, rec_seen), {60, log}, error)) << error;
    ASSERT_TRUE(start_recording(rec, error)) << error;
    finish_run(3);

    // As a reader finds them once the run is over.
    const std::string log_after = tarv_test::read_text(log), rec_after = tarv_test::read_text(rec);
    EXPECT_NE(log_after.find(" exit 3"), std::string::npos) << log_after;
    EXPECT_NE(rec_after.find("# end: "), std::string::npos) << rec_after;
    EXPECT_EQ(log_seen, log_after) << "the events log was not finished before the shutdown";
    EXPECT_EQ(rec_seen, rec_after) << "the recording was not finished before the shutdown";
    power_on(nullptr, {}, error);
}

}  // namespace
