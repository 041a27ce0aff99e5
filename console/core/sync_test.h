// The sync test (--sync-test N): at every pass the machine goes back N
// passes (to pass 0 at most) and plays them again with the input they had;
// the state it arrives at must be the one first played, part for part.
// Whatever a state fails to hold, or a pass that does not play the same
// twice, shows at the pass where it starts.
#pragma once

#include "core/savestate.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace console::core {

class SyncTest final : public Rewind {
public:
    explicit SyncTest(int distance);

    // From the backend's poll_input: the first time a pass is played, `feed`
    // queues its input, which is kept; played again, the kept input is
    // queued instead.
    void poll(s64 pass, const std::function<void()>& feed);

    // A difference found: the pass and the parts that differ, or "".
    const std::string& failure() const { return failure_; }
    // Passes checked so far.
    s64 checked() const { return checked_; }

    Savestate* slot_for(s64 pass) override;
    const Savestate* going_back() override;
    void came_back(s64 pass) override;

private:
    size_t at(s64 pass) const { return static_cast<size_t>(pass % static_cast<s64>(ring_.size())); }

    int distance_;
    std::vector<Savestate> ring_;  // the state at each of the last distance + 1 scans
    std::vector<std::array<std::vector<RemoteInput>, 4>> inputs_;  // the input queued at each
    s64 newest_ = -1;              // the newest pass played for the first time
    s64 checking_ = -1;            // the pass the replay under way goes back to
    Savestate arrived_;            // that pass's state as the replay reaches it
    std::string failure_;
    s64 checked_ = 0;
};

}  // namespace console::core
