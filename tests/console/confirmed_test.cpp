// Outputs held until their pass is confirmed: written in the order made,
// once their pass is confirmed; dropped when it is played again; never held
// without a keeper of states that guesses; and the events log and the
// recording go through it.
#include "core/confirmed.h"
#include "core/events.h"
#include "core/power.h"
#include "core/recorder.h"
#include "core/savestate.h"
#include "core/state.h"
#include "core/video.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace console::core;

void at_pass(s64 pass) { state().video.pass = pass; }

class Confirmed : public testing::Test {
protected:
    void SetUp() override { on(""); }
    void TearDown() override {
        std::string error;
        power_on(nullptr, {60, ""}, error);
    }
    void on(const std::string& events) {
        std::string error;
        ASSERT_TRUE(power_on(nullptr, {60, events}, error)) << error;
    }
    // Writes "pass:tag" to `written` through write_confirmed at this pass.
    void write(s64 pass, const std::string& tag) {
        at_pass(pass);
        write_confirmed([this, text = std::to_string(pass) + ":" + tag] { written.push_back(text); });
    }
    std::vector<std::string> written;
};

TEST_F(Confirmed, WithoutAKeeperThatGuessesEveryPassWritesAtOnce) {
    write(0, "a");
    write(5, "b");
    EXPECT_EQ(written, (std::vector<std::string>{"0:a", "5:b"}));
    EXPECT_EQ(writing(), Writing::Now);
    // The sync test's passes played again were written the first time.
    set_replaying(true);
    write(3, "again");
    set_replaying(false);
    EXPECT_EQ(written, (std::vector<std::string>{"0:a", "5:b"}));
}

TEST_F(Confirmed, HeldWritesGoInOrderOnceConfirmedAndGoAwayWhenPlayedAgain) {
    hold_from(0);
    write(0, "a");
    write(0, "b");
    write(1, "c");
    write(2, "d");
    write(3, "e");
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(held_writes(), 5u);
    confirm_before(2);
    EXPECT_EQ(written, (std::vector<std::string>{"0:a", "0:b", "1:c"}));
    // Passes 3 on are played again: what they held goes, and they write anew.
    drop_held_from(3);
    set_replaying(true);
    write(3, "e2");
    set_replaying(false);
    write(4, "f");
    confirm_before(1);  // never back
    EXPECT_EQ(confirmed_before(), 2);
    confirm_before(5);
    EXPECT_EQ(written, (std::vector<std::string>{"0:a", "0:b", "1:c", "2:d", "3:e2", "4:f"}));
    // A confirmed pass writes at once.
    write(4, "g");
    EXPECT_EQ(written.back(), "4:g");
    EXPECT_EQ(held_writes(), 0u);
}

TEST_F(Confirmed, TheEventsLogAndTheRecordingWaitForTheirPass) {
    tarv_test::TempDir dir;
    on(dir.file("events.log"));
    std::string error;
    ASSERT_TRUE(start_recording(dir.file("run.rec"), error)) << error;
    hold_from(0);
    at_pass(0);
    log_event("kept", "1");
    at_pass(1);
    log_event("dropped", "2");
    state().wpad.remotes[0].connected = true;
    state().wpad.remotes[0].held = 8;
    state().wpad.remotes[0].down = 8;
    record_scan();
    EXPECT_EQ(tarv_test::read_text(dir.file("events.log")), "");
    confirm_before(1);
    EXPECT_EQ(tarv_test::read_text(dir.file("events.log")), "0 kept 1\n");
    // The run ends having played pass 1 on a guess that proved wrong: its
    // line and its scan are left out, and the recording says where it ends.
    end_outputs_before(1);
    events_close();
    record_close();
    EXPECT_EQ(tarv_test::read_text(dir.file("events.log")), "0 kept 1\n");
    const std::string rec = tarv_test::read_text(dir.file("run.rec"));
    EXPECT_EQ(rec.find("1 1 A"), std::string::npos) << rec;
    EXPECT_NE(rec.find("# end: stopped before the scan of pass 1\n"), std::string::npos) << rec;
}

}  // namespace
