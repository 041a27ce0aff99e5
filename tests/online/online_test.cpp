// Two headless tarv programs playing one match over UDP on 127.0.0.1: in
// rollback through a bad link, when one side vanishes, when they do not
// match, and with a stranger sending rubbish.
#include "hand_peer.h"
#include "two_sides.h"
#include "online/protocol.h"
#include "closing_line.h"
#include "relay.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <random>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

using tarv_test::RunResult;
using tarv_test::Running;
using tarv_test::TempDir;
using namespace std::chrono_literals;
using namespace online_test;

// A session of the two scripts, the joiner reaching the host on `port`
// through the relay; both must end with status 0.
std::pair<RunResult, RunResult> session_through(const TempDir& dir, int port, online_test::Relay& relay) {
    write_scripts(dir);
    Running host = tarv_test::start_tarv(with(headless(dir, "host"), {"--host", "127.0.0.1:" + std::to_string(port)}));
    Running join = tarv_test::start_tarv(
        with(headless(dir, "join"), {"--join", "127.0.0.1:" + std::to_string(relay.port())}));
    RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join);
    EXPECT_EQ(h.status, 0) << h.err;
    EXPECT_EQ(j.status, 0) << j.err;
    return {h, j};
}

TEST(Online, RollbackThroughADelayedLossyLinkPlaysTheMergedGame) {
    TempDir dir;
    const int port = online_test::free_udp_port();
    online_test::Relay relay(port, {});
    const auto [h, j] = session_through(dir, port, relay);
    ASSERT_FALSE(HasFailure());
    const int delay = delay_in(h.err);
    EXPECT_EQ(delay_in(j.err), delay);
    // A quarter of the fastest one-way trip: 30 to 70 ms, 1.8 to 4.2
    // passes, so 0 or (on a machine so busy that it stretches the trips it
    // measures) 1.
    EXPECT_GE(delay, 0) << h.err;
    EXPECT_LE(delay, 1) << h.err;
    EXPECT_GT(relay.dropped, 0);
    EXPECT_GT(relay.duplicated, 0);
    // The other player's presses came later than they were guessed, and
    // were put right.
    EXPECT_GT(online_test::number_before(h.err, " rollbacks ("), 0) << h.err;
    EXPECT_GT(online_test::number_before(j.err, " rollbacks ("), 0) << j.err;
    std::cout << "host:   " << last_line(h.err) << "\njoiner: " << last_line(j.err) << "\n";
    expect_same_game(dir, delay);
}

// The closing figures count what the game took: rubbish that comes from
// the other side's own address (here, the relay's) is not traffic.
TEST(Online, TheReceivedRateCountsOnlyTheOtherSidesPackets) {
    TempDir dir;
    const int port = online_test::free_udp_port();
    online_test::Impairment flood{.delay_ms = 5, .jitter_ms = 0, .loss = 0, .duplicate = 0, .junk = 4};
    online_test::Relay relay(port, flood);
    const auto [h, j] = session_through(dir, port, relay);
    ASSERT_FALSE(HasFailure());
    auto rate = [](const std::string& err, const std::string& what) {
        const size_t at = err.rfind(what + " ");
        return at == std::string::npos ? -1.0 : std::atof(err.c_str() + at + what.size() + 1);
    };
    const double received = rate(h.err, "received"), sent = rate(j.err, "sent");
    ASSERT_GT(sent, 0) << j.err;
    // Each of the joiner's packets came with four of rubbish, of about as
    // many bytes: counted, they would be several times what it sent.
    EXPECT_LE(received, sent * 1.05) << h.err << j.err;
    EXPECT_GT(received, sent * 0.5) << h.err << j.err;
}

