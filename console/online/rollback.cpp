#include "online/rollback.h"

#include "core/confirmed.h"
#include "core/modplay.h"
#include "core/state.h"
#include "core/video.h"
#include "core/wpad.h"
#include "online/protocol.h"

#include <algorithm>
#include <chrono>

namespace console::online {

namespace {

using core::RemoteInput;

// Both remotes are on from the start: the host's, and the joiner's since it
// joined. The guess before any word of the other side's came.
constexpr Word kOnAndIdle = kConnectedBit;

s64 steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Rollback::Rollback(int local_chan, bool guessing, s64 first)
    : local_chan_(local_chan),
      guessing_(guessing),
      first_(first),
      local_(first),
      peer_(first),
      confirmed_before_(first),
      fed_through_(first - 1) {
    used_pass_.fill(-1);
    // -1 marks an empty slot; with zeros, slot 0 would seem to hold the state of pass 0.
    state_pass_.fill(-1);
    if (guessing_) states_.resize(kRing);
}

s64 Rollback::peer_known() const { return peer_off() ? core::kEveryPass : peer_.end(); }

void Rollback::peer_off_from(s64 pass) {
    if (peer_off()) return;
    peer_off_from_ = std::max(pass, peer_.end());
    peer_back_from_ = -1;
}

void Rollback::peer_back_from(s64 pass) {
    if (!peer_off()) return;
    // Moved past the passes already fed. peer_ restarts empty there, so the next add_peer() word
    // belongs to exactly that pass.
    peer_back_from_ = std::max(pass, fed_through_ + 1);
    peer_ = Words(peer_back_from_);
}

Word Rollback::peer_word(s64 pass) const {
    // Off at 100 and back at 160: passes 100 to 159 read as 0.
    if (peer_off_from_ >= 0 && pass >= peer_off_from_ && (peer_back_from_ < 0 || pass < peer_back_from_)) return 0;
    if (peer_.has(pass)) return peer_.at(pass);
    // Still holding what they last held.
    return peer_.end() > peer_.first() ? peer_.at(peer_.end() - 1) : kOnAndIdle;
}

Word Rollback::used_before(int chan, s64 pass) const {
    // Before a session's first pass, nothing was fed (every remote off), or
    // the match was played up to it from the host's book.
    if (pass <= first_) return pass == first_ ? before_first_[static_cast<size_t>(chan)] : 0;
    if (chan == local_chan_) return local_.at(pass - 1);
    // The word really fed, not what peer_word() says now, since feed() queues only the change from
    // it.
    return used_[slot(pass - 1)];
}

void Rollback::feed(int chan, Word before, Word now) {
    if (now == before) return;
    if (!(now & kConnectedBit)) {
        core::latch_queue(chan, {RemoteInput::Disconnect, 0});
        return;
    }
    // From 0 to 0x8001 this queues Connect, then a Report of 1; from 0 to 0x8000, Connect alone.
    if (!(before & kConnectedBit)) core::latch_queue(chan, {RemoteInput::Connect, 0});
    const u32 was = before & kConnectedBit ? before & kButtonBits : 0;
    if ((now & kButtonBits) != was) core::latch_queue(chan, {RemoteInput::Report, static_cast<u32>(now & kButtonBits)});
}

// The local word of `pass` must have been added already: Words::at() checks no range.
void Rollback::feed_pass(s64 pass) {
    for (int chan = 0; chan < 2; ++chan) feed(chan, used_before(chan, pass), word(chan, pass));
    used_[slot(pass)] = peer_word(pass);
    used_pass_[slot(pass)] = pass;
    fed_through_ = pass;
}

s64 Rollback::first_wrong(s64 end) const {
    const s64 last = std::min(end, fed_through_ + 1);
    for (s64 p = confirmed_before_; p < last; ++p) {
        const size_t i = slot(p);
        // Passes 5 and 21 share slot 5 of the 16, so the pass number is compared too.
        if (used_pass_[i] == p && used_[i] != peer_word(p)) return p;
    }
    return -1;
}

s64 Rollback::play(s64 pass) {
    if (guessing_) {
        const s64 wrong = first_wrong(pass);
        if (wrong >= 0) {
            // `pass` is not fed here; replay() feeds it last.
            go_back(wrong, pass);
            return wrong;
        }
    }
    feed_pass(pass);
    if (pass >= peer_known()) ++figures_.guessed;
    return -1;
}

void Rollback::go_back(s64 to, s64 until) {
    back_to_ = to;
    replay_until_ = until;
    replayed_from_ = to;
}

const core::Savestate* Rollback::going_back() {
    if (ahead_first_ >= 0) {
        const s64 pass = core::pass_index();
        if (pass == ahead_first_ + ahead_) return &states_[slot(ahead_first_)];
        // The last pass ahead is drawn: its picture is the one shown.
        if (pass == ahead_first_ + ahead_ - 1) unseen_.reset();
        return nullptr;
    }
    if (back_to_ < 0) return nullptr;
    const s64 to = back_to_;
    back_to_ = -1;
    if (state_pass_[slot(to)] != to) return nullptr;  // not kept: cannot happen within the window
    started_ns_ = steady_ns();
    ++figures_.rollbacks;
    figures_.replayed += replay_until_ - to;
    figures_.longest = std::max(figures_.longest, replay_until_ - to);
    // What the passes from there wrote waits for them to be played again.
    core::drop_held_from(to);
    core::sound_hold();
    core::set_replaying(true);
    return &states_[slot(to)];
}

void Rollback::came_back(s64) {
    if (ahead_first_ < 0) return;
    // Back from the passes ahead, as RunAhead comes back from its own.
    const s64 first = ahead_first_;
    ahead_first_ = -1;
    back_from_ahead_ = true;
    unseen_.reset();
    // What they wrote was held, as for any pass not confirmed: it goes.
    core::drop_held_from(first);
    core::state().wpad.missed_probe = missed_probe_;
    core::set_replaying(false);
    core::sound_reconcile(first);
}

Word Rollback::ahead_word(int chan, s64 pass) const {
    if (chan != local_chan_) return peer_word(pass);
    if (local_.has(pass)) return local_.at(pass);
    // Held on as it is now.
    return local_.end() > local_.first() ? local_.at(local_.end() - 1) : used_before(chan, first_);
}

bool Rollback::poll_ahead(s64 pass) {
    if (ahead_first_ >= 0) {
        for (int chan = 0; chan < 2; ++chan) {
            const Word now = ahead_word(chan, pass);
            feed(chan, ahead_fed_[static_cast<size_t>(chan)], now);
            ahead_fed_[static_cast<size_t>(chan)] = now;
        }
        return true;
    }
    if (back_from_ahead_) {
        back_from_ahead_ = false;
        return false;
    }
    // Only from the scan of a new pass, whose state was saved just now,
    // with nothing to play again.
    if (ahead() <= 0 || core::replaying() || back_to_ >= 0 || replay_until_ >= 0 || pass != fed_through_ + 1 ||
        saved_scan_ != pass || state_pass_[slot(pass)] != pass)
        return false;
    ahead_first_ = pass;
    missed_probe_ = core::state().wpad.missed_probe;
    core::set_replaying(true);
    core::sound_hold();
    if (ahead_ > 1) unseen_ = std::make_unique<core::UnseenPasses>();
    for (int chan = 0; chan < 2; ++chan) ahead_fed_[static_cast<size_t>(chan)] = used_before(chan, pass);
    return poll_ahead(pass);
}

bool Rollback::replay(s64 pass) {
    feed_pass(pass);
    if (pass != replay_until_) return false;
    const double took = static_cast<double>(steady_ns() - started_ns_) / 1000.0;
    figures_.total_us += took;
    replay_until_ = -1;
    return true;
}

s64 Rollback::confirm_up_to(s64 pass) {
    // With the other side's words known through pass 19 and pass 22 fed, the bound becomes 20. It
    // never moves back.
    confirmed_before_ = std::max(confirmed_before_, std::min(peer_known(), std::min(pass, fed_through_) + 1));
    // What no pass played again or sent again can need.
    local_.forget_before(std::min(confirmed_before_ - kRing, local_.end() - kInputsPerPacket));
    // The newest word stays however old it is, because peer_word() guesses from it.
    peer_.forget_before(std::min(confirmed_before_ - kRing, peer_.end() - 1));
    return confirmed_before_;
}

const core::Savestate* Rollback::state_at(s64 pass) const {
    if (!guessing_ || state_pass_[slot(pass)] != pass) return nullptr;
    return &states_[slot(pass)];
}

core::Savestate* Rollback::slot_for(s64 pass) {
    // The passes played ahead keep nothing.
    if (!guessing_ || ahead_first_ >= 0) return nullptr;
    saved_scan_ = pass;
    state_pass_[slot(pass)] = pass;
    return &states_[slot(pass)];
}

}  // namespace console::online
