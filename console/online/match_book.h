// The match book: both remotes' words for every confirmed pass from pass 0,
// as runs (the same two words for many passes in a row), so that an hour of
// play is a few thousand runs rather than 216,000 pairs.
//
// The game is the same wherever the same words are played from pass 0: a
// viewer, or a player coming back, plays the book through and reaches the
// host's game. A savestate cannot travel instead (it holds this process's
// addresses).
#pragma once

#include "online/protocol.h"

#include <vector>

namespace console::online {

class MatchBook {
public:
    // One past the last pass held.
    s64 end() const { return end_; }
    // The words of the next pass.
    void add(u16 first, u16 second);
    // The words of `pass` (< end()).
    std::pair<u16, u16> at(s64 pass) const;
    // Runs from `pass` on (< end()), each cut to at most 255 passes: the
    // first one cut to begin at `pass`. At most `max` runs go into `out`.
    int runs_from(s64 pass, WordRun* out, int max) const;
    // Takes the runs of a Words packet that begins at `first`; only what
    // continues the book is kept. Returns the passes added.
    s64 take(s64 first, const WordRun* runs, int count);
    size_t runs() const { return runs_.size(); }

private:
    struct Stretch {
        s64 from;
        s64 length;
        u16 first, second;
    };
    size_t find(s64 pass) const;  // the stretch holding pass
    std::vector<Stretch> runs_;
    s64 end_ = 0;
};

}  // namespace console::online
