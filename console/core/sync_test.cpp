/*
 * Checks a pass by playing up to it twice. going_back starts a replay from an older saved state,
 * and poll feeds it the kept input. Back at the checked pass, poll compares the two states and
 * ends the replay.
 */
#include "core/sync_test.h"

#include "core/state.h"
#include "core/wpad.h"

#include <algorithm>

namespace console::core {

// With distance 2, passes 3, 4 and 5 use slots 0, 1 and 2, so none overwrites another.
SyncTest::SyncTest(int distance)
    : distance_(distance), ring_(static_cast<size_t>(distance) + 1), inputs_(static_cast<size_t>(distance) + 1) {}

Savestate* SyncTest::slot_for(s64 pass) {
    if (pass > newest_) {
        newest_ = pass;
        return &ring_[at(pass)];
    }
    // The replay's arrival gets its own slot, leaving the first-played state for poll to compare.
    return pass == checking_ ? &arrived_ : &ring_[at(pass)];
}

const Savestate* SyncTest::going_back() {
    const s64 pass = newest_;
    // Once poll has ended a replay, checking_ keeps the same pass from starting another.
    if (replaying() || pass <= 0 || checking_ == pass || state().video.pass != pass) return nullptr;
    checking_ = pass;
    set_replaying(true);
    return &ring_[at(std::max<s64>(0, pass - distance_))];
}

void SyncTest::came_back(s64) {}

void SyncTest::poll(s64 pass, const std::function<void()>& feed) {
    auto& kept = inputs_[at(pass)];
    if (!replaying()) {
        feed();
        for (size_t chan = 0; chan < kept.size(); ++chan) kept[chan] = state().wpad.remotes[chan].queue;
        return;
    }
    if (pass == checking_) {
        // The replay is back where it left: the state must be the one first played.
        const std::string parts = state_digest(arrived_).differs_from(state_digest(ring_[at(pass)]));
        if (!parts.empty() && failure_.empty())
            failure_ = "pass " + std::to_string(pass) + " played again from pass " +
                       std::to_string(std::max<s64>(0, pass - distance_)) + " differs in " + parts;
        ++checked_;
        set_replaying(false);
    }
    for (size_t chan = 0; chan < kept.size(); ++chan)
        for (const RemoteInput& item : kept[chan]) latch_queue(static_cast<int>(chan), item);
}

}  // namespace console::core
