#include "web/channel.h"

#include <emscripten.h>

namespace console::web {

namespace {

// page/channel.js keeps the channel and what came on it.
EM_JS(int, channel_send, (const u8* data, u32 size), {
    return Module.tarvChannel.send(HEAPU8.subarray(data, data + size)) ? 1 : 0;
});
// The next message's full size, copied up to `capacity`; -1 when none.
EM_JS(int, channel_receive, (u8* data, u32 capacity), {
    const m = Module.tarvChannel.take();
    if (m === null) return -1;
    HEAPU8.set(m.length > capacity ? m.subarray(0, capacity) : m, data);
    return m.length;
});
EM_JS(int, channel_waiting, (), { return Module.tarvChannel.waiting() ? 1 : 0; });
EM_ASYNC_JS(int, channel_wait, (int timeout_ms), {
    return await Module.tarvChannel.wait(timeout_ms) ? 1 : 0;
});

}  // namespace

bool ChannelTransport::send(const online::Address& to, const u8* data, size_t size) {
    // The channel reaches the host alone.
    if (!(to == host_)) return false;
    return channel_send(data, static_cast<u32>(size)) != 0;
}

long ChannelTransport::receive(u8* data, size_t capacity, online::Address& from) {
    const int n = channel_receive(data, static_cast<u32>(capacity));
    if (n < 0) return -1;
    from = host_;
    return n;
}

bool ChannelTransport::wait_readable(int timeout_ms) {
    if (channel_waiting()) return true;
    return channel_wait(timeout_ms < 0 ? 0 : timeout_ms) != 0;
}

}  // namespace console::web
