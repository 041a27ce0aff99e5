// What the session's own packets say of the link while it plays, for the
// live line: round trip, jitter and loss, measured again every second.
//
// The round trip is timed by the acknowledgements every Input carries: a
// pass of this side's input is timed from its first sending to the first
// packet of the other side that holds it. That packet left at the other
// side's next pass, up to a pass after ours arrived, and is read here when
// this side next looks, which may be up to a pass later again: the least
// of the samples of the last quarter second is the round trip as near as
// the two sides' passes allow (some 20 ms over on a link of no delay), and
// it follows a change of the link within a quarter second. The jitter is the mean difference between successive samples
// of the second (the other side's own wait of up to a pass is in it). The
// loss is of the other side's packets: the sequence numbers the second
// skipped, of those it should have brought.
#pragma once

#include "console/types.h"

#include <deque>

namespace console::online {

using Nanos = s64;

class LinkGauge {
public:
    // The pass count of this side's input sent now (one past the newest).
    void sent(s64 end, Nanos now);
    // A packet of the other side came, with its sequence number and the
    // passes of this side's input it holds (one past the newest).
    void received(u32 seq, s64 acked, Nanos now);

    struct Figures {
        bool measured = false;  // a sample came in the second, or before
        Nanos rtt = 0;
        Nanos jitter = 0;
        double loss = 0;        // 0 to 1, of the other side's packets
    };
    // The second that ends now; the next begins.
    Figures second(Nanos now);

    static constexpr Nanos kRecent = 250'000'000;

private:
    struct Sent {
        s64 pass;
        Nanos at;
    };
    struct Sample {
        Nanos at;
        Nanos rtt;
    };
    std::deque<Sent> sent_;       // the first sending of each pass not yet held
    std::deque<Sample> samples_;  // of the second under way
    s64 acked_ = 0;
    s64 sent_end_ = 0;
    Nanos last_rtt_ = 0;
    Nanos last_jitter_ = 0;
    bool measured_ = false;
    bool seq_seen_ = false;
    u32 seq_first_ = 0;   // the highest sequence number before this second
    u32 seq_high_ = 0;
    u64 got_ = 0;         // packets of the second
};

}  // namespace console::online
