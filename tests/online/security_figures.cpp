// Prints what keeping strangers out costs, against the plain packets of
// today's protocol: bytes per packet, CPU per second of play (each side
// seals 60 packets a second and opens 60), what one handshake costs the
// host with and without a password (its share, its signed Welcome, the
// joiner's Reveal checked) and the password's stretch, once per run, and
// what a flood of strangers' packets costs the host per packet.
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

    // Keys as a real handshake makes them, for the sealing below.
    const Stretched none;
    Nonce nonce{};
    PakeSide host_side, joiner_side;
    SecretKey host_shared, joiner_shared;
    if (!host_side.start(none, nonce, 0x2468ACE0) || !joiner_side.start(none, nonce, 0x2468ACE0) ||
        !host_side.finish(joiner_side.share(), host_shared) || !joiner_side.finish(host_side.share(), joiner_shared)) {
        std::fprintf(stderr, "the key exchange failed\n");
        return 1;
    }
    const Transcript t = transcript_of({}, {}, joiner_side.share());
    SessionKeys host_keys, joiner_keys;
    derive_session_keys(Role::Host, host_shared, t, host_keys);
    derive_session_keys(Role::Joiner, joiner_shared, t, joiner_keys);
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

    // The handshake: what one costs the host, from the Hello with its
    // cookie to the Reveal checked, with and without a password (the
    // stretch is once per run, on a thread of its own, and printed apart).
    const PasswordCost cost = default_password_cost();
    Stretched stretched;
    start = Clock::now();
    if (!stretch_password("a password", cost, stretched)) {
        std::fprintf(stderr, "the password cannot be stretched\n");
        return 1;
    }
    const double stretch_s = seconds_since(start);
    const HostIdentity identity = HostIdentity::generate();
    Packet hello_packet;
    hello_packet.kind = Kind::Hello;
    hello_packet.session = 0x2468ACE0;
    hello_packet.version = version_field("1.1.0");
    hello_packet.video_hz = 60;
    const int handshakes = 1000;
    struct Parts {
        double start = 0, sign = 0, finish = 0, keys = 0, joiner = 0;
    };
    auto measure = [&](const Stretched& password) {
        Parts parts;
        for (int i = 0; i < handshakes; ++i) {
            // The joiner's Hello (its cost is the joiner's, not counted).
            Nonce n{};
            n[0] = static_cast<u8>(i);
            n[1] = static_cast<u8>(i >> 8);
            PakeSide joiner;
            joiner.start(password, n, hello_packet.session);
            HelloBlock hb;
            hb.nonce = n;
            hb.commitment = commit_to(joiner.share());
            hb.password = password.present;
            const std::vector<u8> hello = with_block(encode_packet(hello_packet), hb);
            // The host: its share and its signed Welcome.
            auto at = Clock::now();
            PakeSide host;
            host.start(password, n, hello_packet.session);
            parts.start += seconds_since(at);
            at = Clock::now();
            Packet welcome_packet = hello_packet;
            welcome_packet.kind = Kind::Welcome;
            WelcomeBlock wb;
            wb.share = host.share();
            wb.host_key = identity.key();
            wb.password = password.present;
            const std::vector<u8> hello_said = said(hello);
            const auto plain = encode_packet(welcome_packet);
            wb.signature = identity.sign(signed_part(hello_said, with_block(plain, wb)));
            const std::vector<u8> welcome = with_block(plain, wb);
            parts.sign += seconds_since(at);
            // The joiner's keys and proof (not counted either).
            at = Clock::now();
            SecretKey joiner_point;
            joiner.finish(host.share(), joiner_point);
            const Transcript joiner_t = transcript_of(hello_said, said(welcome), joiner.share());
            SessionKeys jk;
            derive_session_keys(Role::Joiner, joiner_point, joiner_t, jk);
            const Proof proof = make_proof(jk, joiner_t);
            const bool signed_well = signature_holds(wb.host_key, signed_part(hello_said, welcome), wb.signature);
            parts.joiner += seconds_since(at);
            // The host: the Reveal's commitment, its shared point, the keys and the proof.
            at = Clock::now();
            const bool committed = commitment_holds(hb.commitment, joiner.share());
            SecretKey point;
            host.finish(joiner.share(), point);
            parts.finish += seconds_since(at);
            at = Clock::now();
            const Transcript host_t = transcript_of(hello_said, said(welcome), joiner.share());
            SessionKeys hk;
            derive_session_keys(Role::Host, point, host_t, hk);
            const bool proved = check_proof(hk, host_t, proof);
            parts.keys += seconds_since(at);
            if (!committed || !proved || !signed_well) {
                std::fprintf(stderr, "a handshake that does not hold\n");
                std::exit(1);
            }
        }
        for (double* part : {&parts.start, &parts.sign, &parts.finish, &parts.keys, &parts.joiner})
            *part = *part / handshakes * 1e6;
        return parts;
    };
    const Parts with = measure(stretched), without = measure(none);
    for (const auto& [name, p] : {std::pair<const char*, const Parts&>{"with a password", with},
                                  std::pair<const char*, const Parts&>{"without one", without}}) {
        std::printf("a handshake's host CPU, %s: %.0f us (its share %.0f, the signed Welcome %.0f, the Reveal's "
                    "commitment and shared point %.0f, the keys and the proof checked %.0f); the joiner's keys, "
                    "proof and check of the signature %.0f us\n",
                    name, p.start + p.sign + p.finish + p.keys, p.start, p.sign, p.finish, p.keys, p.joiner);
    }
    std::printf("the password stretched, once per run on each side: %.0f ms (Argon2id, %zu MiB, %llu passes)\n",
                stretch_s * 1000, cost.bytes >> 20, cost.passes);

    // Strangers: a Hello answered with a Retry, a forged sealed packet.
    CookieJar jar;
    Gate gate(jar);
    Packet hello;
    hello.kind = Kind::Hello;
    hello.session = 77;
    hello.version = version_field("1.1.0");
    hello.video_hz = 60;
    HelloBlock block;
    block.commitment = commit_to(joiner_side.share());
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