// A stranger at a third address sends rubbish and look-alike packets to the
// host all through a session, the handshake included; the game is the same
// as without it.
TEST(Online, PacketsFromAThirdAddressChangeNothing) {
    TempDir dir;
    write_scripts(dir);
    const int port = online_test::free_udp_port();
    Running host = tarv_test::start_tarv(with(headless(dir, "host"), {"--host", "127.0.0.1:" + std::to_string(port)}));
    Running join = tarv_test::start_tarv(with(headless(dir, "join"), {"--join", "127.0.0.1:" + std::to_string(port)}));

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::mt19937 random(7);
    const auto until = std::chrono::steady_clock::now() + 8s;
    for (int i = 0; i < 4000 && std::chrono::steady_clock::now() < until; ++i) {
        std::vector<u8> junk(i % 3 == 0 ? random() % 100 : console::online::kPacketSize);
        for (u8& b : junk) b = static_cast<u8>(random());
        if (i % 3 == 1) {
            // Well formed: an Input holding every button, of any session; a
            // Hello from another version, which the host must refuse (a
            // matching one would be a player like any other, and join).
            console::online::Packet p;
            p.kind = i % 2 ? console::online::Kind::Input : console::online::Kind::Hello;
            p.session = p.kind == console::online::Kind::Hello ? 77 : static_cast<u32>(random() | 1);
            p.seq = static_cast<u32>(i);
            p.version = console::online::version_field("0.0.0");
            p.video_hz = 60;
            p.count = console::online::kInputsPerPacket;
            p.first = static_cast<u32>(i % 300);
            p.inputs.fill(console::online::kConnectedBit | console::online::kButtonBits);
            const auto bytes = console::online::encode_packet(p);
            junk.assign(bytes.begin(), bytes.end());
        }
        sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(2ms);
    }
    close(fd);
    RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join);
    ASSERT_EQ(h.status, 0) << h.err;
    ASSERT_EQ(j.status, 0) << j.err;
    std::cout << "host:   " << last_line(h.err) << "\njoiner: " << last_line(j.err) << "\n";
    expect_same_game(dir, delay_in(h.err));
}

// The host writes no pictures, so nothing of its own looks at them, while
// the joiner draws every pass at once as the kit did before it could put
// drawing off: what the two send each other, the once-a-second check on
// what decides the game among it, must agree all the same.
TEST(Online, ASideThatLooksAtNoPictureKeepsInStepWithOneThatDrawsEveryPass) {
    TempDir dir;
    write_scripts(dir);
    const int port = online_test::free_udp_port();
    Running host = tarv_test::start_tarv({"--headless", "--passes", std::to_string(kPasses), "--input",
                                          dir.file("host.txt"), "--events", dir.file("host.log"), "--host",
                                          "127.0.0.1:" + std::to_string(port)});
    setenv("TARV_DRAW_EVERY_PASS", "1", 1);
    Running join = tarv_test::start_tarv(with(headless(dir, "join"), {"--join", "127.0.0.1:" + std::to_string(port)}));
    unsetenv("TARV_DRAW_EVERY_PASS");
    RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join);
    ASSERT_EQ(h.status, 0) << h.err;
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(tarv_test::read_text(dir.file("host.log")), tarv_test::read_text(dir.file("join.log")));
}

TEST(Online, WhenTheOtherSideVanishes) {
    // The joiner goes: the host says so after 10 s and plays its passes out.
    {
        TempDir dir;
        write_scripts(dir);
        const int port = online_test::free_udp_port();
        Running host = tarv_test::start_tarv(with(headless(dir, "host"), {"--host", "127.0.0.1:" + std::to_string(port)}));
        Running join = tarv_test::start_tarv(with(headless(dir, "join"), {"--join", "127.0.0.1:" + std::to_string(port)}));
        std::this_thread::sleep_for(2s);
        kill(join.pid, SIGKILL);
        tarv_test::wait_tarv(join);
        const auto killed = std::chrono::steady_clock::now();
        RunResult h = tarv_test::wait_tarv(host);
        EXPECT_EQ(h.status, 0) << h.err;
        EXPECT_NE(h.err.find("tarv: no word from the other player for 10 s; playing on with Wii Remote 2 switched off from pass "),
                  std::string::npos)
            << h.err;
        EXPECT_LT(std::chrono::steady_clock::now() - killed, 30s);
        EXPECT_EQ(tarv_test::read_lines(dir.file("host.log")).empty(), false);
    }
    // The host goes: the joiner, whose menus were the host's, ends.
    {
        TempDir dir;
        write_scripts(dir);
        const int port = online_test::free_udp_port();
        Running host = tarv_test::start_tarv({"--headless", "--passes", "100000", "--host", "127.0.0.1:" + std::to_string(port)});
        Running join = tarv_test::start_tarv({"--headless", "--passes", "100000", "--join", "127.0.0.1:" + std::to_string(port)});
        std::this_thread::sleep_for(2s);
        kill(host.pid, SIGKILL);
        tarv_test::wait_tarv(host);
        const auto killed = std::chrono::steady_clock::now();
        RunResult j = tarv_test::wait_tarv(join);
        const auto took = std::chrono::steady_clock::now() - killed;
        EXPECT_EQ(j.status, 1) << j.err;
        EXPECT_EQ(last_line(j.err), "tarv: no word from the host for 10 s; the game ends here") << j.err;
        EXPECT_GE(took, 9500ms);
        EXPECT_LT(took, 20s);
    }
}

