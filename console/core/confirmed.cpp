// Outputs held until their pass is confirmed.
#include "core/confirmed.h"

#include "core/savestate.h"
#include "core/state.h"
#include "core/video.h"

#include <utility>

namespace console::core {

Writing writing() {
    if (pass_index() < state().held.confirmed_before) return replaying() ? Writing::Not : Writing::Now;
    return Writing::Held;
}

void write_confirmed(std::function<void()> write) {
    switch (writing()) {
    case Writing::Now: write(); break;
    case Writing::Held: state().held.writes.push_back({pass_index(), std::move(write)}); break;
    case Writing::Not: break;
    }
}

void hold_from(s64 pass) { state().held.confirmed_before = pass; }

void confirm_before(s64 pass) {
    Held& h = state().held;
    if (pass <= h.confirmed_before) return;
    h.confirmed_before = pass;
    // Each write leaves the queue before it runs: one that fails ends the
    // run, and the end confirms again from here.
    while (!h.writes.empty() && h.writes.front().pass < h.confirmed_before) {
        std::function<void()> write = std::move(h.writes.front().write);
        h.writes.pop_front();
        write();
    }
}

s64 confirmed_before() { return state().held.confirmed_before; }

void drop_held_from(s64 pass) {
    Held& h = state().held;
    while (!h.writes.empty() && h.writes.back().pass >= pass) h.writes.pop_back();
}

void end_outputs_before(s64 pass) {
    drop_held_from(pass);
    state().recording.ends_before = pass;
}

std::size_t held_writes() { return state().held.writes.size(); }

}  // namespace console::core
