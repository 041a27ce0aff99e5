// Online play: two machines run one match in lockstep, exchanging only the
// remotes' buttons.
#pragma once

#include "console/backend.h"
#include "console/backends.h"
#include "console/options.h"

#include <memory>

namespace console {

// Wraps the local backend (window or headless) for --host or --join. Opens
// the UDP socket here (one that cannot be had: status 1); the handshake
// itself runs at VIDEO_Init, when the console is up and a signal can end
// the wait cleanly.
std::unique_ptr<Backend> make_online_backend(std::unique_ptr<Backend> local, const Options& opts,
                                             StartFailure& failure);

}  // namespace console
