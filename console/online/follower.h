// Following the match book: a viewer plays it from pass 0 on, and so does a
// player coming back until its remote is its own again. The book's words
// for a pass reach the latch as the host's did.
//
// The words are asked for ("Want") from the first pass the book lacks, and
// the host answers from its confirmed passes (Words). Asking again is always
// safe: a lost question or answer costs one more question, and the host
// keeps nothing per question.
//
// Far behind the newest words held (a late start, a stall), passes are
// played at once: no blank waited for, no picture drawn, the module
// player's calls held from the mixer. Near enough, the sound is put right
// and play goes on at the video rate.
#pragma once

#include "core/backend.h"
#include "online/link.h"
#include "online/match_book.h"
#include "online/rollback.h"

namespace console::online {

class Follower {
public:
    // Further behind than this, catching up begins.
    static constexpr s64 kCatchUp = 30;
    // Asked this often while the host holds no more; without an answer,
    // again after kAskAgain.
    static constexpr Nanos kPullPeriod = 50 * kMillisecond;
    static constexpr Nanos kAskAgain = 200 * kMillisecond;

    // Asks for the words the book lacks: at once while the host holds more,
    // many packets' worth while more than `near` passes are missing.
    void ask(Link& link, const MatchBook& book, s64 near);
    // The host's answer: what continues the book is kept (an answer to an
    // older question may overlap what came since).
    void take_words(MatchBook& book, const Packet& words);
    // The host's confirmed passes, as it last said.
    s64 host_bound() const { return host_bound_; }

    // At the scan of `pass`, whose words the book holds: begins catching up
    // or ends it (at `near` passes behind or less), and queues the pass's
    // words for the latch. True at the pass where catching up ends.
    bool play(const MatchBook& book, s64 pass, s64 near);
    bool catching() const { return catching_; }
    // Catching up ends here, whatever the distance (the player's remote is
    // its own again).
    void stop();

    // What a window shows of `pass`: nothing while catching up. The
    // headless console writes the pictures it was asked for all the same.
    core::Backend::Picture picture(core::Backend& local, bool headless, s64 pass);
    // Whether the frame handed over at the pass in progress was drawn: not
    // that of a pass left undrawn.
    bool drawn(s64 now) const { return now - unseen_pass_ > 1; }

private:
    Rollback feed_{0, false, 0};  // both remotes' words to the latch, as the host fed them
    bool catching_ = false;
    s64 catch_from_ = 0;
    s64 unseen_pass_ = -10;
    s64 host_bound_ = 0;
    Nanos asked_at_ = 0;
    bool answered_ = true;
    u32 token_ = 0;  // the host's newest, given back with each question
};

}  // namespace console::online
