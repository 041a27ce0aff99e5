// Two headless tarv programs playing one match over UDP on 127.0.0.1: in
// rollback through a bad link, when one side vanishes, when they do not
// match, and with a stranger sending rubbish.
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
#include <cctype>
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

// Title: New game; players menu: down to 1P VS 2P, A; then the left bar.
constexpr const char* kHostScript =
    "10 1 A\n12 1 -\n"
    "20 1 DOWN\n22 1 -\n"
    "30 1 A\n31 1 -\n"
    "60 1 UP\n110 1 -\n"
    "150 1 DOWN\n230 1 -\n"
    "231 1 UP\n232 1 DOWN\n233 1 UP\n300 1 -\n";
// The right bar, with taps one pass long.
constexpr const char* kJoinerScript =
    "0 2 -\n"
    "40 2 DOWN\n120 2 -\n"
    "121 2 UP\n122 2 -\n123 2 UP\n200 2 DOWN\n280 2 -\n";
constexpr int kPasses = 330;
constexpr const char* kFrames = "0,30,60,90,120,150,180,210,240,270,300,329";
const int kFramePasses[] = {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 329};

struct ScriptLine {
    long pass;
    int remote;
    std::string state;
};

std::vector<ScriptLine> lines_of(const std::string& script, int remote, int shift) {
    std::vector<ScriptLine> out;
    std::istringstream in(script);
    ScriptLine l;
    int r;
    while (in >> l.pass >> r >> l.state) {
        if (r != remote) continue;
        l.pass += shift;
        l.remote = r;
        out.push_back(l);
    }
    return out;
}

// The one script that gives the same game headless: remote 2 on from the
// start, each player's lines as late as the input delay makes them.
std::string merged_script(int delay) {
    std::vector<ScriptLine> all = lines_of(kHostScript, 1, delay);
    for (const ScriptLine& l : lines_of(kJoinerScript, 2, delay)) all.push_back(l);
    std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.pass < b.pass; });
    std::string out = "0 2 connect\n";
    for (const ScriptLine& l : all)
        out += std::to_string(l.pass) + " " + std::to_string(l.remote) + " " + l.state + "\n";
    return out;
}

int delay_in(const std::string& err) {
    const std::string words = "input delay ";
    const size_t at = err.find(words);
    return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + words.size());
}


std::vector<std::string> headless(const TempDir& dir, const std::string& side) {
    return {"--headless", "--passes", std::to_string(kPasses), "--input", dir.file(side + ".txt"),
            "--events", dir.file(side + ".log"), "--frames", kFrames, "--frames-dir", dir.file(side)};
}

std::vector<std::string> with(std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
}

// Both sides' logs and pictures, and those of one headless run of the
// merged script, are the same.
void expect_same_game(const TempDir& dir, int delay) {
    tarv_test::write_text(dir.file("merged.txt"), merged_script(delay));
    RunResult reference = tarv_test::run_tarv(headless(dir, "merged"));
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string events = tarv_test::read_text(dir.file("merged.log"));
    // The ball met the bars or the walls: the game was played, not idle.
    EXPECT_NE(events.find("mod-start"), std::string::npos) << events;
    EXPECT_EQ(tarv_test::read_text(dir.file("host.log")), events);
    EXPECT_EQ(tarv_test::read_text(dir.file("join.log")), events);
    for (int pass : kFramePasses) {
        const std::string name = tarv_test::frame_name(pass);
        const std::string want = tarv_test::read_text(dir.file("merged") + "/" + name);
        ASSERT_FALSE(want.empty()) << name;
        EXPECT_EQ(tarv_test::read_text(dir.file("host") + "/" + name), want) << "host, " << name;
        EXPECT_EQ(tarv_test::read_text(dir.file("join") + "/" + name), want) << "joiner, " << name;
    }
}

std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

void write_scripts(const TempDir& dir) {
    tarv_test::write_text(dir.file("host.txt"), kHostScript);
    tarv_test::write_text(dir.file("join.txt"), kJoinerScript);
}

