// The packet reader: what it takes, what it refuses, and that no bytes at
// all can make it misbehave.
#include "online/protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace console::online;

using Bytes = std::array<u8, kPacketSize>;

// An Input packet written out by hand, byte by byte, as the format lays it out.
Bytes hand_made_input() {
    Bytes b{};
    const u8 header[16] = {'T', 'A', 'R', 'V', 5, 8, 0, 0,  // magic, protocol 5, kind Input
                           0x44, 0x33, 0x22, 0x11,          // session 0x11223344
                           0x07, 0x00, 0x00, 0x00};         // sequence 7
    std::memcpy(b.data(), header, sizeof header);
    const u8 body[] = {
        100, 0, 0, 0,                   // first pass 100
        98, 0, 0, 0,                    // ack: 98 passes held
        60, 0, 0, 0,                    // check at pass 60
        1, 2, 3, 4, 5, 6, 7, 8,         // its hash
        2, 0xFD,                        // two inputs; the sender 3 passes behind
        0x08, 0x80,                     // connected, A
        0x00, 0x94,                     // connected, Down + PLUS
    };
    std::memcpy(b.data() + 16, body, sizeof body);
    return b;
}

Verdict read(const Bytes& b, Packet& p, Expect e = {}) { return parse_packet(b.data(), b.size(), e, p); }

TEST(Protocol, ReadsAHandMadePacketAndWritesTheSameBytes) {
    Packet p;
    ASSERT_EQ(read(hand_made_input(), p), Verdict::Ok);
    EXPECT_EQ(p.kind, Kind::Input);
    EXPECT_EQ(p.session, 0x11223344u);
    EXPECT_EQ(p.seq, 7u);
    EXPECT_EQ(p.first, 100u);
    EXPECT_EQ(p.ack, 98u);
    EXPECT_EQ(p.check_pass, 60u);
    EXPECT_EQ(p.check_hash, 0x0807060504030201ULL);
    EXPECT_EQ(p.ahead, -3);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.inputs[0], 0x8008);  // connected, A 0x0008
    EXPECT_EQ(p.inputs[1], 0x9400);  // connected, PLUS 0x1000 and Down 0x0400
    EXPECT_EQ(encode_packet(p), hand_made_input());
}

TEST(Protocol, HandshakeKindsCarryTheirFields) {
    Packet hello;
    hello.kind = Kind::Hello;
    hello.session = 5;
    hello.seq = 1;
    hello.version = version_field("1.1.0");
    hello.video_hz = 50;
    hello.delay = 4;
    const Bytes b = encode_packet(hello);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 16), "1.1.0");
    EXPECT_EQ(b[32], 50);
    EXPECT_EQ(b[33], 4);
    Packet back;
    ASSERT_EQ(read(b, back), Verdict::Ok);
    EXPECT_EQ(version_text(back.version), "1.1.0");
    EXPECT_EQ(back.video_hz, 50);
    EXPECT_EQ(back.delay, 4);

    Packet start;
    start.kind = Kind::Start;
    start.session = 5;
    start.t0 = 0x0102030405060708ULL;
    start.delay = 6;
    start.rtt_us = 100000;
    ASSERT_EQ(read(encode_packet(start), back), Verdict::Ok);
    EXPECT_EQ(back.t0, start.t0);
    EXPECT_EQ(back.delay, 6);
    EXPECT_EQ(back.rtt_us, 100000u);
    // No input delay at all, as on one machine.
    start.delay = 0;
    ASSERT_EQ(read(encode_packet(start), back), Verdict::Ok);
    EXPECT_EQ(back.delay, 0);
    start.delay = 31;
    EXPECT_EQ(read(encode_packet(start), back), Verdict::BadField);
}

// A Refuse says why at byte 34; only a Refuse has that byte, and only the
// reasons there are.
TEST(Protocol, ARefuseCarriesItsReason) {
    Packet no;
    no.kind = Kind::Refuse;
    no.session = 5;
    no.version = version_field("1.1.0");
    no.video_hz = 60;
    no.reason = Refusal::PasswordDiffers;
    Bytes b = encode_packet(no);
    EXPECT_EQ(b[34], 4);
    Packet back;
    ASSERT_EQ(read(b, back), Verdict::Ok);
    EXPECT_EQ(back.reason, Refusal::PasswordDiffers);
    b[34] = 5;
    ASSERT_EQ(read(b, back), Verdict::Ok);
    EXPECT_EQ(back.reason, Refusal::Full);
    b[34] = 8;
    ASSERT_EQ(read(b, back), Verdict::Ok);
    EXPECT_EQ(back.reason, Refusal::Crowded);
    b[34] = 10;
    EXPECT_EQ(read(b, back), Verdict::BadField);
    Packet hello = no;
    hello.kind = Kind::Hello;
    Bytes h = encode_packet(hello);
    EXPECT_EQ(h[34], 0);
    h[34] = 1;
    EXPECT_EQ(read(h, back), Verdict::BadField);
}

