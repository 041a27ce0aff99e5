// libFuzzer entry for the host as a browser's datagrams reach it: one
// address passes a connectivity check, then the input, cut into datagrams
// (each a big-endian 16-bit length and its bytes), comes from that address
// and from a stranger's. Whatever comes, nothing answers the stranger, and
// neither a STUN answer nor a HelloVerifyRequest is larger than the
// datagram it answers.
#include "webrtc/host.h"
#include "webrtc/stun.h"

#include <cstdlib>

using namespace console::webrtc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Endpoint browser = Endpoint::parse("10.0.0.2", 50000);
    static const Endpoint stranger = Endpoint::parse("10.0.0.3", 50000);
    std::size_t last_in = 0;
    Host* self = nullptr;
    Host host(Host::Callbacks{
        [&](const Endpoint& to, Bytes d) {
            if (to == stranger) std::abort();
            bool stun = d[0] <= 3;
            bool verify_request = d.size() > 13 && d[0] == 22 && d[13] == 3;
            if (last_in != 0 && (stun || verify_request) && d.size() > last_in) std::abort();
        },
        nullptr,
        [&](const Endpoint& peer, Bytes m) { self->send(peer, m); },
        nullptr,
        nullptr,
    });
    self = &host;
    Host::Time now{};
    auto request = make_binding_request(host.link().ufrag, "fuzz", host.link().password, {1, 2, 3});
    last_in = request.size();
    host.feed(browser, request, now);
    if (host.counters().answered != 1) std::abort();
    std::size_t at = 0;
    int n = 0;
    while (at + 2 <= size) {
        std::size_t length = static_cast<std::size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        length = std::min(length, size - at);
        Bytes datagram(data + at, length);
        at += length;
        now += std::chrono::milliseconds(300);
        // A retransmit in tick() answers nothing that came: not counted.
        last_in = datagram.size();
        host.feed((n++ % 3 == 2) ? stranger : browser, datagram, now);
        last_in = 0;
        host.tick(now);
    }
    return 0;
}
