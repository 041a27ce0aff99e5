/*
 * Three limits that take the time from the caller and read no clock. GuessLimit counts recent
 * failures by host and in all, Bucket hands out a refilling budget, and AddressToken keeps the
 * current drawn token and the one before. Each brings its state up to now before using it.
 */
#include "online/admission.h"

#include <algorithm>

namespace console::online {

void GuessLimit::forget_before(Nanos now) {
    while (!guesses_.empty() && now - guesses_.front().at >= kWindow) guesses_.pop_front();
}

// Counts no guess itself: the caller reports a wrong one through failed.
bool GuessLimit::allowed(const Address& from, Nanos now) {
    forget_before(now);
    const auto same = std::count_if(guesses_.begin(), guesses_.end(),
                                    [&](const Guess& g) { return g.from.same_host(from); });
    const bool ok = same < kPerHost && static_cast<int>(guesses_.size()) < kInAll;
    if (!ok) ++refused_;
    return ok;
}

void GuessLimit::failed(const Address& from, Nanos now) {
    forget_before(now);
    guesses_.push_back({from, now});
}

int Bucket::take(int wanted, Nanos now) {
    if (!started_) {
        started_ = true;
        last_ = now;
    }
    if (now > last_) {
        level_ = std::min(burst_, level_ + rate_ * static_cast<double>(now - last_) / 1e9);
        last_ = now;
    }
    // Only whole units go out: a level of 2.7 with 5 wanted gives 2 and keeps 0.7.
    const int had = std::clamp(static_cast<int>(level_), 0, std::max(wanted, 0));
    level_ -= had;
    return had;
}

AddressToken::AddressToken(std::function<u32()> draw) : draw_(std::move(draw)) {}

void AddressToken::turn(Nanos now) {
    if (!started_) {
        started_ = true;
        since_ = now;
        do current_ = draw_();
        while (current_ == 0);
        return;
    }
    if (now - since_ < kPeriod) return;
    // Two periods or more: the one before is stale too.
    previous_ = now - since_ < 2 * kPeriod ? current_ : 0;
    do current_ = draw_();
    while (current_ == 0 || current_ == previous_);
    since_ = now;
}

u32 AddressToken::current(Nanos now) {
    turn(now);
    return current_;
}

bool AddressToken::fresh(u32 token, Nanos now) {
    turn(now);
    // previous_ is 0 when no earlier token counts, so a token of 0 must be refused first.
    return token != 0 && (token == current_ || token == previous_);
}

}  // namespace console::online
