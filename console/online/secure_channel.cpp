/*
 * Turns bodies into sealed datagrams and back, with one sequence counter for sending and one
 * window for receiving. seal() writes the header, encrypts behind it and moves the counter on;
 * open() goes from the cheap header checks to the decryption and counts each datagram under one
 * outcome. ReplayWindow splits asking (fresh) from recording (take), so that open() can decrypt in
 * between.
 */
#include "online/secure_channel.h"

#include "online/protocol.h"

#include <sodium.h>

namespace console::online {

namespace {

constexpr size_t kAtKind = 5, kAtReserved = 7, kAtSession = 8, kAtSeq = 12;

// The top byte is widened first, so that its high bit is not shifted into the sign of an int.
u32 get32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
void put32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// Keys are per direction and per session, so the sequence number alone
// never repeats under one key.
std::array<u8, crypto_aead_chacha20poly1305_IETF_NPUBBYTES> nonce_of(u32 seq) {
    std::array<u8, crypto_aead_chacha20poly1305_IETF_NPUBBYTES> n{};
    put32(n.data(), seq);
    return n;
}

}  // namespace

bool ReplayWindow::fresh(u32 seq) const {
    if (seq == 0) return false;
    if (seq > highest_) return true;
    const u32 behind = highest_ - seq;
    // With 100 the highest, 37 is 63 behind and still tracked; 36 is 64 behind and refused.
    if (behind >= kSize) return false;
    return !(taken_ >> behind & 1);
}

void ReplayWindow::take(u32 seq) {
    if (seq > highest_) {
        const u32 ahead = seq - highest_;
        // From 10 to 13 the bits move up by 3, so bit 3 now stands for 10. A shift by 64 or more
        // would be undefined, hence the zero.
        taken_ = ahead >= kSize ? 0 : taken_ << ahead;
        highest_ = seq;
        taken_ |= 1;
    } else if (highest_ - seq < kSize) {
        taken_ |= u64{1} << (highest_ - seq);
    }
}

// A first_seq of 0 becomes 1, because the receiving window refuses 0.
SecureChannel::SecureChannel(const SessionKeys& keys, u32 session, u32 first_seq)
    : keys_(keys), session_(session), next_seq_(first_seq == 0 ? 1 : first_seq) {
    static_assert(kTagSize == crypto_aead_chacha20poly1305_IETF_ABYTES);
    static_assert(kKeySize == crypto_aead_chacha20poly1305_IETF_KEYBYTES);
    crypto_ready();
}

std::vector<u8> SecureChannel::seal(u8 kind, std::span<const u8> body) {
    if (used_up_ || body.size() > kMaxBody) return {};
    std::vector<u8> out(kHeaderSize + body.size() + kTagSize);
    u8* d = out.data();
    put32(d, kMagic);
    d[4] = kProtocolVersion;
    d[kAtKind] = kind;
    d[kAtFlags] = kSealed;
    d[kAtReserved] = 0;
    put32(d + kAtSession, session_);
    const u32 seq = next_seq_;
    put32(d + kAtSeq, seq);
    const auto nonce = nonce_of(seq);
    unsigned long long written = 0;
    // The header goes in as authenticated data, so it must be complete by now, sequence number
    // included.
    crypto_aead_chacha20poly1305_ietf_encrypt(d + kHeaderSize, &written, body.data(), body.size(), d, kHeaderSize,
                                              nullptr, nonce.data(), keys_.send.bytes.data());
    // The last number is still sent, but the counter stays put instead of wrapping to 0 and
    // repeating nonces.
    if (seq == 0xFFFFFFFF) used_up_ = true;
    else ++next_seq_;
    ++counters_.sealed;
    return out;
}

std::optional<Opened> SecureChannel::open(std::span<const u8> datagram) {
    const u8* d = datagram.data();
    // The size comes first so that no header byte is read past the end. An empty body passes, at
    // 32 bytes.
    if (datagram.size() < kHeaderSize + kTagSize || datagram.size() > kHeaderSize + kMaxBody + kTagSize ||
        get32(d) != kMagic || d[4] != kProtocolVersion || d[kAtFlags] != kSealed || d[kAtReserved] != 0) {
        ++counters_.malformed;
        return std::nullopt;
    }
    if (get32(d + kAtSession) != session_) {
        ++counters_.foreign;
        return std::nullopt;
    }
    const u32 seq = get32(d + kAtSeq);
    // Checked before the tag, since it costs nothing; taken only after it.
    if (!window_.fresh(seq)) {
        ++counters_.replayed;
        return std::nullopt;
    }
    Opened packet;
    packet.kind = d[kAtKind];
    packet.seq = seq;
    packet.body.resize(datagram.size() - kHeaderSize - kTagSize);
    const auto nonce = nonce_of(seq);
    unsigned long long length = 0;
    // A failed tag leaves the window untouched, so the genuine packet with this number can still
    // be taken.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(packet.body.data(), &length, nullptr, d + kHeaderSize,
                                                  datagram.size() - kHeaderSize, d, kHeaderSize, nonce.data(),
                                                  keys_.receive.bytes.data()) != 0) {
        ++counters_.forged;
        return std::nullopt;
    }
    window_.take(seq);
    ++counters_.opened;
    return packet;
}

}  // namespace console::online
