// Prints what keeping strangers out costs, against the plain packets of
// today's protocol: bytes per packet, CPU per second of play (each side
// seals 60 packets a second and opens 60), the handshake's key exchange
// with and without a password, and what a flood of strangers' packets
// costs the host per packet.
//
// Usage: online_security_figures [SECONDS_OF_PLAY]   (default 600)
// Not a test: figures for the notes, from this machine as it is loaded.
#include "online/cookie_jar.h"
#include "online/handshake_blocks.h"
#include "online/keys.h"
#include "online/protocol.h"
#include "online/secure_channel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace console::online;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Packet an_input(u32 pass) {
    Packet p;
    p.kind = Kind::Input;
    p.session = 0x2468ACE0;
    p.first = pass;
    p.count = kInputsPerPacket;
    for (int i = 0; i < kInputsPerPacket; ++i) p.inputs[static_cast<size_t>(i)] = kConnectedBit | 0x0008;
    p.ack = pass;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    // Each side writes 60 packets a second and reads the other's 60: one
    // side's second of play is 60 packets written and read.
    const int packets = seconds * 60;
    if (!crypto_ready()) {
        std::fprintf(stderr, "libsodium cannot be set up\n");
        return 1;
    }

    // Bytes.
    const size_t plain = kPacketSize, sealed = kPacketSize + kSealOverhead;
    std::printf("bytes per packet: plain %zu, sealed %zu (+%zu); with UDP and IPv4 headers %zu and %zu, "
                "IPv6 %zu and %zu\n",
                plain, sealed, kSealOverhead, plain + 28, sealed + 28, plain + 48, sealed + 48);
    std::printf("bytes per second each way at 60 packets/s: plain %.2f KB/s, sealed %.2f KB/s "
                "(%.2f and %.2f KB/s with UDP/IPv4)\n",
                plain * 60 / 1000.0, sealed * 60 / 1000.0, (plain + 28) * 60 / 1000.0, (sealed + 28) * 60 / 1000.0);

    // CPU per second of play: plain, then sealed.
    volatile u64 sink = 0;
    auto start = Clock::now();
    for (int i = 0; i < packets; ++i) {
        Packet p = an_input(static_cast<u32>(i));
        p.seq = static_cast<u32>(i + 1);
        const auto bytes = encode_packet(p);
        Packet back;
        Expect expect;
        expect.session = p.session;
        sink = sink + static_cast<u64>(parse_packet(bytes.data(), bytes.size(), expect, back));
    }
    const double plain_s = seconds_since(start);

    const KeyPair host_pair = KeyPair::generate(), joiner_pair = KeyPair::generate();
    const Transcript t = transcript_of({}, {});
    SessionKeys host_keys, joiner_keys;
    if (!derive_keys(Role::Host, host_pair, joiner_pair.public_key(), t, "", cheapest_password_cost(), host_keys) ||
        !derive_keys(Role::Joiner, joiner_pair, host_pair.public_key(), t, "", cheapest_password_cost(),
                     joiner_keys)) {
        std::fprintf(stderr, "the key exchange failed\n");
        return 1;
    }
    SecureChannel host(host_keys, 0x2468ACE0), joiner(joiner_keys, 0x2468ACE0);
    start = Clock::now();
    for (int i = 0; i < packets; ++i) {
        Packet p = an_input(static_cast<u32>(i));
        const auto bytes = encode_packet(p);
        const auto datagram = host.seal(static_cast<u8>(p.kind), std::span<const u8>(bytes).subspan(kHeaderSize));
        const auto opened = joiner.open(datagram);
        sink = sink + (opened ? opened->body.size() : 0);
    }
    const double sealed_s = seconds_since(start);
    std::printf("CPU per second of play (60 packets written and 60 read, each side): plain %.2f us, "
                "sealed %.2f us (%.4f%% of a core)\n",
                plain_s / seconds * 1e6, sealed_s / seconds * 1e6, sealed_s / seconds * 100);
    std::printf("  per packet: plain %.3f us to write and read, sealed %.3f us to seal and open\n",
                plain_s / packets * 1e6, sealed_s / packets * 1e6);

    // The handshake.
    const int exchanges = 200;
    start = Clock::now();
    for (int i = 0; i < exchanges; ++i) {
        const KeyPair a = KeyPair::generate();
        SessionKeys k;
        derive_keys(Role::Host, a, joiner_pair.public_key(), t, "", cheapest_password_cost(), k);
        sink = sink + k.send.bytes[0];
    }
    std::printf("key exchange, one side: %.1f us without a password\n", seconds_since(start) / exchanges * 1e6);
    start = Clock::now();
    SessionKeys with_password;
    derive_keys(Role::Host, host_pair, joiner_pair.public_key(), t, "a password", default_password_cost(),
                with_password);
    const PasswordCost cost = default_password_cost();
    std::printf("key exchange, one side, with a password: %.0f ms (Argon2id, %zu MiB, %llu passes)\n",
                seconds_since(start) * 1000, cost.bytes >> 20, cost.passes);

    // Strangers: a Hello answered with a Retry, a forged sealed packet.
    CookieJar jar;
    Gate gate(jar);
    Packet hello;
    hello.kind = Kind::Hello;
    hello.session = 77;
    hello.version = version_field("1.1.0");
    hello.video_hz = 60;
    HelloBlock block;
    block.key = joiner_pair.public_key();
    const auto hello_bytes = encode_packet(hello);
    const std::vector<u8> h = with_block(hello_bytes, block);
    Address from = Address::loopback(AF_INET, 40000);
    const int hellos = 100'000;
    start = Clock::now();
    for (int i = 0; i < hellos; ++i) {
        from.set_port(1024 + i % 60000);
        sink = sink + gate.answer(from, h).reply.size();
    }
    const double hello_s = seconds_since(start) / hellos;
    std::printf("a stranger's Hello answered with a Retry: %.2f us (%zu bytes in, %zu out); "
                "100,000 a second cost %.0f%% of a core\n",
                hello_s * 1e6, h.size(), kRetrySize, hello_s * 100'000 * 100);

    SecureChannel forger(joiner_keys, 0x2468ACE0, 5);  // the wrong side's key
    std::vector<u8> forged = forger.seal(static_cast<u8>(Kind::Input), std::vector<u8>(kPacketSize - kHeaderSize));
    const int floods = 100'000;
    start = Clock::now();
    for (int i = 0; i < floods; ++i) {
        forged[12] = static_cast<u8>(i);
        forged[13] = static_cast<u8>(i >> 8);
        forged[14] = static_cast<u8>(i >> 16 | 0x80);  // ahead of the window, so the tag is checked
        sink = sink + (joiner.open(forged) ? 1 : 0);
    }
    const double forged_s = seconds_since(start) / floods;
    std::printf("a forged sealed packet checked and dropped: %.2f us; 100,000 a second cost %.0f%% of a core "
                "(%llu dropped as forged)\n",
                forged_s * 1e6, forged_s * 100'000 * 100,
                static_cast<unsigned long long>(joiner.counters().forged));
    return sink == 0xFFFFFFFFFFFFFFFF ? 1 : 0;
}
