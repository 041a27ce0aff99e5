// libFuzzer entry for what a host and a joiner read from strangers during
// the handshake: a Hello's block and the door that answers it, a Welcome's
// block, a Retry, and the key exchange on any public key. What it checks:
// any bytes are safe; a block read is written back to the very same bytes;
// the door answers at most once and never with more bytes than it got, and
// lets in only a Hello with the cookie it made for that address.
#include "online/cookie_jar.h"
#include "online/handshake_blocks.h"
#include "online/keys.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    // A clock that stands still, so that a cookie made in one run holds in
    // the next: the door's check is then reached by inputs that echo one.
    static CookieJar jar([] { return s64{0}; });
    static const KeyPair own = KeyPair::generate();
    const std::span<const u8> in(data, size);
    const Address from = stranger();

    Gate gate(jar);
    const Gate::Answer a = gate.answer(from, in);
    if (a.what == Gate::Answer::Retry && (a.reply.empty() || a.reply.size() > size)) broken("a Retry larger than the Hello");
    if (a.what != Gate::Answer::Retry && !a.reply.empty()) broken("a reply that is no Retry");
    if (a.what == Gate::Answer::Proved && a.block.cookie != jar.make(from, in)) broken("let in with a cookie not made for it");
    if (a.what == Gate::Answer::Retry) {
        // The joiner that echoes the cookie gets in; from another port, not.
        HelloBlock echoed = *read_hello_block(in);
        std::copy(a.reply.begin() + 16, a.reply.begin() + 16 + kCookieSize, echoed.cookie.begin());
        const std::vector<u8> again = with_block(packet_part(in), echoed);
        if (gate.answer(from, again).what != Gate::Answer::Proved) broken("a real joiner kept out");
        Address elsewhere = from;
        elsewhere.set_port(40001);
        if (gate.answer(elsewhere, again).what == Gate::Answer::Proved) broken("a cookie let in from another port");
    }

    if (const auto h = read_hello_block(in)) {
        if (with_block(packet_part(in), *h) != std::vector<u8>(in.begin(), in.end())) broken("a Hello block written back differs");
    }
    if (const auto w = read_welcome_block(in)) {
        if (with_block(packet_part(in), *w) != std::vector<u8>(in.begin(), in.end())) broken("a Welcome block written back differs");
    }
    if (size >= 12) {
        const u32 session = data[8] | data[9] << 8 | data[10] << 16 | static_cast<u32>(data[11]) << 24;
        if (const auto cookie = read_retry(in, session)) {
            if (size != kRetrySize || !std::equal(cookie->begin(), cookie->end(), data + 16)) broken("a Retry misread");
        }
    }
    if (size >= kPublicKeySize) {
        PublicKey theirs;
        std::copy(data, data + kPublicKeySize, theirs.begin());
        SessionKeys keys;
        const Transcript t = transcript_of(in, {});
        if (derive_keys(Role::Host, own, theirs, t, "", cheapest_password_cost(), keys)) {
            // Keys that check their own proof, and nothing else's.
            Proof proof = make_proof(keys, t);
            if (!check_proof(keys, t, proof)) broken("a proof that fails its own keys");
            proof[0] ^= 1;
            if (check_proof(keys, t, proof)) broken("a changed proof that checks");
        }
    }
    return 0;
}
