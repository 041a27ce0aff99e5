#include "web/pacer.h"

#include <cmath>

namespace console::web {

FramePacer::FramePacer(int rate_hz) : rate_(rate_hz > 0 ? rate_hz : 60), period_(1000.0 / rate_) {}

void FramePacer::begin_wait() {
    if (started_) ++index_;
}

bool FramePacer::may_go(double tick) {
    if (!started_) {
        started_ = true;
        origin_ = tick;
        index_ = 0;
        return true;
    }
    const double due = deadline(index_);
    // Half a period early is the animation frame nearest the deadline: that
    // leaves room for the jitter of animation-frame stamps either way.
    if (tick < due - period_ / 2) return false;
    if (tick >= due + kStallPeriods * period_) {
        // Stand on the blank nearest now and go on from there: one pass in
        // this animation frame, the next on the grid.
        const s64 k = static_cast<s64>(std::floor((tick - origin_) / period_ + 0.5));
        skipped_ += k - index_;
        index_ = k;
    }
    return true;
}

}  // namespace console::web
