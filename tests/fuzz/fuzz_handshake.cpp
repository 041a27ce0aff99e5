// libFuzzer entry for what a host and a joiner read from strangers during
// the handshake: a Hello's block and the door that answers it, a Welcome's
// and a Reveal's block, a Retry, and the key exchange on any share. What it
// checks: any bytes are safe; a block read is written back to the very same
// bytes; the door answers at most once and never with more bytes than it
// got, and lets in only a Hello with the cookie it made for that address; a
// share that is no point of the group, or the identity, makes no keys; keys
// check their own proof and nothing else, and a commitment holds for its
// share alone.
#include "online/cookie_jar.h"
#include "online/handshake_blocks.h"
#include "online/keys.h"
#include "online/protocol.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace console::online;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "handshake reader: %s\n", what);
    std::abort();
}

Address stranger() {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(40000);
    inet_pton(AF_INET6, "2001:db8::1", &sa.sin6_addr);
    Address a;
    Address::from_system(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, a);
    return a;
}

// The identity of ristretto255, as 32 bytes: a share that would make keys
// anyone can work out.
const Share kIdentity{};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    // A clock that stands still, so that a cookie made in one run holds in
    // the next: the door's check is then reached by inputs that echo one.
    static CookieJar jar([] { return s64{0}; });
    static const Stretched no_password;
    const std::span<const u8> in(data, size);
    const Address from = stranger();

    Gate gate(jar);
    const Gate::Answer a = gate.answer(from, in);
    if (a.what == Gate::Answer::Retry && (a.reply.empty() || a.reply.size() > size)) broken("a Retry larger than the Hello");
    if (a.what != Gate::Answer::Retry && !a.reply.empty()) broken("a reply that is no Retry");
    if (a.what == Gate::Answer::Proved && a.block.cookie != jar.make(from, in)) broken("let in with a cookie not made for it");
    // What the host hands its door: a datagram whose protocol part reads as
    // a Hello (the door takes any bytes, but promises this much only then).
    Packet p;
    const bool hello = size >= kPacketSize && parse_packet(data, kPacketSize, Expect{}, p) == Verdict::Ok &&
                       p.kind == Kind::Hello;
    if (a.what == Gate::Answer::Retry && hello) {
        // The joiner that echoes the cookie gets in; from another port, not.
        HelloBlock echoed = *read_hello_block(in);
        std::copy(a.reply.begin() + 16, a.reply.begin() + 16 + kCookieSize, echoed.cookie.begin());
        const std::vector<u8> again = with_block(packet_part(in), echoed);
        if (gate.answer(from, again).what != Gate::Answer::Proved) broken("a real joiner kept out");
        Address elsewhere = from;
        elsewhere.set_port(40001);
        if (gate.answer(elsewhere, again).what == Gate::Answer::Proved) broken("a cookie let in from another port");
    }

    const std::vector<u8> whole(in.begin(), in.end());
    if (const auto h = read_hello_block(in)) {
        if (with_block(packet_part(in), *h) != whole) broken("a Hello block written back differs");
    }
    if (const auto w = read_welcome_block(in)) {
        if (with_block(packet_part(in), *w) != whole) broken("a Welcome block written back differs");
    }
    if (const auto r = read_reveal_block(in)) {
        if (with_block(packet_part(in), *r) != whole) broken("a Reveal block written back differs");
    }
    if (size >= 12) {
        const u32 session = data[8] | data[9] << 8 | data[10] << 16 | static_cast<u32>(data[11]) << 24;
        if (const auto cookie = read_retry(in, session)) {
            if (size != kRetrySize || !std::equal(cookie->begin(), cookie->end(), data + 16)) broken("a Retry misread");
        }
    }
    if (size >= kShareSize + kNonceSize) {
        // The input's first bytes as the other side's share, the next as the nonce.
        Share theirs;
        Nonce nonce;
        std::copy(data, data + kShareSize, theirs.begin());
        std::copy(data + kShareSize, data + kShareSize + kNonceSize, nonce.begin());
        PakeSide own;
        if (!own.start(no_password, nonce, 0x5EED)) broken("a side that cannot start");
        SecretKey shared;
        if (own.finish(theirs, shared)) {
            if (theirs == kIdentity) broken("keys made from the identity");
            const Transcript t = transcript_of(in, {}, theirs);
            SessionKeys keys;
            derive_session_keys(Role::Host, shared, t, keys);
            // Keys that check their own proof, and nothing else's.
            Proof proof = make_proof(keys, t);
            if (!check_proof(keys, t, proof)) broken("a proof that fails its own keys");
            proof[size % kProofSize] ^= static_cast<u8>(1u << (size % 8));
            if (check_proof(keys, t, proof)) broken("a changed proof that checks");
        }
        const Commitment c = commit_to(theirs);
        if (!commitment_holds(c, theirs)) broken("a commitment that fails its own share");
        Share other = theirs;
        other[data[0] % kShareSize] ^= static_cast<u8>(1u << (data[1] % 8));
        if (commitment_holds(c, other)) broken("a commitment that holds for another share");
    }
    return 0;
}
