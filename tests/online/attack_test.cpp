// A stranger's attacks on online play, on 127.0.0.1, against the real
// program: each is a case that ended, stalled or took over a session (or
// made the host a flood's amplifier) before the handshake kept strangers out.
//
// - A waiting host: whatever a stranger sends, the host answers at most one
//   datagram per datagram and never more bytes than it got, says at most a
//   line a second about it, and a real player then joins and plays the very
//   game of one headless run of the two scripts.
// - A session under way, read by the test as anyone on the path could (the
//   joiner plays through a relay the test controls, which also sends as
//   either side): forged, replayed and flooded packets change nothing.
// - A dropped player: what it still sends, even sealed with its own keys,
//   cannot end the host or drive remote 2.
#include "hand_peer.h"
#include "online/protocol.h"
#include "relay.h"
#include "two_sides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace online_test;
using namespace console::online;
using namespace std::chrono_literals;
using tarv_test::Running;

// What the stranger sent and what came back to it.
struct Tally {
    long sent = 0, sent_bytes = 0;
    long replies = 0, reply_bytes = 0;

    void send(const Udp& udp, int port, const Bytes& d) {
        udp.send_to(port, d);
        ++sent;
        sent_bytes += static_cast<long>(d.size());
    }
    // Collects what came back until nothing has for `quiet_ms`.
    void collect(const Udp& udp, int quiet_ms = 50) {
        while (std::optional<Bytes> r = udp.receive(quiet_ms)) {
            ++replies;
            reply_bytes += static_cast<long>(r->size());
        }
    }
};

HelloBlock fresh_block() { return some_hello_block(); }

// A cookie the host made for this stranger's address and this Hello.
std::optional<Cookie> cookie_for(const Udp& udp, int port, u32 session, const HelloBlock& block, Tally& t) {
    for (int i = 0; i < 50; ++i) {
        t.send(udp, port, hello_datagram(session, block));
        if (std::optional<Bytes> r = udp.receive(100)) {
            ++t.replies;
            t.reply_bytes += static_cast<long>(r->size());
            if (auto c = read_retry(*r, session)) return c;
        }
    }
    return std::nullopt;
}

struct WaitingAttack {
    const char* name;
    std::function<void(const Udp& stranger, int port, Tally& t)> run;
};

const WaitingAttack kWaitingAttacks[] = {
    {"a Hello of the old protocol, with the version (it made a waiting host exit)",
     [](const Udp& u, int port, Tally& t) {
         Packet p;
         p.kind = Kind::Hello;
         p.session = 77;
         p.seq = 1;
         p.version = version_field(TARV_VERSION);
         p.video_hz = 60;
         auto plain = encode_packet(p);
         plain[4] = 1;  // protocol 1
         for (int i = 0; i < 20; ++i) t.send(u, port, Bytes(plain.begin(), plain.end()));
     }},
    {"first Hellos, each answered with a cookie only (one was answered with 17 datagrams)",
     [](const Udp& u, int port, Tally& t) {
         for (u32 i = 1; i <= 200; ++i) t.send(u, port, hello_datagram(i, fresh_block()));
     }},
    {"Hellos with forged cookies",
     [](const Udp& u, int port, Tally& t) {
         std::mt19937 random(5);
         for (u32 i = 1; i <= 200; ++i) {
             HelloBlock b = fresh_block();
             for (u8& c : b.cookie) c = static_cast<u8>(random() | 1);
             t.send(u, port, hello_datagram(i, b));
         }
     }},
    {"a proved Hello sent again from another port, cookie and all",
     [](const Udp& u, int port, Tally& t) {
         HelloBlock b = fresh_block();
         std::optional<Cookie> c = cookie_for(u, port, 4242, b, t);
         ASSERT_TRUE(c);
         b.cookie = *c;
         Udp other;
         Tally& same = t;
         for (int i = 0; i < 20; ++i) same.send(other, port, hello_datagram(4242, b));
         same.collect(other);
     }},
    {"a stranger that proves its address, takes the Welcome and goes silent (it made the host exit)",
     [](const Udp& u, int port, Tally& t) {
         HelloBlock b = fresh_block();
         std::optional<Cookie> c = cookie_for(u, port, 999, b, t);
         ASSERT_TRUE(c);
         b.cookie = *c;
         t.send(u, port, hello_datagram(999, b));
         // What comes after the proof goes to a proved address: not counted
         // against the ratio, and the host must not end over it.
         while (u.receive(200)) {
         }
         t = Tally{};
     }},
    {"a flood of Hellos alternating two sessions, and rubbish (it wrote 216,484 lines in 5 s)",
     [](const Udp& u, int port, Tally& t) {
         std::mt19937 random(9);
         const HelloBlock a = fresh_block(), b = fresh_block();
         const Bytes hellos[2] = {hello_datagram(1111, a), hello_datagram(2222, b)};
         const auto until = std::chrono::steady_clock::now() + 2500ms;
         for (long i = 0; i < 200000 && std::chrono::steady_clock::now() < until; ++i) {
             if (i % 4 == 3) {
                 Bytes junk(random() % 200);
                 for (u8& x : junk) x = static_cast<u8>(random());
                 t.send(u, port, junk);
             } else {
                 t.send(u, port, hellos[i % 2]);
             }
             if (i % 64 == 0) t.collect(u, 0);
         }
     }},
};