TEST(Online, RollbackThroughADelayedLossyLinkPlaysTheMergedGame) {
    TempDir dir;
    write_scripts(dir);
    const int port = online_test::free_udp_port();
    online_test::Relay relay(port, {});
    Running host = tarv_test::start_tarv(with(headless(dir, "host"), {"--host", "127.0.0.1:" + std::to_string(port)}));
    Running join = tarv_test::start_tarv(
        with(headless(dir, "join"), {"--join", "127.0.0.1:" + std::to_string(relay.port())}));
    RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join);
    ASSERT_EQ(h.status, 0) << h.err;
    ASSERT_EQ(j.status, 0) << j.err;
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
        EXPECT_NE(h.err.find("tarv: no word from the other player for 10 s; playing on with Wii Remote 2 switched off\n"),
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
        EXPECT_NE(h.err.find("tarv: no word from the other player for 10 s; playing on with Wii Remote 2 switched off\n"),
                  std::string::npos)
            << h.err;
        EXPECT_EQ(j.status, 1) << j.err;
        EXPECT_EQ(last_line(j.err), "tarv: no word from the host for 10 s; the game ends here") << j.err;
    }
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
    // Versions differ: a hello from an older program, sent by hand.
    {
        const int port = online_test::free_udp_port();
        Running host = tarv_test::start_tarv({"--headless", "--host", "127.0.0.1:" + std::to_string(port)});
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        console::online::Packet hello;
        hello.kind = console::online::Kind::Hello;
        hello.session = 99;
        hello.seq = 1;
        hello.version = console::online::version_field("0.9.0");
        hello.video_hz = 60;
        const auto bytes = console::online::encode_packet(hello);
        u8 reply[512];
        long got = -1;
        for (int i = 0; i < 50 && got < 0; ++i) {  // the host may still be starting
            sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) got = recv(fd, reply, sizeof reply, 0);
        }
        close(fd);
        kill(host.pid, SIGTERM);
        RunResult h = tarv_test::wait_tarv(host);
        // The answer is no larger than the question.
        ASSERT_EQ(got, static_cast<long>(console::online::kPacketSize));
        console::online::Packet answer;
        ASSERT_EQ(console::online::parse_packet(reply, static_cast<size_t>(got), {99, 0, true}, answer), console::online::Verdict::Ok);
        EXPECT_EQ(answer.kind, console::online::Kind::Refuse);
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
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    u32 seq = 1;
    auto send = [&](console::online::Packet p) {
        p.session = 0xC0FFEE;
        p.seq = seq++;
        const auto bytes = console::online::encode_packet(p);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    };
    auto now = [] {
        return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
    };
    u64 begin = 0, next_hello = 0, next_input = 0;
    int delay = 0;
    long pass = -1;
    bool told = false;
    console::online::Packet desync;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!told && std::chrono::steady_clock::now() < until) {
        const u64 t = now();
        if (begin == 0 && t >= next_hello) {
            console::online::Packet hello;
            hello.kind = console::online::Kind::Hello;
            hello.version = console::online::version_field(TARV_VERSION);
            hello.video_hz = 60;
            send(hello);
            next_hello = t + 200'000'000;
        }
        if (begin != 0 && t >= begin && t >= next_input) {
            pass = static_cast<long>((t - begin) / 16'666'667);
            console::online::Packet in;
            in.kind = console::online::Kind::Input;
            const long newest = pass + delay;
            in.first = static_cast<u32>(std::max(0L, newest - console::online::kInputsPerPacket + 1));
            in.count = static_cast<u8>(newest - in.first + 1);
            in.inputs.fill(0);
            for (int i = 0; i < in.count; ++i) in.inputs[i] = console::online::kConnectedBit;
            if (pass >= 120) {
                in.check_pass = 120;
                in.check_hash = 12345;
            }
            send(in);
            next_input = t + 16'000'000;
        }
        pollfd pfd{fd, POLLIN, 0};
        poll(&pfd, 1, 2);
        u8 buf[128];
        long n;
        while ((n = recv(fd, buf, sizeof buf, 0)) >= 0) {
            console::online::Packet p;
            if (console::online::parse_packet(buf, static_cast<size_t>(n), {0xC0FFEE, 0, true}, p) != console::online::Verdict::Ok)
                continue;
            if (p.kind == console::online::Kind::Ping) {
                console::online::Packet echo = p;
                echo.kind = console::online::Kind::Echo;
                echo.t1 = now();
                send(echo);
            } else if (p.kind == console::online::Kind::Start) {
                begin = p.t0;
                delay = p.delay;
                console::online::Packet ack = p;
                ack.kind = console::online::Kind::StartAck;
                send(ack);
            } else if (p.kind == console::online::Kind::Desync) {
                desync = p;
                told = true;
            }
        }
    }
    close(fd);
    RunResult h = tarv_test::wait_tarv(host);
    ASSERT_TRUE(told) << h.err;
    EXPECT_EQ(desync.check_pass, 120u);
    EXPECT_EQ(h.status, 1) << h.err;
    const std::string script = "tarv-desync-00c0ffee-host.txt";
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

// The test itself as the host: it welcomes a real joiner, starts it, sends
// idle input and then says that the check at pass 60 did not match. The
// joiner stops too, naming the pass, and leaves its session.
TEST(Online, ADesyncToldByTheOtherSideStopsThisSideToo) {
    TempDir dir;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in here{};
    here.sin_family = AF_INET;
    here.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&here), sizeof here), 0);
    socklen_t here_len = sizeof here;
    getsockname(fd, reinterpret_cast<sockaddr*>(&here), &here_len);
    Running join = tarv_test::start_tarv(
        {"--headless", "--passes", "600", "--join", "127.0.0.1:" + std::to_string(ntohs(here.sin_port))},
        dir.path());

    sockaddr_in peer{};
    u32 session = 0, seq = 1;
    auto send = [&](console::online::Packet p) {
        p.session = session;
        p.seq = seq++;
        const auto bytes = console::online::encode_packet(p);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    };
    auto now = [] {
        return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
    };
    const int delay = 2;
    u64 begin = 0, next_send = 0, told_at = 0;
    bool started = false;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until && (told_at == 0 || now() < told_at + 300'000'000)) {
        const u64 t = now();
        if (session != 0 && t >= next_send) {
            next_send = t + 16'000'000;
            if (!started) {
                if (begin == 0) begin = t + 100'000'000;
                console::online::Packet start;
                start.kind = console::online::Kind::Start;
                start.t0 = begin;
                start.delay = delay;
                send(start);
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
                send(in);
            }
        }
        pollfd pfd{fd, POLLIN, 0};
        poll(&pfd, 1, 2);
        u8 buf[128];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        long n;
        while ((n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len)) >= 0) {
            console::online::Packet p;
            if (console::online::parse_packet(buf, static_cast<size_t>(n), {session, 0, true}, p) != console::online::Verdict::Ok)
                continue;
            if (p.kind == console::online::Kind::Hello && session == 0) {
                session = p.session;
                peer = from;
                console::online::Packet welcome = p;
                welcome.kind = console::online::Kind::Welcome;
                send(welcome);
            } else if (p.kind == console::online::Kind::StartAck && p.t0 == begin) {
                started = true;
            }
            len = sizeof from;
        }
    }
    close(fd);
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
