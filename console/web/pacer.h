// The vertical blank of the browser: passes on the animation-frame clock.
//
// A page gets control once per animation frame, whose rate is the monitor's
// (60, 120, 144 Hz...) or lower in a busy tab, and none at all while the tab
// is hidden. The game's clock must not follow it. Deadline k lies at
// origin + k / rate, as on the desktop; a pass may go on in the animation
// frame nearest its deadline or any later one. So a faster monitor leaves
// frames without a pass, and a 30 Hz one runs two passes in each frame.
//
// A pass that finds itself more than kStallPeriods behind its deadline
// (a hidden tab, a long stall) does not run the missed passes in a burst:
// the grid skips ahead to the last deadline before now, as the desktop's
// clock does after a stall.
#pragma once

#include "console/types.h"

namespace console::web {

class FramePacer {
public:
    // Lateness, in periods, up to which missed passes are still run.
    static constexpr double kStallPeriods = 2.0;

    explicit FramePacer(int rate_hz);

    // A new wait for the vertical blank begins.
    void begin_wait();

    // The waiting pass asks, in the animation frame stamped `tick`
    // (milliseconds, the page's clock): true when it may go on now, false
    // when it must wait for a later animation frame. The first call sets the
    // grid's origin and goes at once.
    bool may_go(double tick);

    // Vertical blanks passed over after stalls.
    s64 skipped() const { return skipped_; }
    double period() const { return period_; }

private:
    double deadline(s64 k) const { return origin_ + static_cast<double>(k) * 1000.0 / rate_; }

    int rate_;
    double period_;
    bool started_ = false;
    double origin_ = 0;
    s64 index_ = 0;
    s64 skipped_ = 0;
};

}  // namespace console::web
