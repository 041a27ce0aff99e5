#include "online/link_gauge.h"

#include <algorithm>
#include <cstdlib>

namespace console::online {

namespace {

// Passes sent and not yet held are few (a round trip's worth); a side that
// never acknowledges must not make the record grow without end.
constexpr size_t kMaxUnheld = 1024;

}  // namespace

void LinkGauge::sent(s64 end, Nanos now) {
    // Only a pass's first sending times it: the packets sent again while
    // waiting carry nothing new.
    if (end <= sent_end_) return;
    sent_end_ = end;
    sent_.push_back({end, now});
    if (sent_.size() > kMaxUnheld) sent_.pop_front();
}

void LinkGauge::received(u32 seq, s64 acked, Nanos now) {
    if (!seq_seen_) {
        seq_seen_ = true;
        seq_first_ = seq - 1;
        seq_high_ = seq - 1;
    }
    seq_high_ = std::max(seq_high_, seq);
    ++got_;
    if (acked <= acked_) return;
    acked_ = acked;
    // The newest pass it holds that this side timed: the packets in between
    // were sent before it, and are older samples of the same packet.
    bool found = false;
    Nanos at = 0;
    while (!sent_.empty() && sent_.front().pass <= acked) {
        found = true;
        at = sent_.front().at;
        sent_.pop_front();
    }
    if (!found) return;
    samples_.push_back({now, now - at});
    last_rtt_ = now - at;
    measured_ = true;
}

LinkGauge::Figures LinkGauge::second(Nanos now) {
    Figures f;
    f.measured = measured_;
    if (!samples_.empty()) {
        Nanos least = -1;
        for (const Sample& s : samples_)
            if (now - s.at <= kRecent && (least < 0 || s.rtt < least)) least = s.rtt;
        f.rtt = least >= 0 ? least : last_rtt_;
        Nanos moved = 0;
        for (size_t i = 1; i < samples_.size(); ++i) moved += std::llabs(samples_[i].rtt - samples_[i - 1].rtt);
        f.jitter = samples_.size() > 1 ? moved / static_cast<Nanos>(samples_.size() - 1) : 0;
        last_jitter_ = f.jitter;
    } else {
        f.rtt = last_rtt_;
        f.jitter = last_jitter_;
    }
    // The second's sequence numbers: those it should have brought, and how
    // many came (a duplicate never opens twice).
    const u64 due = seq_high_ - seq_first_;
    if (due > 0) f.loss = got_ >= due ? 0.0 : static_cast<double>(due - got_) / static_cast<double>(due);
    seq_first_ = seq_high_;
    got_ = 0;
    samples_.clear();
    return f;
}

}  // namespace console::online