// A Hello says at byte 35 whether it comes to play or to watch; nothing
// else has that byte.
TEST(Protocol, AHelloSaysItsSeat) {
    Packet hello;
    hello.kind = Kind::Hello;
    hello.session = 5;
    hello.version = version_field("1.1.0");
    hello.video_hz = 60;
    hello.seat = Seat::Viewer;
    Bytes b = encode_packet(hello);
    EXPECT_EQ(b[35], 1);
    Packet back;
    ASSERT_EQ(read(b, back), Verdict::Ok);
    EXPECT_EQ(back.seat, Seat::Viewer);
    b[35] = 2;
    EXPECT_EQ(read(b, back), Verdict::BadField);
    hello.kind = Kind::Welcome;
    b = encode_packet(hello);
    EXPECT_EQ(b[35], 0);
    b[35] = 1;
    EXPECT_EQ(read(b, back), Verdict::BadField);
}

// A Words packet laid out by hand: runs of both remotes' words, never
// reaching past the host's confirmed passes.
TEST(Protocol, WordsCarryRunsUpToTheirBound) {
    Bytes b{};
    const u8 bytes[] = {'T', 'A', 'R', 'V', 5, 12, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0,  // Words, session 5, seq 9
                        100, 0, 0, 0,         // from pass 100
                        140, 0, 0, 0,         // the host's confirmed passes end at 140
                        1,                    // final
                        2,                    // two runs
                        0x08, 0x80, 0x00, 0x80, 30,   // remote 1 A, remote 2 idle, 30 passes
                        0x00, 0x00, 0x00, 0x84, 10};  // remote 1 off, remote 2 Down, 10 passes
    std::memcpy(b.data(), bytes, sizeof bytes);
    Packet p;
    ASSERT_EQ(read(b, p), Verdict::Ok);
    EXPECT_EQ(p.kind, Kind::Words);
    EXPECT_EQ(p.first, 100u);
    EXPECT_EQ(p.bound, 140u);
    EXPECT_TRUE(p.final);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.runs[0].first, 0x8008);
    EXPECT_EQ(p.runs[0].second, 0x8000);
    EXPECT_EQ(p.runs[0].length, 30);
    EXPECT_EQ(p.runs[1].second, 0x8400);
    EXPECT_EQ(p.runs[1].length, 10);
    EXPECT_EQ(encode_packet(p), b);
    const struct {
        const char* what;
        size_t at;
        u8 value;
    } bad[] = {
        {"runs past the bound", 30, 31},
        {"a run of no passes", 30, 0},
        {"six runs", 25, 6},
        {"an unknown flag", 24, 2},
        {"a run beyond the count", 36, 1},
        {"a word with buttons on a remote that is off", 32, 0x08},
    };
    for (const auto& c : bad) {
        Bytes x = b;
        x[c.at] = c.value;
        EXPECT_EQ(read(x, p), Verdict::BadField) << c.what;
    }
    // The host's token, in the four bytes after the runs; a viewer's Want
    // gives it back at byte 20.
    Bytes with_token = b;
    with_token[51] = 0x78;
    with_token[54] = 0x12;
    ASSERT_EQ(read(with_token, p), Verdict::Ok);
    EXPECT_EQ(p.token, 0x12000078u);
    Packet want;
    want.kind = Kind::Want;
    want.session = 5;
    want.first = 7;
    want.count = 1;
    want.token = 0x0A0B0C0D;
    const Bytes w = encode_packet(want);
    EXPECT_EQ(w[20], 0x0D);
    EXPECT_EQ(w[23], 0x0A);
    ASSERT_EQ(read(w, p), Verdict::Ok);
    EXPECT_EQ(p.token, 0x0A0B0C0Du);
    want.token = 0;
    for (int count : {0, kMaxWordsPackets + 1}) {
        want.count = static_cast<u8>(count);
        EXPECT_EQ(read(encode_packet(want), p), Verdict::BadField) << count;
    }
    want.count = kMaxWordsPackets;
    ASSERT_EQ(read(encode_packet(want), p), Verdict::Ok);
    EXPECT_EQ(p.first, 7u);
}

