#include "core/run_ahead.h"

#include "core/modplay.h"
#include "core/state.h"
#include "core/video.h"

namespace console::core {

int runs_ahead() {
    const Rewind* r = state().rewind;
    return r ? r->ahead() : 0;
}
bool playing_ahead_now() {
    const Rewind* r = state().rewind;
    return r && r->playing_ahead();
}
bool shows_ahead(s64 pass) {
    const Rewind* r = state().rewind;
    return r && r->shows(pass);
}

Savestate* RunAhead::slot_for(s64) {
    if (ahead_now_) return nullptr;
    back_ = false;
    return &saved_;
}

RunAhead::Poll RunAhead::poll() {
    if (ahead_now_) return Poll::Ahead;
    if (back_) {
        back_ = false;
        return Poll::Real;
    }
    // The real input waits: the passes ahead go first, the remotes held as
    // they are.
    ahead_now_ = true;
    first_ = pass_index();
    missed_probe_ = state().wpad.missed_probe;
    set_replaying(true);
    sound_hold();
    if (ahead_ > 1) unseen_.emplace();
    return Poll::Ahead;
}

const Savestate* RunAhead::going_back() {
    if (!ahead_now_) return nullptr;
    const s64 pass = pass_index();
    if (pass == first_ + ahead_) return &saved_;
    // The last pass ahead is drawn: its picture is the one shown.
    if (pass == first_ + ahead_ - 1) unseen_.reset();
    return nullptr;
}

void RunAhead::came_back(s64) {
    ahead_now_ = false;
    back_ = true;
    unseen_.reset();
    state().wpad.missed_probe = missed_probe_;
    set_replaying(false);
    // The record is back as it stood: the mixer, which heard nothing,
    // plays on as it does.
    sound_reconcile(first_);
}

}  // namespace console::core
