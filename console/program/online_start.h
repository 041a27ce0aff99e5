// Online play begun from a running window: the "Play online" panel
// (front/online_panel.h) asks, and the window stays open throughout.
//
// The game sees what it sees in a run begun with --host, --join or --watch:
// the session begins at pass 0. So the window's run keeps the state of its
// pass 0; when the player asks, the online backend is made around the
// window, and the game goes back to that state, with the events log and
// the recording begun anew. A join or a watch shakes hands first, while the
// game plays on: one that fails is told to the panel, and nothing changed.
#pragma once

#include "core/backend.h"
#include "core/options.h"

#include <memory>

namespace console::program {

// Wraps a window backend of a run begun offline.
std::unique_ptr<core::Backend> make_online_starter(std::unique_ptr<core::Backend> window, const core::Options& opts);

}  // namespace console::program
