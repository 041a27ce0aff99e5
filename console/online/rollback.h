// Rollback: both remotes' input by pass, the passes played on a guess of
// the other side's, their states, and going back when a guess proves wrong.
//
// This side's input for a pass is known before the pass is played (it is
// taken `delay` passes earlier). The other side's comes over the network,
// late: a pass whose input from there has not come yet is played at once
// with a guess, that the other player still holds what they last held, and
// a state of the machine is kept at every scan. When the input comes and a
// guess was wrong, the machine goes back to the state of the first pass
// played wrong and plays every pass since again, within the scan of the
// pass in progress, before that pass goes on (core/savestate.h: Rewind).
// At most kRollbackWindow passes are played again; a pass that would need
// more waits for the other side instead (the backend's part).
//
// A pass is confirmed once it was played with the other side's own input
// and every pass before it was; only then do its outputs reach the files
// (core/confirmed.h).
//
// Everything is kept by pass number, from any pass on: a session that
// begins in the middle of a match (a state taken at pass N) begins at N.
#pragma once

#include "core/display.h"
#include "core/savestate.h"
#include "console/types.h"

#include <array>
#include <deque>
#include <memory>
#include <vector>

namespace console::online {

// Passes played again at most by one rollback: 200 ms at 60 Hz.
inline constexpr int kRollbackWindow = 12;

// One remote's input at one pass, as the wire carries it (online/protocol.h):
// kConnectedBit and the buttons held.
using Word = u16;

// Words by pass from some pass on, forgetting the oldest.
class Words {
public:
    explicit Words(s64 first = 0) : first_(first) {}
    s64 end() const { return first_ + static_cast<s64>(words_.size()); }  // one past the newest
    s64 first() const { return first_; }
    bool has(s64 pass) const { return pass >= first_ && pass < end(); }
    Word at(s64 pass) const { return words_[static_cast<size_t>(pass - first_)]; }
    void push(Word w) { words_.push_back(w); }
    // Forgets the words before `pass`.
    void forget_before(s64 pass) {
        while (first_ < pass && !words_.empty()) {
            words_.pop_front();
            ++first_;
        }
    }

private:
    s64 first_;
    std::deque<Word> words_;
};

class Rollback final : public core::Rewind {
public:
    // local_chan: the remote this side plays (0 on the host, 1 on the
    // joiner). guessing: whether passes may be played on guesses (the
    // program can save states); if not, every pass waits for the other
    // side's input, and nothing is ever played again. first: the first
    // pass of the session.
    Rollback(int local_chan, bool guessing, s64 first = 0);

    bool guessing() const { return guessing_; }
    s64 first() const { return first_; }
    Word before_first(int chan) const { return before_first_[static_cast<size_t>(chan)]; }

    // This side's input, pass after pass.
    void add_local(Word w) { local_.push(w); }
    s64 local_end() const { return local_.end(); }
    s64 local_first() const { return local_.first(); }  // the oldest still held
    Word local_at(s64 pass) const { return local_.at(pass); }

    // The other side's input, pass after pass, as it is confirmed.
    void add_peer(Word w) { peer_.push(w); }
    s64 peer_received() const { return peer_.end(); }  // one past the newest received
    // Passes of the other side's input known, from the session's first on:
    // those received, and every one after the other side's remote went off.
    s64 peer_known() const;
    // The other side plays no more: its remote is off from `pass` on (only
    // on the host; the joiner ends instead). Passes from there are known.
    void peer_off_from(s64 pass);
    // A player came back (only on the host, after peer_off_from): its remote
    // is on again from `pass` on, a pass not fed yet; the passes from the
    // remote's going off to there stay off. Its input, pass after pass,
    // comes from `pass` on (add_peer). It may go off again, and come back.
    void peer_back_from(s64 pass);
    bool peer_off() const { return peer_off_from_ >= 0 && peer_back_from_ < 0; }
    s64 peer_off_pass() const { return peer_off_from_; }
    // A session that begins in the middle of a match (a player coming back):
    // the words both remotes were fed at the pass before the first, which the
    // latch holds already.
    void set_before_first(Word first_remote, Word second_remote) { before_first_ = {first_remote, second_remote}; }

    // The input that `pass` is played with now: the other side's own if it
    // came, else the guess.
    Word peer_word(s64 pass) const;
    Word word(int chan, s64 pass) const { return chan == local_chan_ ? local_at(pass) : peer_word(pass); }

    // The first pass before `end` that was played with a guess that the
    // input known now contradicts; -1 when none.
    s64 first_wrong(s64 end) const;