TEST(OnlineAttacks, AWaitingHostAnswersAtMostWhatItGetsAndStillTakesItsPlayer) {
    for (const WaitingAttack& attack : kWaitingAttacks) {
        SCOPED_TRACE(attack.name);
        TempDir dir;
        write_scripts(dir);
        const int port = free_udp_port();
        // The host's lines are counted against the whole time it ran: on a
        // busy machine the attack itself takes seconds more, and the host may
        // say a line in each of them.
        const auto started = std::chrono::steady_clock::now();
        Running host = tarv_test::start_tarv(with(headless(dir, "host"), {"--host", "127.0.0.1:" + std::to_string(port)}));
        Udp stranger;
        Tally t;
        // The host may still be starting: the stranger waits for it to answer.
        for (int i = 0; i < 50; ++i) {
            Udp probe;
            probe.send_to(port, hello_datagram(1, fresh_block()));
            if (probe.receive(100)) break;
        }
        attack.run(stranger, port, t);
        t.collect(stranger, 200);
        EXPECT_LE(t.replies, t.sent);
        EXPECT_LE(t.reply_bytes, t.sent_bytes);

        RunResult j = tarv_test::run_tarv(with(headless(dir, "join"), {"--join", "127.0.0.1:" + std::to_string(port)}));
        RunResult h = tarv_test::wait_tarv(host);
        ASSERT_EQ(h.status, 0) << h.err;
        ASSERT_EQ(j.status, 0) << j.err;
        // At most a line a second about strangers, while the host waited and
        // played, and the few lines of a session.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() + 4;
        const long lines = std::count(h.err.begin(), h.err.end(), '\n');
        EXPECT_LE(lines, 6 + static_cast<long>(seconds)) << h.err;
        std::cout << attack.name << ": " << t.sent << " datagrams (" << t.sent_bytes << " bytes) answered with "
                  << t.replies << " (" << t.reply_bytes << " bytes); the host said " << lines << " lines\n";
        expect_same_game(dir, delay_in(h.err));
    }
}

// The session as the path sees it: every datagram both ways, through a relay.
struct Sniffed {
    std::mutex mutex;
    std::vector<std::pair<bool, Bytes>> seen;  // from the host?, the datagram
    std::vector<std::pair<bool, Bytes>> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
};

u32 session_of(const Bytes& d) { return d[8] | d[9] << 8 | d[10] << 16 | static_cast<u32>(d[11]) << 24; }

struct SessionAttack {
    const char* name;
    // Called every 20 ms of the session with what was seen so far.
    std::function<void(Relay& relay, const Udp& stranger, int host_port, const std::vector<std::pair<bool, Bytes>>& seen,
                       std::mt19937& random)>
        run;
    // Forged from a side's own address: counted by the side that dropped
    // them under this heading ("" for none).
    const char* counted = "";
};

// The count a side gives of the packets from its peer's address that failed
// their check, under one heading; 0 when it gave none.
long failed_count(const std::string& err, const std::string& heading) {
    const size_t line = err.find(" failed their check and were dropped (");
    if (line == std::string::npos) return 0;
    const size_t at = err.find(" " + heading, line);
    if (at == std::string::npos) return 0;
    size_t start = at;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(err[start - 1]))) --start;
    return std::atol(err.c_str() + start);
}

