/*
 * Turns a Packet into a datagram of exactly kPacketSize bytes and back. Numbers lie low byte first
 * at fixed offsets, and different kinds use the same bytes for different fields, so the kind byte
 * decides how the rest is read. parse_packet() checks the header, reads the fields of that kind,
 * has valid_body() check their ranges, then encodes the result again and compares it with what
 * came. Encoding and parsing must therefore change together: a field written but not read back
 * makes its packets fail whenever it is not zero.
 */
#include "online/protocol.h"

#include <cstring>

namespace console::online {

namespace {

// Byte offsets. Header.
constexpr size_t kAtMagic = 0, kAtProtocol = 4, kAtKind = 5, kAtSession = 8, kAtSeq = 12;
// Hello, Welcome, Refuse.
constexpr size_t kAtVersion = 16, kAtVideo = 32, kAtWish = 33, kAtReason = 34, kAtRole = 35;
// Ping, Echo, Start, StartAck.
constexpr size_t kAtT0 = 16, kAtT1 = 24, kAtDelay = 24, kAtRtt = 28, kAtBack = 32;
// Input, Bye, Desync.
constexpr size_t kAtFirst = 16, kAtAck = 20, kAtCheckPass = 24, kAtCheckHash = 28, kAtCount = 36,
                 kAtAhead = 37, kAtInputs = 38;
static_assert(kAtInputs + 2 * kInputsPerPacket <= kPacketSize);
// Want, Words, Resume. A run is both words and its length, 5 bytes.
constexpr size_t kAtBound = 20, kAtFlags = 24, kAtRunCount = 25, kAtRuns = 26, kRunBytes = 5, kAtToken = 51,
                 kAtWantToken = 20;
// The runs must end where the token begins: from 26 to 51 there is room for five runs of 5 bytes.
static_assert(kAtRuns + kRunBytes * kRunsPerPacket <= kAtToken && kAtToken + 4 <= kPacketSize);
// Ticket.
constexpr size_t kAtTicket = 16;
static_assert(kAtTicket + kTicketSize <= kPacketSize);
// The one flag bit Words may carry; parse_packet() refuses the others.
constexpr u8 kFinalFlag = 0x01;

constexpr u8 kMaxDelay = 30;

// Reads low byte first, starting from the top byte: 0x34 0x12 gives 0x1234. Going byte by byte, it
// depends on neither the machine's byte order nor alignment.
u64 get(const u8* p, size_t at, int bytes) {
    u64 v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[at + i];
    return v;
}

// Writes only the lowest `bytes` bytes of v; anything above them is dropped.
void put(u8* p, size_t at, int bytes, u64 v) {
    for (int i = 0; i < bytes; ++i) p[at + i] = static_cast<u8>(v >> (8 * i));
}

// Takes the whole range from Hello to Ticket. A kind added after Ticket must move this bound, and
// needs its own case in valid_body() too.
bool known_kind(u8 k) { return k >= static_cast<u8>(Kind::Hello) && k <= static_cast<u8>(Kind::Ticket); }

// Wants 1 to 16 printable ASCII characters without spaces, then zeros to the end. A version of 16
// characters has no zero after it.
bool valid_version(const std::array<char, 16>& v) {
    size_t n = 0;
    while (n < v.size() && v[n] != 0) {
        if (v[n] < 0x21 || v[n] > 0x7E) return false;
        ++n;
    }
    if (n == 0) return false;
    for (size_t i = n; i < v.size(); ++i)
        if (v[i] != 0) return false;
    return true;
}

bool valid_input(u16 w) {
    if (w & ~(kConnectedBit | kButtonBits)) return false;
    return (w & kConnectedBit) || w == 0;  // a remote that is off holds nothing
}

// Checks ranges only, on fields already read. Bytes the kind leaves unused are caught later, by
// the comparison in parse_packet().
bool valid_body(const Packet& p) {
    switch (p.kind) {
    case Kind::Hello:
    case Kind::Welcome:
    case Kind::Refuse:
        return valid_version(p.version) && (p.video_hz == 50 || p.video_hz == 60) && p.delay <= kMaxDelay &&
               (p.kind != Kind::Hello || p.seat <= Seat::Viewer);
    case Kind::Want: return p.first <= kMaxPass + 1 && p.count >= 1 && p.count <= kMaxWordsPackets;
    case Kind::Resume: return p.first <= kMaxPass;
    case Kind::Words: {
        if (p.count > kRunsPerPacket || p.bound > kMaxPass + 1) return false;
        // Wider than the 32-bit fields, so that a high first plus the lengths cannot wrap round
        // and slip under the bound. With first 100 and runs of 30 and 20, end is 150: a bound of
        // 150 passes, 149 does not. This also limits first itself.
        s64 end = p.first;
        for (int i = 0; i < p.count; ++i) {
            const WordRun& r = p.runs[i];
            if (r.length == 0 || !valid_input(r.first) || !valid_input(r.second)) return false;
            end += r.length;
        }
        // Nothing past the host's own bound.
        return end <= p.bound;
    }
    case Kind::Ping:
    case Kind::Echo:
    case Kind::Reveal:
    case Kind::Ticket: return true;
    case Kind::Start:
    case Kind::StartAck: return p.delay <= kMaxDelay;
    case Kind::Input:
    case Kind::Bye:
    case Kind::Desync:
        // ack may be one higher than first may, up to kMaxPass + 1.
        if (p.count > kInputsPerPacket || p.first > kMaxPass || p.ack > kMaxPass + 1) return false;
        // kNoCheck is let through as the one value outside the range of passes.
        if (p.check_pass != kNoCheck && p.check_pass > kMaxPass) return false;
        for (int i = 0; i < p.count; ++i)
            if (!valid_input(p.inputs[i])) return false;
        return true;
    }
    return false;
}

}  // namespace

// The array starts as zeros, so bytes a kind does not use stay zero, as parse_packet() demands.
// Values are not checked here: a bad one is sent and refused at the other end.
std::array<u8, kPacketSize> encode_packet(const Packet& p) {
    std::array<u8, kPacketSize> b{};
    u8* d = b.data();
    put(d, kAtMagic, 4, kMagic);
    d[kAtProtocol] = kProtocolVersion;
    d[kAtKind] = static_cast<u8>(p.kind);
    put(d, kAtSession, 4, p.session);
    put(d, kAtSeq, 4, p.seq);
    switch (p.kind) {
    case Kind::Hello:
    case Kind::Welcome:
    case Kind::Refuse:
        std::memcpy(d + kAtVersion, p.version.data(), p.version.size());
        d[kAtVideo] = p.video_hz;
        d[kAtWish] = p.delay;
        // Reason and role are written for their own kind alone; in the other kinds of this group a
        // value there would get the packet refused.
        if (p.kind == Kind::Refuse) d[kAtReason] = static_cast<u8>(p.reason);
        if (p.kind == Kind::Hello) d[kAtRole] = static_cast<u8>(p.seat);
        break;
    case Kind::Want:
        put(d, kAtFirst, 4, p.first);
        // Lies at byte 20, where Words keeps its bound; only the kind tells them apart.
        put(d, kAtWantToken, 4, p.token);
        d[kAtRunCount] = p.count;
        break;
    case Kind::Resume: put(d, kAtFirst, 4, p.first); break;
    case Kind::Reveal: break;
    case Kind::Ticket: std::memcpy(d + kAtTicket, p.ticket.data(), p.ticket.size()); break;
    case Kind::Words: {
        put(d, kAtFirst, 4, p.first);
        put(d, kAtBound, 4, p.bound);
        put(d, kAtToken, 4, p.token);
        d[kAtFlags] = p.final ? kFinalFlag : 0;
        // Cut to what the packet holds, so the loop cannot run past the runs or over the token.
        // Runs beyond that are dropped without notice.
        const int count = p.count > kRunsPerPacket ? kRunsPerPacket : p.count;
        d[kAtRunCount] = static_cast<u8>(count);
        for (int i = 0; i < count; ++i) {
            const size_t at = kAtRuns + kRunBytes * static_cast<size_t>(i);
            put(d, at, 2, p.runs[i].first);
            put(d, at + 2, 2, p.runs[i].second);
            d[at + 4] = p.runs[i].length;
        }
        break;
    }
    case Kind::Ping:
    case Kind::Echo:
        put(d, kAtT0, 8, p.t0);
        put(d, kAtT1, 8, p.t1);
        break;
    case Kind::Start:
    case Kind::StartAck:
        put(d, kAtT0, 8, p.t0);
        d[kAtDelay] = p.delay;
        put(d, kAtRtt, 4, p.rtt_us);
        d[kAtBack] = p.back ? 1 : 0;
        break;
    case Kind::Input:
    case Kind::Bye:
    case Kind::Desync: {
        put(d, kAtFirst, 4, p.first);
        put(d, kAtAck, 4, p.ack);
        put(d, kAtCheckPass, 4, p.check_pass);
        put(d, kAtCheckHash, 8, p.check_hash);
        const int count = p.count > kInputsPerPacket ? kInputsPerPacket : p.count;
        d[kAtCount] = static_cast<u8>(count);
        // Signed, sent as its two's complement byte: -3 goes out as 253, and the cast to s8 in
        // parse_packet() makes it -3 again.
        d[kAtAhead] = static_cast<u8>(p.ahead);
        for (int i = 0; i < count; ++i) put(d, kAtInputs + 2 * i, 2, p.inputs[i]);
        break;
    }
    }
    return b;
}

// The first check that fails gives the verdict, and the size comes first because the later reads
// rely on it. out is written only for Ok. expect is not changed, so the caller must move last_seq
// on itself.
Verdict parse_packet(const u8* data, size_t size, const Expect& expect, Packet& out) {
    if (size != kPacketSize || data == nullptr) return Verdict::WrongSize;
    if (get(data, kAtMagic, 4) != kMagic) return Verdict::WrongMagic;
    if (data[kAtProtocol] != kProtocolVersion) return Verdict::WrongProtocol;
    if (!known_kind(data[kAtKind])) return Verdict::UnknownKind;
    const u32 session = static_cast<u32>(get(data, kAtSession, 4));
    // Session 0 is refused in any case; an expected session of 0 accepts every other one.
    if (session == 0 || (expect.session != 0 && session != expect.session)) return Verdict::WrongSession;
    const u32 seq = static_cast<u32>(get(data, kAtSeq, 4));
    // Only a higher number passes: after 7, another 7 or a late 5 is Stale and 8 is taken. The
    // comparison is plain, with no allowance for the counter wrapping round. any_seq skips it.
    if (!expect.any_seq && seq <= expect.last_seq) return Verdict::Stale;

    Packet p;
    p.kind = static_cast<Kind>(data[kAtKind]);
    p.session = session;
    p.seq = seq;
    switch (p.kind) {
    case Kind::Hello:
    case Kind::Welcome:
    case Kind::Refuse:
        std::memcpy(p.version.data(), data + kAtVersion, p.version.size());
        p.video_hz = data[kAtVideo];
        p.delay = data[kAtWish];
        if (p.kind == Kind::Refuse) {
            // Tested before the cast, so that p.reason only gets a value up to kLastRefusal.
            if (data[kAtReason] > kLastRefusal) return Verdict::BadField;
            p.reason = static_cast<Refusal>(data[kAtReason]);
        }
        if (p.kind == Kind::Hello) {
            if (data[kAtRole] > static_cast<u8>(Seat::Viewer)) return Verdict::BadField;
            p.seat = static_cast<Seat>(data[kAtRole]);
        }
        break;
    case Kind::Want:
        p.first = static_cast<u32>(get(data, kAtFirst, 4));
        p.token = static_cast<u32>(get(data, kAtWantToken, 4));
        p.count = data[kAtRunCount];
        break;
    case Kind::Resume: p.first = static_cast<u32>(get(data, kAtFirst, 4)); break;
    case Kind::Reveal: break;
    case Kind::Ticket: std::memcpy(p.ticket.data(), data + kAtTicket, p.ticket.size()); break;
    case Kind::Words:
        p.first = static_cast<u32>(get(data, kAtFirst, 4));
        p.bound = static_cast<u32>(get(data, kAtBound, 4));
        p.token = static_cast<u32>(get(data, kAtToken, 4));
        if (data[kAtFlags] & ~kFinalFlag) return Verdict::BadField;
        p.final = data[kAtFlags] & kFinalFlag;
        p.count = data[kAtRunCount];
        // Must come before the loop, which would otherwise write past p.runs; the same test in
        // valid_body() runs too late for that.
        if (p.count > kRunsPerPacket) return Verdict::BadField;
        for (int i = 0; i < p.count; ++i) {
            const size_t at = kAtRuns + kRunBytes * static_cast<size_t>(i);
            p.runs[i].first = static_cast<u16>(get(data, at, 2));
            p.runs[i].second = static_cast<u16>(get(data, at + 2, 2));
            p.runs[i].length = data[at + 4];
        }
        break;
    case Kind::Ping:
    case Kind::Echo:
        p.t0 = get(data, kAtT0, 8);
        p.t1 = get(data, kAtT1, 8);
        break;
    case Kind::Start:
    case Kind::StartAck:
        p.t0 = get(data, kAtT0, 8);
        p.delay = data[kAtDelay];
        p.rtt_us = static_cast<u32>(get(data, kAtRtt, 4));
        if (data[kAtBack] > 1) return Verdict::BadField;
        p.back = data[kAtBack] == 1;
        break;
    case Kind::Input:
    case Kind::Bye:
    case Kind::Desync:
        p.first = static_cast<u32>(get(data, kAtFirst, 4));
        p.ack = static_cast<u32>(get(data, kAtAck, 4));
        p.check_pass = static_cast<u32>(get(data, kAtCheckPass, 4));
        p.check_hash = get(data, kAtCheckHash, 8);
        p.count = data[kAtCount];
        p.ahead = static_cast<s8>(data[kAtAhead]);
        // Guards p.inputs in the same way as the test on the runs above.
        if (p.count > kInputsPerPacket) return Verdict::BadField;
        for (int i = 0; i < p.count; ++i) p.inputs[i] = static_cast<u16>(get(data, kAtInputs + 2 * i, 2));
        break;
    }
    if (!valid_body(p)) return Verdict::BadField;
    // Every byte the kind does not use must be zero: written back, the
    // packet must be the very bytes that came.
    const std::array<u8, kPacketSize> again = encode_packet(p);
    // This also covers slots beyond a count: an Input with count 2 and a nonzero byte at 42, where
    // a third word would start, is refused.
    if (std::memcmp(again.data(), data, kPacketSize) != 0) return Verdict::BadField;
    out = p;
    return Verdict::Ok;
}

// Cuts the text at 16 characters and fills up with zeros. Characters are not checked, so a version
// with a space or an empty one is refused when the packet is parsed.
std::array<char, 16> version_field(const std::string& version) {
    std::array<char, 16> f{};
    for (size_t i = 0; i < version.size() && i < f.size(); ++i) f[i] = version[i];
    return f;
}

// Stops at the first zero or at the field's end, so a full field of 16 characters is read without
// a terminator.
std::string version_text(const std::array<char, 16>& field) {
    size_t n = 0;
    while (n < field.size() && field[n]) ++n;
    return std::string(field.data(), n);
}

}  // namespace console::online