// A side that stops dead for a while (a laptop's lid, a wireless hiccup),
// as SIGSTOP stops it: 8 s are survived, and the game goes on the same on
// both sides; 12 s end the session.
TEST(Online, AStallOf8SecondsIsSurvivedAndOneOf12EndsTheSession) {
    {
        TempDir dir;
        write_scripts(dir);
        const int port = online_test::free_udp_port();
        Running host = tarv_test::start_tarv(with(headless(dir, "host"), {"--host", "127.0.0.1:" + std::to_string(port)}));
        Running join = tarv_test::start_tarv(with(headless(dir, "join"), {"--join", "127.0.0.1:" + std::to_string(port)}));
        std::this_thread::sleep_for(1500ms);  // well into the session, before its 330 passes end
        kill(join.pid, SIGSTOP);
        std::this_thread::sleep_for(8s);
        kill(join.pid, SIGCONT);
        RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join);
        ASSERT_EQ(h.status, 0) << h.err;
        ASSERT_EQ(j.status, 0) << j.err;
        EXPECT_NE(h.err.find("tarv: waiting for the other player\n"), std::string::npos) << h.err;
        EXPECT_EQ(h.err.find("no word"), std::string::npos) << h.err;
        expect_same_game(dir, delay_in(h.err));
    }
    {
        const int port = online_test::free_udp_port();
        Running host = tarv_test::start_tarv({"--headless", "--passes", "1500", "--host", "127.0.0.1:" + std::to_string(port)});
        Running join = tarv_test::start_tarv({"--headless", "--passes", "1500", "--join", "127.0.0.1:" + std::to_string(port)});
        std::this_thread::sleep_for(1500ms);
        kill(join.pid, SIGSTOP);
        std::this_thread::sleep_for(12s);
        kill(join.pid, SIGCONT);
        RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join);
        EXPECT_EQ(h.status, 0) << h.err;
        EXPECT_NE(h.err.find("tarv: no word from the other player for 10 s; playing on with Wii Remote 2 switched off from pass "),
                  std::string::npos)
            << h.err;
        EXPECT_EQ(j.status, 1) << j.err;
        EXPECT_EQ(last_line(j.err), "tarv: no word from the host for 10 s; the game ends here") << j.err;
    }
}

// The lines of a recording before pass `until`, comments left out, and the
// pass its end line names.
std::pair<std::vector<std::string>, long> recording_before(const std::string& text, long until) {
    std::vector<std::string> lines;
    long end = -1;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# end:", 0) == 0) end = std::atol(line.c_str() + line.find_first_of("0123456789"));
        if (line.empty() || line[0] == '#') continue;
        if (std::atol(line.c_str()) < until) lines.push_back(line);
    }
    return {lines, end};
}

