// The keypad's sums: what one change of keys or pads sends to the latch.
#include "front/keypad.h"

#include "console/wpad.h"
#include "report_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console::front {
namespace {

using Record = tarv_test::ReportLog;
using tarv_test::Log;

// A sampled pad is one moment: its D-pad letting go of Up as its stick
// leans up holds Up throughout. Sent as two changes, Up would be let go in
// between, and the latch, which takes each button's first change, would
// latch the release.
TEST(Keypad, ASampledPadIsOneChange) {
    Record sink;
    Keypad pad(sink);
    ASSERT_EQ(pad.pad_added(7), 0);
    pad.pad_sample(7, WPAD_BUTTON_UP, 0, 0);
    sink.log.clear();
    pad.pad_sample(7, 0, 0, -1);
    EXPECT_EQ(sink.log, Log{}) << "Up is held by the stick now, as it was by the D-pad";
    pad.pad_sample(7, WPAD_BUTTON_A, 0, -1);
    EXPECT_EQ(sink.log, Log{"report 0 0808"});
}

// Keys and pads of one remote add up; a key held on the other layout does
// not reach this remote.
TEST(Keypad, KeysAndPadsAddUpPerRemote) {
    Record sink;
    Keypad pad(sink);
    ASSERT_EQ(pad.pad_added(3), 0);
    pad.key(Key::Down, true);   // remote 1
    pad.key(Key::K, true);      // remote 2
    pad.pad_buttons(3, WPAD_BUTTON_A);
    pad.key(Key::Down, false);
    pad.pad_removed(3);
    EXPECT_EQ(sink.log, Log({"connect 0", "report 0 0400", "report 1 0400", "report 0 0408", "report 0 0008",
                             "disconnect 0"}));
    EXPECT_EQ(pad.reported(0), 0u);
    EXPECT_EQ(pad.reported(1), static_cast<u32>(WPAD_BUTTON_DOWN));
}

// A pad's own buttons press what the bindings say, for the remote the pad
// drives; a binding changed while a button is held lets go of what it no
// longer presses, at the change, not at the button's release.
TEST(Keypad, APadsButtonsPressWhatTheBindingsSay) {
    Record sink;
    Keypad pad(sink);
    ASSERT_EQ(pad.pad_added(1), 0);
    ASSERT_EQ(pad.pad_added(2), 1);
    sink.log.clear();
    pad.pad_button(2, PadButton::Start, true);
    pad.pad_button(2, PadButton::Start, false);
    EXPECT_EQ(sink.take(), Log({"report 1 1000", "report 1 0000"})) << "the default: Start is PLUS";
    // Remote 2's controller: X is A, and Start nothing.
    std::vector<PadBinding> bound = default_pad_bindings();
    for (PadBinding& b : bound) {
        if (b.chan == 1 && b.pad == PadButton::X) b.buttons = WPAD_BUTTON_A;
        if (b.chan == 1 && b.pad == PadButton::Start) b.buttons = 0;
    }
    set_pad_bindings(bound);
    pad.pad_button(2, PadButton::X, true);
    pad.pad_button(1, PadButton::X, true);  // remote 1's X is still 1
    pad.pad_button(2, PadButton::Start, true);
    EXPECT_EQ(sink.take(), Log({"report 1 0008", "report 0 0002"}));
    set_pad_bindings(default_pad_bindings());
    pad.rebound();
    EXPECT_EQ(sink.take(), Log({"report 1 1002"})) << "X back to 1, Start back to PLUS, both held";
}

}  // namespace
}  // namespace console::front
