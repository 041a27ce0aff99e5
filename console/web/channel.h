// The page's way to a host: its datagrams go through the browser's data
// channel (page/channel.js), unordered and never sent again, which the host
// takes on its game port as it takes a desktop's UDP. The channel carries
// our own datagrams, so the session over it is the desktop's, unchanged.
#pragma once

#include "online/udp_socket.h"

namespace console::web {

class ChannelTransport final : public online::Transport {
public:
    // `host`: the one peer, as the session names it; whatever comes on the
    // channel is from it.
    explicit ChannelTransport(const online::Address& host) : host_(host) {}

    bool send(const online::Address& to, const u8* data, size_t size) override;
    long receive(u8* data, size_t capacity, online::Address& from) override;
    // Yields to the browser until a message comes or the time is up: the
    // session waits in the game's fiber, never holding the page.
    bool wait_readable(int timeout_ms) override;

private:
    online::Address host_;
};

}  // namespace console::web