// A side stopped by a signal while it plays on guesses: what its last
// passes held waits for the other side's input, and is written before the
// recording and the log are finished. Both recordings then hold the same
// lines up to where the first one ends, right to its end.
TEST(Online, ASignalWhilePassesArePlayedOnGuessesLeavesBothRecordingsWhole) {
    TempDir dir;
    tarv_test::write_text(dir.file("host.txt"), kHostScript);
    // Remote 2 changes every other pass: the host guesses wrong all the
    // time, and the passes it holds at the signal have lines of their own.
    std::string joiner = "0 2 -\n";
    for (int pass = 40; pass < 3000; pass += 2) joiner += std::to_string(pass) + ((pass / 2) % 2 ? " 2 UP\n" : " 2 -\n");
    tarv_test::write_text(dir.file("join.txt"), joiner);
    const int port = online_test::free_udp_port();
    // 120 ms each way: some seven passes are played on guesses at any time.
    std::atomic<long> from_host{0};
    online_test::Relay relay(port, {.delay_ms = 120, .jitter_ms = 10, .loss = 0.0, .duplicate = 0.0},
                             [&](bool host_side, const std::vector<uint8_t>&) { from_host += host_side ? 1 : 0; });
    auto side = [&](const std::string& name, std::initializer_list<std::string> online) {
        return with({"--headless", "--passes", "100000", "--input", dir.file(name + ".txt"), "--record",
                     dir.file(name + ".rec"), "--events", dir.file(name + ".log")},
                    online);
    };
    Running host = tarv_test::start_tarv(side("host", {"--host", "127.0.0.1:" + std::to_string(port)}));
    Running join = tarv_test::start_tarv(side("join", {"--join", "127.0.0.1:" + std::to_string(relay.port())}));
    // The handshake takes three round trips of the relay and a dozen pings
    // before the first pass, and a busy machine (a sanitizer build) takes
    // longer: the signal comes once the host has sent some 300 packets, a
    // packet a pass, whatever the wall clock says (within a minute).
    for (int i = 0; i < 1200 && from_host < 300; ++i) std::this_thread::sleep_for(50ms);
    kill(host.pid, SIGTERM);
    RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join);
    ASSERT_EQ(h.status, 128 + SIGTERM) << h.err;
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_GT(online_test::number_before(h.err, " rollbacks ("), 0) << h.err;
    const std::string host_rec = tarv_test::read_text(dir.file("host.rec"));
    const std::string join_rec = tarv_test::read_text(dir.file("join.rec"));
    const long until = std::min(recording_before(host_rec, 1L << 40).second, recording_before(join_rec, 1L << 40).second);
    ASSERT_GT(until, 120) << host_rec;
    const auto [host_lines, host_end] = recording_before(host_rec, until);
    const auto [join_lines, join_end] = recording_before(join_rec, until);
    EXPECT_EQ(host_lines, join_lines) << "host ends at " << host_end << ", joiner at " << join_end;
    // Right to the end: remote 2's last line lies within its two passes.
    ASSERT_FALSE(host_lines.empty());
    EXPECT_GE(std::atol(host_lines.back().c_str()), until - 3) << host_lines.back() << ", the end at " << until;
}

TEST(Online, AMismatchIsRefusedOnBothSides) {
    // Video rates differ: two real programs.
    {
        const int port = online_test::free_udp_port();
        Running host = tarv_test::start_tarv({"--headless", "--video", "50", "--host", "127.0.0.1:" + std::to_string(port)});
        RunResult j = tarv_test::run_tarv({"--headless", "--join", "127.0.0.1:" + std::to_string(port)});
        kill(host.pid, SIGTERM);
        RunResult h = tarv_test::wait_tarv(host);
        EXPECT_EQ(j.status, 1);
        EXPECT_EQ(last_line(j.err), "tarv: the host at 127.0.0.1:" + std::to_string(port) +
                                        " refused to play: it runs tarv " TARV_VERSION " at 50 Hz, this is tarv "
                                        TARV_VERSION " at 60 Hz")
            << j.err;
        EXPECT_EQ(h.status, 128 + SIGTERM);
        EXPECT_NE(h.err.find("it runs tarv " TARV_VERSION " at 60 Hz, this is tarv " TARV_VERSION " at 50 Hz\n"),
                  std::string::npos)
            << h.err;
    }
    // Versions differ: a hello from an older program, sent by hand. It is
    // answered with a cookie first, and refused only once it brings it back;
    // no answer is larger than the Hello it answers.
    {
        const int port = online_test::free_udp_port();
        Running host = tarv_test::start_tarv({"--headless", "--host", "127.0.0.1:" + std::to_string(port)});
        online_test::Udp udp;
        console::online::HelloBlock block = online_test::some_hello_block();
        std::optional<online_test::Bytes> reply;
        std::vector<size_t> sizes;
        for (int i = 0; i < 50 && !(reply && reply->size() == console::online::kPacketSize); ++i) {
            const online_test::Bytes hello = online_test::hello_datagram(99, block, "0.9.0");
            udp.send_to(port, hello);
            reply = udp.receive(100);
            if (!reply) continue;  // the host may still be starting
            sizes.push_back(reply->size());
            EXPECT_LE(reply->size(), hello.size());
            if (auto cookie = console::online::read_retry(*reply, 99)) block.cookie = *cookie;
        }
        kill(host.pid, SIGTERM);
        RunResult h = tarv_test::wait_tarv(host);
        ASSERT_TRUE(reply);
        ASSERT_EQ(sizes.front(), console::online::kRetrySize);
        ASSERT_EQ(reply->size(), console::online::kPacketSize);
        console::online::Packet answer;
        ASSERT_EQ(console::online::parse_packet(reply->data(), reply->size(), {99, 0, true}, answer),
                  console::online::Verdict::Ok);
        EXPECT_EQ(answer.kind, console::online::Kind::Refuse);
        EXPECT_EQ(answer.reason, console::online::Refusal::Mismatch);
        EXPECT_EQ(console::online::version_text(answer.version), TARV_VERSION);
        EXPECT_NE(h.err.find(": it runs tarv 0.9.0 at 60 Hz, this is tarv " TARV_VERSION " at 60 Hz\n"),
                  std::string::npos)
            << h.err;
    }
}

