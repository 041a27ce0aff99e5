// Online play: two machines run one match in lockstep, exchanging only the
// remotes' buttons.
#pragma once

#include "core/backend.h"
#include "core/options.h"
#include "online/keys.h"
#include "online/udp_socket.h"

#include <memory>

namespace console::online {

// Wraps the local backend (window or headless) for --host or --join. Opens
// the UDP socket here (one that cannot be had: status 1); the handshake
// itself runs at VIDEO_Init, when the console is up and a signal can end
// the wait cleanly.
std::unique_ptr<core::Backend> make_online_backend(std::unique_ptr<core::Backend> local, const core::Options& opts,
                                                   core::StartFailure& failure);

// Wraps the local backend for --watch: plays the match the host is playing,
// from its first pass, as its words come (online/watch.cpp).
std::unique_ptr<core::Backend> make_watch_backend(std::unique_ptr<core::Backend> local, const core::Options& opts,
                                                  core::StartFailure& failure);

// The page's way in: a joiner (--join) or a viewer (--watch) that reaches
// its host through a transport of its own (a browser's data channel) as the
// one peer `host`, never through a socket. The link named the host's key:
// a Welcome signed with another is dropped.
struct Reach {
    Transport* transport = nullptr;
    Address host;
    HostKey host_key{};
};
std::unique_ptr<core::Backend> make_online_backend(std::unique_ptr<core::Backend> local, const core::Options& opts,
                                                   const Reach& reach, core::StartFailure& failure);
std::unique_ptr<core::Backend> make_watch_backend(std::unique_ptr<core::Backend> local, const core::Options& opts,
                                                  const Reach& reach, core::StartFailure& failure);

}  // namespace console::online
