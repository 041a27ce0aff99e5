// libFuzzer entry for the reader of sealed packets, SecureChannel::open.
// The input is a run of datagrams, each with a 2-byte length before it, all
// opened in turn by one channel. What it checks: any bytes are safe; each
// datagram is either opened or counted under one reason; what opens was
// sealed under the other side's key (sealing it again gives the very same
// bytes); and no sequence number opens twice.
#include "online/secure_channel.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

using namespace console::online;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "sealed packet reader: %s\n", what);
    std::abort();
}

// Fixed keys, so that the seeds can hold real packets, sealed under them,
// to start from.
SessionKeys keys_for(bool host) {
    SessionKeys k;
    k.send.bytes.fill(host ? 0x11 : 0x22);
    k.receive.bytes.fill(host ? 0x22 : 0x11);
    k.proof.bytes.fill(0x33);
    return k;
}

constexpr u32 kSession = 0x13579BDF;

u64 total(const SecureChannel::Counters& c) { return c.opened + c.malformed + c.foreign + c.replayed + c.forged; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const SessionKeys host = keys_for(true), joiner = keys_for(false);
    SecureChannel channel(joiner, kSession);
    std::set<u32> opened;
    size_t at = 0;
    for (int i = 0; i < 16 && at + 2 <= size; ++i) {
        const size_t length = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        const std::span<const u8> datagram(data + at + 2, length);
        at += 2 + length;
        const u64 before = total(channel.counters());
        const auto packet = channel.open(datagram);
        if (total(channel.counters()) != before + 1) broken("a datagram counted other than once");
        if (!packet) continue;
        if (!opened.insert(packet->seq).second) broken("a sequence number opened twice");
        SecureChannel again(host, kSession, packet->seq);
        const std::vector<u8> resealed = again.seal(packet->kind, packet->body);
        if (resealed != std::vector<u8>(datagram.begin(), datagram.end())) broken("opened what the other side did not seal");
    }
    return 0;
}