// The test itself as the joiner, speaking the protocol by hand: it joins,
// then sends idle input with a desync check that cannot match (at pass
// 120, after the ball has met a bar and a wall).
TEST(Online, ADesyncStopsTheGameAndLeavesItsSessionAsAScript) {
    TempDir dir;
    // A match against the computer, so that the log has something in it.
    tarv_test::write_text(dir.file("host.txt"), "5 1 A\n6 1 -\n10 1 A\n11 1 -\n20 1 UP\n");
    const int port = online_test::free_udp_port();
    Running host = tarv_test::start_tarv({"--headless", "--passes", "600", "--input", dir.file("host.txt"),
                                          "--events", dir.file("host.log"), "--host",
                                          "127.0.0.1:" + std::to_string(port)},
                                         dir.path());
    online_test::HandJoiner joiner(port);
    ASSERT_TRUE(joiner.join());
    const int delay = joiner.delay;
    bool told = false;
    console::online::Packet desync;
    u64 next_input = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!told && std::chrono::steady_clock::now() < until) {
        const u64 t = online_test::steady_ns();
        if (t >= joiner.begin && t >= next_input) {
            const long pass = static_cast<long>((t - joiner.begin) / 16'666'667);
            console::online::Packet in = joiner.input(pass + delay, console::online::kConnectedBit);
            if (pass >= 120) {
                in.check_pass = 120;
                in.check_hash = 12345;
            }
            joiner.send(in);
            next_input = t + 16'000'000;
        }
        if (std::optional<console::online::Packet> p = joiner.receive(2)) {
            if (p->kind == console::online::Kind::Desync) {
                desync = *p;
                told = true;
            }
        }
    }
    RunResult h = tarv_test::wait_tarv(host);
    ASSERT_TRUE(told) << h.err;
    EXPECT_EQ(desync.check_pass, 120u);
    EXPECT_EQ(h.status, 1) << h.err;
    char name[64];
    std::snprintf(name, sizeof name, "tarv-desync-%08x-host.txt", joiner.session);
    const std::string script = name;
    EXPECT_EQ(last_line(h.err), "tarv: the two games went apart at pass 120 (the desync check differs); this "
                                "side's session is in " + script)
        << h.err;

    // Played again headless, the session gives the same game up to the fault.
    RunResult replay = tarv_test::run_tarv(
        {"--headless", "--passes", "121", "--input", dir.file(script), "--events", dir.file("replay.log")});
    ASSERT_EQ(replay.status, 0) << replay.err;
    std::vector<std::string> played;
    for (const std::string& line : tarv_test::read_lines(dir.file("host.log")))
        if (std::stol(line) <= 120) played.push_back(line);
    std::vector<std::string> replayed;
    for (const std::string& line : tarv_test::read_lines(dir.file("replay.log")))
        if (line.rfind("120 exit", 0) != 0) replayed.push_back(line);
    EXPECT_FALSE(played.empty());
    EXPECT_EQ(replayed, played);
    const std::string text = tarv_test::read_text(dir.file(script));
    EXPECT_NE(text.find("\n0 2 connect\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + std::to_string(5 + delay) + " 1 A\n"), std::string::npos) << text;
}

// A Welcome spoiled on the way (one bit of the host's share) is dropped,
// and the joiner's next Hello draws the good one: the handshake goes on.
TEST(Online, AJoinerSurvivesASpoiledWelcome) {
    online_test::HandHost host;
    host.spoil_first_welcome = true;
    Running join = tarv_test::start_tarv(
        {"--headless", "--passes", "60", "--join", "127.0.0.1:" + std::to_string(host.udp.port())});
    EXPECT_TRUE(host.welcome()) << "the joiner gave up at the spoiled Welcome";
    kill(join.pid, SIGTERM);
    tarv_test::wait_tarv(join);
}

// A joiner given the host's key takes no Welcome signed with another: one
// in the middle cannot stand in for the host. Without the key, the same
// host is taken.
TEST(Online, AJoinerGivenTheHostsKeyTakesNoOtherWelcome) {
    for (bool pinned : {true, false}) {
        online_test::HandHost host;
        console::online::Link link;
        std::string error;
        ASSERT_TRUE(console::online::open_for_joining(link.socket, "127.0.0.1", host.udp.port(), link.peer, error));
        console::online::HandshakeSetup setup;
        setup.version = TARV_VERSION;
        setup.seat = console::online::Seat::Viewer;  // done once the first sealed packet opens
        if (pinned) setup.host_key = console::online::HostIdentity::generate().key();
        int status = -1;
        std::thread joiner([&] { status = console::online::join_handshake(link, setup, error); });
        // The host's first sealed packet, once its Welcome was taken.
        const bool welcomed = host.welcome(6);
        if (welcomed) {
            console::online::Packet ping;
            ping.kind = console::online::Kind::Ping;
            for (int i = 0; i < 5; ++i) host.send(ping);
        }
        joiner.join();
        if (pinned) {
            EXPECT_FALSE(welcomed);
            EXPECT_NE(status, 0);
            // Named for what it is: a host, but not the link's.
            EXPECT_NE(error.find("answered with another key than the link's"), std::string::npos) << error;
            EXPECT_TRUE(link.unanswered) << "the next of a link's addresses is tried";
        } else {
            EXPECT_TRUE(welcomed);
            EXPECT_EQ(status, 0) << error;
            EXPECT_EQ(link.check_words, host.words);
        }
    }
}

// The test itself as the host: it welcomes a real joiner, starts it, sends
// idle input and then says that the check at pass 60 did not match. The
// joiner stops too, naming the pass, and leaves its session.
TEST(Online, ADesyncToldByTheOtherSideStopsThisSideToo) {
    TempDir dir;
    online_test::HandHost host;
    Running join = tarv_test::start_tarv(
        {"--headless", "--passes", "600", "--join", "127.0.0.1:" + std::to_string(host.udp.port())}, dir.path());
    ASSERT_TRUE(host.welcome());
    const u32 session = host.session;
    const int delay = 2;
    u64 begin = 0, next_send = 0, told_at = 0;
    bool started = false;
    auto now = [] { return online_test::steady_ns(); };
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until && (told_at == 0 || now() < told_at + 300'000'000)) {
        const u64 t = now();
        if (t >= next_send) {
            next_send = t + 16'000'000;
            if (!started) {
                if (begin == 0) begin = t + 100'000'000;
                console::online::Packet start;
                start.kind = console::online::Kind::Start;
                start.t0 = begin;
                start.delay = delay;
                host.send(start);
            } else if (t >= begin) {
                const long pass = static_cast<long>((t - begin) / 16'666'667);
                console::online::Packet in;
                in.kind = pass >= 90 ? console::online::Kind::Desync : console::online::Kind::Input;
                const long newest = pass + delay;
                in.first = static_cast<u32>(std::max(0L, newest - console::online::kInputsPerPacket + 1));
                in.count = static_cast<u8>(newest - in.first + 1);
                for (int i = 0; i < in.count; ++i) in.inputs[i] = console::online::kConnectedBit;
                if (pass >= 90) {
                    in.check_pass = 60;
                    if (told_at == 0) told_at = t;
                }
                host.send(in);
            }
        }
        if (std::optional<console::online::Packet> p = host.receive(2))
            if (p->kind == console::online::Kind::StartAck && p->t0 == begin) started = true;
    }
    RunResult j = tarv_test::wait_tarv(join);
    ASSERT_NE(told_at, 0u) << j.err;
    EXPECT_EQ(j.status, 1) << j.err;
    char script[64];
    std::snprintf(script, sizeof script, "tarv-desync-%08x-join.txt", session);
    EXPECT_EQ(last_line(j.err), std::string("tarv: the two games went apart at pass 60 (the desync check "
                                            "differs); this side's session is in ") + script)
        << j.err;
    const std::string text = tarv_test::read_text(dir.file(script));
    EXPECT_NE(text.find("\n0 2 connect\n"), std::string::npos) << text;
}

}  // namespace
