/*
 * Packs each pass's pair of words into runs that lie end to end from pass 0, so that a binary
 * search finds any pass and packets can be cut from, or added to, the book.
 */
#include "online/match_book.h"

#include <algorithm>

namespace console::online {

void MatchBook::add(u16 first, u16 second) {
    if (!runs_.empty() && runs_.back().first == first && runs_.back().second == second)
        ++runs_.back().length;
    else
        runs_.push_back({end_, 1, first, second});
    ++end_;
}

// The stretch before the first one that begins after `pass`; needs a book that is not empty and
// `pass` at least 0.
size_t MatchBook::find(s64 pass) const {
    const auto it = std::upper_bound(runs_.begin(), runs_.end(), pass,
                                     [](s64 p, const Stretch& s) { return p < s.from; });
    return static_cast<size_t>(it - runs_.begin()) - 1;
}

std::pair<u16, u16> MatchBook::at(s64 pass) const {
    const Stretch& s = runs_[find(pass)];
    return {s.first, s.second};
}

int MatchBook::runs_from(s64 pass, WordRun* out, int max) const {
    if (pass < 0 || pass >= end_) return 0;
    int n = 0;
    size_t i = find(pass);
    s64 at = pass;
    while (n < max && at < end_) {
        const Stretch& s = runs_[i];
        const s64 left = s.from + s.length - at;
        // A run's length travels in one byte: 600 passes go out as 255, 255 and 90.
        const s64 take = std::min<s64>(left, 255);
        out[n++] = {s.first, s.second, static_cast<u8>(take)};
        at += take;
        if (take == left) ++i;
    }
    return n;
}

s64 MatchBook::take(s64 first, const WordRun* runs, int count) {
    const s64 before = end_;
    s64 at = first;
    for (int i = 0; i < count; ++i) {
        // With `end_` at 10, passes 8 to 12 add 10 to 12; a packet beginning at 11 adds none.
        for (int k = 0; k < runs[i].length; ++k, ++at)
            if (at == end_) add(runs[i].first, runs[i].second);
    }
    return end_ - before;
}

}  // namespace console::online
