/*
 * Feeds the match book's words to the latch pass by pass and keeps the book supplied from the
 * host. ask requests what lies past the book's end, take_words appends the answer, and play
 * consumes it. The catching-up state that play sets also decides whether picture draws, and the
 * host's bound from each answer sets the pace of the next question.
 */
#include "online/follower.h"

#include "core/modplay.h"

#include <algorithm>

namespace console::online {

// With `near` 4 and a book ending at 100, pass 60 is 40 behind and begins catching up, which ends
// at pass 96.
bool Follower::play(const MatchBook& book, s64 pass, s64 near) {
    const s64 behind = book.end() - pass;
    bool caught_up = false;
    if (!catching_ && behind > kCatchUp) {
        catching_ = true;
        catch_from_ = pass;
        core::sound_hold();
    } else if (catching_ && behind <= near) {
        stop();
        caught_up = true;
    }
    const auto [first, second] = book.at(pass);
    feed_.add_local(first);
    feed_.add_peer(second);
    feed_.play(pass);
    feed_.confirm_up_to(pass);
    return caught_up;
}

void Follower::stop() {
    if (!catching_) return;
    catching_ = false;
    core::sound_reconcile(catch_from_);
}

void Follower::ask(Link& link, const MatchBook& book, s64 near) {
    const Nanos now = now_ns();
    // A period of 0 lets the next question go as soon as the last one is answered; an unanswered
    // one still waits for kAskAgain.
    const Nanos period = host_bound_ > book.end() ? 0 : kPullPeriod;
    if (asked_at_ != 0 && now - asked_at_ < (answered_ ? period : kAskAgain)) return;
    Packet want;
    want.kind = Kind::Want;
    want.first = static_cast<u32>(book.end());
    want.count = static_cast<u8>(host_bound_ - book.end() > near ? kMaxWordsPackets : 2);
    // The host's newest token: this side still reads what goes to its address.
    want.token = token_;
    link.send(want);
    asked_at_ = now;
    answered_ = false;
}

void Follower::take_words(MatchBook& book, const Packet& words) {
    answered_ = true;
    if (words.token != 0) token_ = words.token;
    host_bound_ = std::max<s64>(host_bound_, words.bound);
    // Words that start past the book's end would leave a gap, so they are dropped and ask requests
    // them again.
    if (words.first <= book.end()) book.take(words.first, words.runs.data(), words.count);
}

core::Backend::Picture Follower::picture(core::Backend& local, bool headless, s64 pass) {
    if (catching_ && !headless) {
        unseen_pass_ = pass;
        return core::Backend::Picture::Unseen;
    }
    return local.picture(pass);
}

}  // namespace console::online