const SessionAttack kSessionAttacks[] = {
    {"a forged Desync with the session's number, both ways (it stopped both sides)",
     [](Relay& relay, const Udp&, int, const std::vector<std::pair<bool, Bytes>>& seen, std::mt19937&) {
         if (seen.empty()) return;
         Packet p;
         p.kind = Kind::Desync;
         p.session = session_of(seen.back().second);
         p.seq = 1000;
         p.check_pass = 60;
         p.check_hash = 1;
         const auto plain = encode_packet(p);
         relay.inject(true, Bytes(plain.begin(), plain.end()));
         relay.inject(false, Bytes(plain.begin(), plain.end()));
     },
     "not sealed"},
    {"a forged Input with sequence 0xFFFFFFFF, sealed-looking (it made every real packet stale)",
     [](Relay& relay, const Udp&, int, const std::vector<std::pair<bool, Bytes>>& seen, std::mt19937& random) {
         if (seen.empty()) return;
         Bytes d = seen.back().second;
         if (d.size() != kSealedSize) return;
         d[5] = static_cast<u8>(Kind::Input);
         d[12] = d[13] = d[14] = d[15] = 0xFF;
         for (size_t i = kHeaderSize; i < d.size(); ++i) d[i] = static_cast<u8>(random());
         relay.inject(true, d);
         relay.inject(false, d);
     },
     "forged or changed"},
    {"the session's own packets sent again, a second later",
     [](Relay& relay, const Udp&, int, const std::vector<std::pair<bool, Bytes>>& seen, std::mt19937&) {
         // Those of a second ago (60 packets each way), each once more.
         const size_t n = seen.size();
         for (size_t i = n > 130 ? n - 130 : 0; i < (n > 120 ? n - 120 : 0); ++i)
             relay.inject(!seen[i].first, seen[i].second);
     },
     "replayed or too old"},
    {"a sniffed packet given another session's number",
     [](Relay& relay, const Udp&, int, const std::vector<std::pair<bool, Bytes>>& seen, std::mt19937&) {
         if (seen.empty()) return;
         Bytes d = seen.back().second;
         d[8] = static_cast<u8>(d[8] ^ 0x5A);
         relay.inject(true, d);
         relay.inject(false, d);
     },
     "of another session"},
    {"a sniffed packet with its sequence number moved on (the header is sealed too)",
     [](Relay& relay, const Udp&, int, const std::vector<std::pair<bool, Bytes>>& seen, std::mt19937&) {
         if (seen.empty()) return;
         Bytes d = seen.back().second;
         d[13] = static_cast<u8>(d[13] + 1);  // 256 ahead
         relay.inject(!seen.back().first, d);
     },
     "forged or changed"},
    {"a flood from a third address: rubbish, Hellos and the session's packets",
     [](Relay&, const Udp& stranger, int port, const std::vector<std::pair<bool, Bytes>>& seen, std::mt19937& random) {
         for (int i = 0; i < 200; ++i) {
             if (i % 3 == 0 && !seen.empty()) {
                 stranger.send_to(port, seen[random() % seen.size()].second);
             } else if (i % 3 == 1) {
                 stranger.send_to(port, hello_datagram(static_cast<u32>(random() | 1), fresh_block()));
             } else {
                 Bytes junk(random() % 100);
                 for (u8& x : junk) x = static_cast<u8>(random());
                 stranger.send_to(port, junk);
             }
         }
     }},
    {"Hellos of another player from the joiner's own address",
     [](Relay& relay, const Udp&, int, const std::vector<std::pair<bool, Bytes>>&, std::mt19937& random) {
         relay.inject(true, hello_datagram(static_cast<u32>(random() | 1), fresh_block()));
     }},
};