    // From the backend's poll_input, for a pass played the first time once
    // the input that came was taken: if a pass before it was played wrong,
    // arranges to go back there (going_back) and play up to `pass` again;
    // else queues the pass's input for the latch. Returns the first pass
    // played wrong, or -1.
    s64 play(s64 pass);
    // Goes back to `to` and plays again up to `until`, where the replay ends
    // (to <= until <= the pass in progress).
    void go_back(s64 to, s64 until);
    // For a pass played again: queues its input for the latch. Returns true
    // at the pass where the replay ends (it is no longer played again from
    // there on: set_replaying(false) is the backend's, after its own work).
    bool replay(s64 pass);
    // The pass the replay under way ends at, and the first it played again.
    s64 replay_until() const { return replay_until_; }
    s64 replayed_from() const { return replayed_from_; }

    // Passes before this one were played with the other side's own input:
    // they will not be played again.
    s64 confirmed_before() const { return confirmed_before_; }
    // After `pass` was fed for good (played the first time without going
    // back, or where a replay ended): advances the confirmed passes.
    // Returns the new bound.
    s64 confirm_up_to(s64 pass);

    // The last pass whose input went to the latch in the game as it stands.
    s64 fed_through() const { return fed_through_; }

    // The state of the machine at the scan of `pass`, while it is kept (the
    // last few passes); null otherwise.
    const core::Savestate* state_at(s64 pass) const;

    // Run-ahead (core/run_ahead.h) over the states kept here: at the scan
    // of a new pass, before this side's input is taken, `ahead` passes are
    // played from the state just saved, each with the input both remotes
    // are played with so far: this side's words as taken (the newest held
    // on past them), the other side's as they came or as guessed. The last
    // one's picture is shown; then the state comes back and the real pass
    // goes on as without. The passes ahead leave nothing behind, as
    // RunAhead's do; a wrong guess in them is put right at a later scan,
    // by the rollback that puts the real passes right. 0: none.
    void set_ahead(int ahead) { ahead_ = ahead; }
    // From the backend's poll_input, before anything else: true for the
    // poll of a pass played ahead (its input is queued, nothing more is
    // to be done); false for the real poll.
    bool poll_ahead(s64 pass);

    // Figures.
    struct Figures {
        s64 rollbacks = 0;        // times the machine went back
        s64 replayed = 0;         // passes played again
        s64 longest = 0;          // the most passes one rollback played again
        s64 guessed = 0;          // passes played the first time with a guess
        double total_us = 0;      // the time all rollbacks took
        double per_pass_us() const { return replayed > 0 ? total_us / static_cast<double>(replayed) : 0; }
    };
    const Figures& figures() const { return figures_; }

    // core::Rewind.
    core::Savestate* slot_for(s64 pass) override;
    const core::Savestate* going_back() override;
    void came_back(s64 pass) override;
    int ahead() const override { return guessing_ ? ahead_ : 0; }
    bool playing_ahead() const override { return ahead_first_ >= 0; }
    bool shows(s64 pass) const override { return ahead_first_ >= 0 && pass == ahead_first_ + ahead_ - 1; }

private:
    static constexpr int kRing = kRollbackWindow + 4;
    size_t slot(s64 pass) const { return static_cast<size_t>(((pass % kRing) + kRing) % kRing); }

    // Queues for the latch what makes it take `now` after `before`.
    static void feed(int chan, Word before, Word now);
    void feed_pass(s64 pass);
    Word used_before(int chan, s64 pass) const;

    int local_chan_;
    bool guessing_;
    s64 first_;
    Words local_, peer_;
    s64 peer_off_from_ = -1;     // -1: the other side plays on
    s64 peer_back_from_ = -1;    // -1: it has not come back since
    std::array<Word, 2> before_first_{};
    s64 confirmed_before_;
    s64 fed_through_;

    // The other side's word each pass was last played with, by slot.
    std::array<Word, kRing> used_{};
    std::array<s64, kRing> used_pass_{};
    // The machine at each of the last scans, by slot, and which pass each holds.
    std::vector<core::Savestate> states_;
    std::array<s64, kRing> state_pass_{};

    s64 back_to_ = -1;           // a rollback arranged, to this pass
    s64 replay_until_ = -1;      // the replay under way ends here
    s64 replayed_from_ = -1;
    s64 started_ns_ = 0;         // when the rollback under way began
    Figures figures_;

    // Running ahead.
    Word ahead_word(int chan, s64 pass) const;
    int ahead_ = 0;
    s64 saved_scan_ = -1;         // the scan whose state was saved last
    s64 ahead_first_ = -1;        // the first pass played ahead, while they are played
    bool back_from_ahead_ = false;  // the next poll is the real one
    std::array<Word, 2> ahead_fed_{};  // what the latch was last fed ahead
    std::array<s64, 4> missed_probe_{};
    std::unique_ptr<core::UnseenPasses> unseen_;  // a pointer: a Rollback moves
};

}  // namespace console::online
