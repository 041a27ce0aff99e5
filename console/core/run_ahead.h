// Run-ahead (--run-ahead N): the picture on show is that of the pass N
// ahead of the real one, played from a saved state with the input of now
// and thrown away.
//
// At each scan of the remotes, before the backend reads its input, the
// machine is saved and passes are played ahead with nothing new on the
// remotes: every button stays as it is now, none is newly pressed. The last
// of them is drawn and shown; then the state saved comes back, the backend
// reads its input, and the real pass is played. The passes played ahead are
// left out of every output: the events log and the recording skip them
// (replaying()), the module player's calls reach neither the mixer nor a
// backend (sound_hold), and only the last one's picture is drawn.
//
// A player sees no wrong guess: the only input guessed is the local
// player's own, and that is known. When a key goes down or up, the real
// pass takes it and the next pictures are played from it.
//
// Nothing of the passes played ahead stays: the game's variables, the pass
// count, the remotes' latch and the module player's record come back with
// the state; what the console notes of them besides (the last probe that
// found no remote) is put back here.
#pragma once

#include "core/display.h"
#include "core/savestate.h"

#include <array>
#include <optional>

namespace console::core {

// For the backend that shows the pictures, whichever keeps the states and
// runs ahead (RunAhead here, online play's rollback): the passes it plays
// ahead (0 when none), whether the pass under way is one of them, and
// whether it is the one whose picture is shown.
int runs_ahead();
bool playing_ahead_now();
bool shows_ahead(s64 pass);

class RunAhead final : public Rewind {
public:
    explicit RunAhead(int ahead) : ahead_(ahead) {}

    int ahead() const override { return ahead_; }

    // From the backend's poll_input: Real when it reads its input now (the
    // passes ahead have been played); Ahead when it queues nothing: a pass
    // played ahead, or the first poll of a scan, from which they start.
    enum class Poll { Ahead, Real };
    Poll poll();

    // True while the pass under way is played ahead.
    bool playing_ahead() const override { return ahead_now_; }
    // True for the pass played ahead whose picture is shown.
    bool shows(s64 pass) const override { return ahead_now_ && pass == first_ + ahead_ - 1; }

    // The state of the real machine at the last scan, as saved.
    const Savestate& real() const { return saved_; }

    Savestate* slot_for(s64 pass) override;
    const Savestate* going_back() override;
    void came_back(s64 pass) override;

private:
    int ahead_;
    Savestate saved_;
    bool ahead_now_ = false;
    bool back_ = false;  // the machine has just come back to the saved scan
    s64 first_ = -1;     // the first pass played ahead, under way
    std::array<s64, 4> missed_probe_{};
    std::optional<UnseenPasses> unseen_;
};

}  // namespace console::core