TEST(OnlineAttacks, ASessionUnderWayIsNotChangedByForgedReplayedOrFloodedPackets) {
    for (const SessionAttack& attack : kSessionAttacks) {
        SCOPED_TRACE(attack.name);
        TempDir dir;
        write_scripts(dir);
        const int port = free_udp_port();
        Sniffed sniffed;
        Impairment clean{0, 0, 0.0, 0.0, 60};
        Relay relay(port, clean, [&](bool from_host, const std::vector<uint8_t>& d) {
            std::lock_guard<std::mutex> lock(sniffed.mutex);
            if (sniffed.seen.size() < 100000) sniffed.seen.emplace_back(from_host, d);
        });
        Running host = tarv_test::start_tarv(with(headless(dir, "host"), {"--host", "127.0.0.1:" + std::to_string(port)}));
        std::this_thread::sleep_for(200ms);
        Running join = tarv_test::start_tarv(
            with(headless(dir, "join"), {"--join", "127.0.0.1:" + std::to_string(relay.port())}));
        Udp stranger;
        std::mt19937 random(11);
        // Until the joiner ends, bounded: the session is 330 passes.
        auto running = [&] {
            siginfo_t info{};
            return waitid(P_PID, static_cast<id_t>(join.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == 0;
        };
        for (int i = 0; i < 1500 && running(); ++i) {
            std::vector<std::pair<bool, Bytes>> seen = sniffed.take();
            // Only what the session itself sealed: after the handshake.
            std::erase_if(seen, [](const auto& s) { return s.second.size() != kSealedSize; });
            attack.run(relay, stranger, port, seen, random);
            std::this_thread::sleep_for(20ms);
        }
        RunResult j = tarv_test::wait_tarv(join), h = tarv_test::wait_tarv(host);
        ASSERT_EQ(h.status, 0) << h.err;
        ASSERT_EQ(j.status, 0) << j.err;
        for (const std::string* err : {&h.err, &j.err}) {
            EXPECT_EQ(err->find("went apart"), std::string::npos) << *err;
            EXPECT_EQ(err->find("no word"), std::string::npos) << *err;
        }
        if (*attack.counted) {
            EXPECT_GT(failed_count(h.err, attack.counted), 0) << h.err;
            EXPECT_GT(failed_count(j.err, attack.counted), 0) << j.err;
        }
        // Nothing after the handshake travels as a plain packet: input,
        // checks and goodbyes are sealed.
        long sealed = 0;
        for (const auto& [from_host, d] : sniffed.take()) {
            Packet p;
            if (d.size() == kPacketSize && parse_packet(d.data(), d.size(), {}, p) == Verdict::Ok) {
                EXPECT_TRUE(p.kind == Kind::Refuse) << "a plain packet of kind " << static_cast<int>(p.kind);
            }
            if (d.size() == kSealedSize) ++sealed;
        }
        EXPECT_GT(sealed, 2 * 300);
        std::cout << attack.name << ": " << last_line(h.err) << "\n";
        expect_same_game(dir, delay_in(h.err));
    }
}

// The test as a joiner with real keys: it plays a second, while a stranger
// asks to join, goes silent until the host drops it, then sends a Desync
// and input holding every button, sealed with its own keys. The host
// refuses the newcomer in one datagram, the game being under way with a
// player, and plays on to the end without remote 2. (Once the player is
// dropped, a newcomer would be taken as the player coming back:
// rejoin_test.cpp.)
TEST(OnlineAttacks, ADroppedPlayerIsForgottenAndANewcomerRefusedDuringTheSession) {
    TempDir dir;
    const int port = free_udp_port();
    Running host = tarv_test::start_tarv({"--headless", "--passes", "1080", "--record", dir.file("host.rec"), "--host",
                                          "127.0.0.1:" + std::to_string(port)});
    HandJoiner joiner(port);
    ASSERT_TRUE(joiner.join());
    const u64 begin = joiner.begin;
    auto pass_now = [&] { return static_cast<long>((steady_ns() - std::min(steady_ns(), begin)) / 16'666'667); };
    while (steady_ns() < begin) std::this_thread::sleep_for(1ms);
    // A second of play, idle; a second player asks meanwhile.
    Running second_join = tarv_test::start_tarv({"--headless", "--join", "127.0.0.1:" + std::to_string(port)});
    while (pass_now() < 60) {
        joiner.send(joiner.input(pass_now() + joiner.delay, kConnectedBit));
        joiner.receive(16);
    }
    // Silent: the host drops it after 10 s.
    std::this_thread::sleep_for(10500ms);
    const long dropped_by = pass_now();
    for (int i = 0; i < 60; ++i) {
        Packet desync = joiner.input(pass_now() + joiner.delay, kConnectedBit | kButtonBits);
        desync.kind = i % 2 ? Kind::Desync : Kind::Input;
        desync.check_pass = 60;
        desync.check_hash = 1;
        joiner.send(desync);
        std::this_thread::sleep_for(16ms);
    }
    // The second player was told in one datagram no larger than its Hello,
    // once it had proved its address.
    RunResult second = tarv_test::wait_tarv(second_join);
    RunResult h = tarv_test::wait_tarv(host);
    EXPECT_EQ(h.status, 0) << h.err;
    EXPECT_NE(h.err.find("no word from the other player for 10 s; playing on with Wii Remote 2 switched off"),
              std::string::npos)
        << h.err;
    EXPECT_EQ(h.err.find("went apart"), std::string::npos) << h.err;
    EXPECT_NE(h.err.find(": a game is under way with another player\n"), std::string::npos) << h.err;
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_EQ(last_line(second.err),
              "tarv: the host at 127.0.0.1:" + std::to_string(port) +
                  " refused to play: a game is under way there with another player")
        << second.err;
    // Remote 2 in the host's recording: connected, idle, switched off once
    // dropped, and never driven: no button of the dropped player's (or a
    // stranger's) reaches it.
    std::vector<std::string> remote2;
    for (const std::string& line : tarv_test::read_lines(dir.file("host.rec"))) {
        std::istringstream in(line);
        long pass = 0;
        int remote = 0;
        std::string state;
        if (line.empty() || line[0] == '#' || !(in >> pass >> remote >> state) || remote != 2) continue;
        remote2.push_back(state);
    }
    EXPECT_EQ(remote2, (std::vector<std::string>{"connect", "disconnect"}));
    EXPECT_LT(dropped_by, 1080);
}

// A password on both sides, or on one: refused in one line on each side.
TEST(OnlineAttacks, AWrongOrMissingPasswordIsRefusedInOneLineOnBothSides) {
    struct Case {
        const char* host_password;
        const char* join_password;
        const char* host_says;  // after "refused the player at ADDRESS: "
        const char* join_says;  // after "the host at ADDRESS "
    };
    const Case cases[] = {
        {"sesame", "open", "its password differs from this host's", "has another password: the keys do not match"},
        {"sesame", "", "it gave no password, and this host takes only players with its password",
         "wants a password: give the one it was started with (--password or TARV_PASSWORD)"},
        {"", "sesame", "it gave a password, and this host takes none", "takes no password: join without one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host_password) + " / " + c.join_password);
        const int port = free_udp_port();
        std::vector<std::string> host_args{"--headless", "--host", "127.0.0.1:" + std::to_string(port)};
        std::vector<std::string> join_args{"--headless", "--join", "127.0.0.1:" + std::to_string(port)};
        if (*c.host_password) host_args.insert(host_args.end(), {"--password", c.host_password});
        if (*c.join_password) join_args.insert(join_args.end(), {"--password", c.join_password});
        Running host = tarv_test::start_tarv(host_args);
        std::this_thread::sleep_for(200ms);
        RunResult j = tarv_test::run_tarv(join_args);
        std::this_thread::sleep_for(300ms);
        kill(host.pid, SIGTERM);
        RunResult h = tarv_test::wait_tarv(host);
        EXPECT_EQ(j.status, 1);
        EXPECT_EQ(last_line(j.err), "tarv: the host at 127.0.0.1:" + std::to_string(port) + " " + c.join_says) << j.err;
        EXPECT_EQ(std::count(j.err.begin(), j.err.end(), '\n'), 2) << j.err;  // joining, and why not
        EXPECT_EQ(h.status, 128 + SIGTERM);
        EXPECT_NE(h.err.find("refused the player at 127.0.0.1:"), std::string::npos) << h.err;
        EXPECT_NE(h.err.find(std::string(": ") + c.host_says + "\n"), std::string::npos) << h.err;
        // The password itself is never said.
        for (const char* pw : {c.host_password, c.join_password})
            if (*pw) {
                EXPECT_EQ((h.err + j.err).find(pw), std::string::npos);
            }
    }
}

}  // namespace