TEST(Protocol, RefusesWhatIsWrongBeforeReadingOn) {
    struct Case {
        const char* what;
        size_t at;  // byte to change, or kPacketSize for none
        u8 value;
        Expect expect;
        Verdict verdict;
    };
    Expect session_a{0x11223344, 0, true};
    Expect after_7{0x11223344, 7, false};
    Expect after_6{0x11223344, 6, false};
    const Case cases[] = {
        {"wrong magic", 0, 'X', {}, Verdict::WrongMagic},
        {"another protocol", 4, 1, {}, Verdict::WrongProtocol},
        {"kind 0", 5, 0, {}, Verdict::UnknownKind},
        {"kind 16", 5, 16, {}, Verdict::UnknownKind},
        {"another session", 8, 0x45, session_a, Verdict::WrongSession},
        {"repeated sequence", kPacketSize, 0, after_7, Verdict::Stale},
        {"next sequence", kPacketSize, 0, after_6, Verdict::Ok},
        {"reserved header byte", 6, 1, {}, Verdict::BadField},
        {"nine inputs", 36, 9, {}, Verdict::BadField},
        {"input beyond the count", 42, 1, {}, Verdict::BadField},
        {"a button that is not one", 38, 0x20, {}, Verdict::BadField},
        {"buttons on a remote that is off", 39, 0x00, {}, Verdict::BadField},
        {"last byte", kPacketSize - 1, 1, {}, Verdict::BadField},
        {"first pass beyond any session", 19, 0x7F, {}, Verdict::BadField},
    };
    for (const Case& c : cases) {
        Bytes b = hand_made_input();
        if (c.at < kPacketSize) b[c.at] = c.value;
        Packet p;
        EXPECT_EQ(read(b, p, c.expect), c.verdict) << c.what;
    }

    Bytes zero_session = hand_made_input();
    std::memset(zero_session.data() + 8, 0, 4);
    Packet p;
    EXPECT_EQ(read(zero_session, p), Verdict::WrongSession);

    // A handshake packet with a rate that is not one, or a version that is
    // not text.
    Packet hello;
    hello.kind = Kind::Hello;
    hello.session = 1;
    hello.version = version_field("1.1.0");
    hello.video_hz = 59;
    EXPECT_EQ(read(encode_packet(hello), p), Verdict::BadField);
    hello.video_hz = 60;
    hello.version[2] = '\n';
    EXPECT_EQ(read(encode_packet(hello), p), Verdict::BadField);
    hello.version = {};
    EXPECT_EQ(read(encode_packet(hello), p), Verdict::BadField);
}

TEST(Protocol, RefusesEveryOtherSize) {
    std::vector<u8> big(200, 0);
    const Bytes good = hand_made_input();
    std::memcpy(big.data(), good.data(), good.size());
    Packet p;
    for (size_t size : {size_t{0}, size_t{1}, kPacketSize - 1, kPacketSize + 1, size_t{200}})
        EXPECT_EQ(parse_packet(big.data(), size, {}, p), Verdict::WrongSize) << size;
    EXPECT_EQ(parse_packet(nullptr, kPacketSize, {}, p), Verdict::WrongSize);
}

// Random bytes, and random changes to a good packet: the reader never takes
// anything that it would not write back byte for byte, and leaves its
// output alone when it refuses.
TEST(Protocol, GarbageIsRefusedOrReadsBackExactly) {
    std::mt19937 random(12345);
    int taken = 0;
    for (int round = 0; round < 200000; ++round) {
        Bytes b = hand_made_input();
        if (round % 2 == 0) {
            for (u8& byte : b) byte = static_cast<u8>(random());
            if (round % 4 == 0) std::memcpy(b.data(), "TARV\x01", 5);  // past the first checks
        } else {
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) b[random() % kPacketSize] ^= static_cast<u8>(1u << (random() % 8));
        }
        Packet p;
        p.seq = 0xDEAD;
        if (read(b, p) == Verdict::Ok) {
            ++taken;
            ASSERT_EQ(encode_packet(p), b) << "round " << round;
            ASSERT_LE(p.count, p.kind == Kind::Want ? kMaxWordsPackets
                               : p.kind == Kind::Words ? kRunsPerPacket
                                                       : kInputsPerPacket);
        } else {
            ASSERT_EQ(p.seq, 0xDEADu) << "round " << round;
        }
    }
    // Flips of the session, sequence or hash bytes leave a good packet.
    EXPECT_GT(taken, 0);
}

}  // namespace
