// Viewers (--watch) on 127.0.0.1: one that comes late, through a bad link,
// sees the players' game; viewers never slow the players; the host keeps
// at most kMaxViewers, frees a place when one leaves, and reads nothing a
// viewer did not send.
//
// The oracle is the players' own output and one headless run of the two
// scripts merged (two_sides.h).
#include "closing_line.h"
#include "hand_peer.h"
#include "online/link.h"
#include "online/protocol.h"
#include "relay.h"
#include "tarv_run.h"
#include "two_sides.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <thread>

namespace {

using namespace online_test;
using namespace std::chrono_literals;
using console::online::Kind;
using console::online::kMaxViewers;
using console::online::Packet;
using tarv_test::RunResult;
using tarv_test::Running;
using tarv_test::TempDir;

// Ten seconds of play: the scripts' moves, then the ball on its own.
constexpr int kWatchPasses = 600;
constexpr const char* kWatchFrames = "30,150,300,420,540,599";
constexpr int kWatchFramePasses[] = {30, 150, 300, 420, 540, 599};

std::vector<std::string> side(const TempDir& dir, const std::string& name) {
    return {"--headless", "--passes", std::to_string(kWatchPasses), "--input", dir.file(name + ".txt"),
            "--events", dir.file(name + ".log"), "--frames", kWatchFrames, "--frames-dir", dir.file(name)};
}

std::vector<std::string> viewer(const TempDir& dir, const std::string& name, int port) {
    return {"--headless", "--passes", std::to_string(kWatchPasses), "--events", dir.file(name + ".log"),
            "--record", dir.file(name + ".rec"), "--frames", kWatchFrames, "--frames-dir", dir.file(name),
            "--watch", "127.0.0.1:" + std::to_string(port)};
}

// The headless run of the merged scripts: its log, and its pictures in dir/merged.
std::string reference(const TempDir& dir, int delay) {
    tarv_test::write_text(dir.file("merged.txt"), merged_script(delay));
    RunResult r = tarv_test::run_tarv(side(dir, "merged"));
    EXPECT_EQ(r.status, 0) << r.err;
    return tarv_test::read_text(dir.file("merged.log"));
}

void expect_as_merged(const TempDir& dir, const std::string& name, const std::string& events) {
    EXPECT_EQ(tarv_test::read_text(dir.file(name + ".log")), events) << name;
    for (int pass : kWatchFramePasses) {
        const std::string frame = tarv_test::frame_name(pass);
        const std::string want = tarv_test::read_text(dir.file("merged") + "/" + frame);
        ASSERT_FALSE(want.empty()) << frame;
        EXPECT_TRUE(tarv_test::read_text(dir.file(name) + "/" + frame) == want) << name << ", " << frame;
    }
}

// A viewer that comes 3 s into the match (pass 180 or so), through a link
// of 50 ms each way, 20 ms of jitter and 5% loss: it plays the passes
// before its arrival without drawing, then follows; its pictures before and
// after its arrival, its events log and its recording are the players'.
TEST(OnlineWatch, ALateViewerThroughABadLinkSeesThePlayersGame) {
    TempDir dir;
    write_scripts(dir);
    const int port = free_udp_port();
    Relay relay(port, {.delay_ms = 50, .jitter_ms = 20, .loss = 0.05, .duplicate = 0.02});
    Running host = tarv_test::start_tarv(with(side(dir, "host"), {"--record", dir.file("host.rec"), "--host",
                                                                  "127.0.0.1:" + std::to_string(port)}));
    Running join = tarv_test::start_tarv(with(side(dir, "join"), {"--join", "127.0.0.1:" + std::to_string(port)}));
    std::this_thread::sleep_for(3s);
    Running view = tarv_test::start_tarv(viewer(dir, "view", relay.port()));
    RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join), v = tarv_test::wait_tarv(view);
    ASSERT_EQ(h.status, 0) << h.err;
    ASSERT_EQ(j.status, 0) << j.err;
    ASSERT_EQ(v.status, 0) << v.err;
    EXPECT_GT(relay.dropped, 0);
    std::cout << "viewer: " << last_line(v.err) << "\n";
    // It came late: the passes before it were played without drawing.
    EXPECT_GT(number_before(v.err, " of them caught up"), 60) << v.err;
    const std::string events = reference(dir, delay_in(h.err));
    ASSERT_NE(events.find("mod-start"), std::string::npos);
    expect_as_merged(dir, "host", events);
    expect_as_merged(dir, "join", events);
    expect_as_merged(dir, "view", events);
    EXPECT_EQ(tarv_test::read_text(dir.file("view.rec")), tarv_test::read_text(dir.file("host.rec")));
}

// A headless viewer given no --passes plays on past the 600 passes other
// runs stop at by default, until the host's match ends, and ends with it.
TEST(OnlineWatch, AViewerWithoutPassesPlaysUntilTheHostsMatchEnds) {
    TempDir dir;
    write_scripts(dir);
    const int port = free_udp_port();
    auto longer = [](std::vector<std::string> args) {
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--passes") args[i + 1] = "800";
        return args;
    };
    Running host = tarv_test::start_tarv(
        with(longer(side(dir, "host")), {"--host", "127.0.0.1:" + std::to_string(port)}));
    Running join = tarv_test::start_tarv(
        with(longer(side(dir, "join")), {"--join", "127.0.0.1:" + std::to_string(port)}));
    Running view = tarv_test::start_tarv(
        {"--headless", "--events", dir.file("view.log"), "--watch", "127.0.0.1:" + std::to_string(port)});
    RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join), v = tarv_test::wait_tarv(view);
    ASSERT_EQ(h.status, 0) << h.err;
    ASSERT_EQ(j.status, 0) << j.err;
    ASSERT_EQ(v.status, 0) << v.err;
    const std::string events = tarv_test::read_text(dir.file("host.log"));

    EXPECT_EQ(tarv_test::read_text(dir.file("view.log")), events);
}

// The passes a side's closing line says it waited for the other side, and
// the milliseconds in all.
long waited(const std::string& err) { return number_before(closing_line(err), " waited for the other side"); }
long waited_ms(const std::string& err) { return number_after(closing_line(err), "%, "); }

// The players with two viewers, one of them stopped (SIGSTOP) a second after
// it came, play what they play without: the merged game, and no more passes
// waited than without viewers. The passes a side waits for the other one
// vary from run to run by a pass or two with the machine's load alone; a
// host that waited for a viewer, even once a second, would wait for tens.
TEST(OnlineWatch, ViewersNeverSlowThePlayers) {
    long without = 0, with_viewers = 0;
    for (int viewers : {0, 2}) {
        TempDir dir;
        write_scripts(dir);
        const int port = free_udp_port();
        const std::string at = "127.0.0.1:" + std::to_string(port);
        Running host = tarv_test::start_tarv(with(side(dir, "host"), {"--host", at}));
        std::vector<Running> watching;
        for (int i = 0; i < viewers; ++i) watching.push_back(tarv_test::start_tarv(viewer(dir, "v" + std::to_string(i), port)));
        std::this_thread::sleep_for(500ms);
        Running join = tarv_test::start_tarv(with(side(dir, "join"), {"--join", at}));
        if (viewers > 0) {
            std::this_thread::sleep_for(1500ms);
            ::kill(watching[0].pid, SIGSTOP);
        }
        RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join);
        ASSERT_EQ(h.status, 0) << h.err;
        ASSERT_EQ(j.status, 0) << j.err;
        for (Running& w : watching) {
            ::kill(w.pid, SIGCONT);
            ::kill(w.pid, SIGTERM);
            tarv_test::wait_tarv(w);
        }
        const std::string events = reference(dir, delay_in(h.err));
        expect_as_merged(dir, "host", events);
        expect_as_merged(dir, "join", events);
        const long w = waited(h.err) + waited(j.err);
        ASSERT_GE(w, 0) << h.err << j.err;
        std::cout << viewers << " viewers: host " << last_line(h.err) << "\n         joiner " << last_line(j.err)
                  << "\n";
        (viewers ? with_viewers : without) = w;
        if (viewers > 0) {
            EXPECT_NE(h.err.find("viewers: 2 taken, 2 at once at most"), std::string::npos) << h.err;
        }
    }
    EXPECT_LE(with_viewers, without + 3);
}

// With a password, a viewer's keys take the host a stretch of the password
// (Argon2id, 0.2 to 0.8 s): made on a thread of its own, while the players
// play on, waiting for each other no more than without it. Three viewers
// come at once, so that the stretches, one after the other on the game's
// thread, would outlast the 12 passes a side may play on guesses. The
// viewers still see the players' game.
TEST(OnlineWatch, AViewersPasswordIsStretchedWhileThePlayersPlayOn) {
    TempDir dir;
    write_scripts(dir);
    const int port = free_udp_port();
    const std::string at = "127.0.0.1:" + std::to_string(port);
    Running host = tarv_test::start_tarv(with(side(dir, "host"), {"--password", "w0rd", "--host", at}));
    Running join = tarv_test::start_tarv(with(side(dir, "join"), {"--password", "w0rd", "--join", at}));
    std::this_thread::sleep_for(4s);
    std::vector<Running> views;
    for (int i = 0; i < 3; ++i)
        views.push_back(tarv_test::start_tarv(with(viewer(dir, "view" + std::to_string(i), port), {"--password", "w0rd"})));
    RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join);
    ASSERT_EQ(h.status, 0) << h.err;
    ASSERT_EQ(j.status, 0) << j.err;
    for (Running& view : views) {
        RunResult v = tarv_test::wait_tarv(view);
        EXPECT_EQ(v.status, 0) << v.err;
    }
    EXPECT_NE(h.err.find("viewers: 3 taken, 3 at once at most"), std::string::npos) << h.err;
    std::cout << "host:   " << closing_line(h.err) << "joiner: " << closing_line(j.err);
    EXPECT_LE(waited(h.err) + waited(j.err), 3) << h.err << j.err;
    // A stretch on the game's thread would be one wait of its whole length.
    EXPECT_LT(waited_ms(h.err) + waited_ms(j.err), 250) << h.err << j.err;
    const std::string events = reference(dir, delay_in(h.err));
    expect_as_merged(dir, "host", events);
    for (int i = 0; i < 3; ++i) expect_as_merged(dir, "view" + std::to_string(i), events);
}

// An in-test viewer, made with the program's own handshake.
struct HandViewer {
    console::online::Link link;
    std::string error;
    int status = -1;

    // From 127.0.0.`from`: a host takes only so many viewers from one address.
    explicit HandViewer(int port, int from = 1) {
        console::online::HandshakeSetup setup;
        setup.version = TARV_VERSION;
        setup.seat = console::online::Seat::Viewer;
        std::vector<console::online::Address> at;
        if (!console::online::resolve("127.0.0.1", port, at, error) || at.empty()) return;
        link.peer = at.front();
        std::vector<console::online::Address> local;
        if (!console::online::resolve("127.0.0." + std::to_string(from), 0, local, error) || local.empty() ||
            !link.socket.open(local.front(), error))
            return;
        status = console::online::join_handshake(link, setup, error);
    }
    // Sealed bytes of a Want from `first`, to send as they are.
    std::vector<u8> want(u32 first) {
        Packet p;
        p.kind = Kind::Want;
        p.session = link.session;
        p.first = first;
        p.count = 1;
        return console::online::seal_packet(*link.channel, p);
    }
    void send_raw(const std::vector<u8>& bytes) { link.socket.send(link.peer, bytes.data(), bytes.size()); }
    // Words packets that came within `ms`.
    int answers(int ms) {
        int n = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        u8 buf[1500];
        while (std::chrono::steady_clock::now() < until) {
            link.socket.wait_readable(5);
            console::online::Address from;
            for (long got; (got = link.socket.receive(buf, sizeof buf, from)) >= 0;) {
                if (std::optional<Packet> p = link.open({buf, static_cast<size_t>(got)}); p && p->kind == Kind::Words)
                    ++n;
            }
        }
        return n;
    }
    void leave() {
        Packet bye;
        bye.kind = Kind::Bye;
        for (int i = 0; i < 3; ++i) link.send(bye);
    }
};

// Eight viewers are taken, the ninth is refused saying why, and a viewer
// that leaves frees its place. A viewer's question is answered once: the
// same bytes again (replayed), the bytes changed (forged), or sent from
// another address (a stranger's), get nothing.
TEST(OnlineWatch, EightPlacesAndOnlyAViewersOwnQuestionsAreAnswered) {
    TempDir dir;
    write_scripts(dir);
    const int port = free_udp_port();
    Running host = tarv_test::start_tarv(
        {"--headless", "--passes", "100000", "--host", "127.0.0.1:" + std::to_string(port)});
    std::vector<std::unique_ptr<HandViewer>> viewers;
    for (int i = 0; i < kMaxViewers; ++i) {
        viewers.push_back(std::make_unique<HandViewer>(port, 2 + i % 4));
        EXPECT_EQ(viewers.back()->status, 0) << i << ": " << viewers.back()->error;
    }
    HandViewer ninth(port, 7);
    EXPECT_NE(ninth.status, 0);
    EXPECT_NE(ninth.error.find("takes no more viewers: all 8 places are taken"), std::string::npos) << ninth.error;

    // A question and its answer; then the same bytes again, changed, and
    // from a stranger's socket.
    HandViewer& v = *viewers[3];
    const std::vector<u8> ask = v.want(0);
    v.send_raw(ask);
    EXPECT_EQ(v.answers(300), 1);
    v.send_raw(ask);
    EXPECT_EQ(v.answers(300), 0) << "a replayed question was answered";
    std::vector<u8> forged = v.want(0);
    forged[20] ^= 1;
    v.send_raw(forged);
    EXPECT_EQ(v.answers(300), 0) << "a forged question was answered";
    Udp stranger;
    stranger.send_to(port, v.want(0));
    EXPECT_FALSE(stranger.receive(300).has_value()) << "a stranger was answered";
    v.send_raw(v.want(0));
    EXPECT_EQ(v.answers(300), 1) << "the viewer's own next question went unanswered";

    viewers[0]->leave();
    std::this_thread::sleep_for(200ms);
    HandViewer again(port, 2);
    EXPECT_EQ(again.status, 0) << again.error;
    HandViewer tenth(port, 7);
    EXPECT_NE(tenth.status, 0) << "a place was given twice";

    ::kill(host.pid, SIGTERM);
    RunResult h = tarv_test::wait_tarv(host);
    EXPECT_NE(h.err.find("viewers: 9 taken, 8 at once at most"), std::string::npos) << h.err;
    // The leave freed a place: `again` above took it. (What the host says of
    // viewers is rate-limited, as all it says of strangers.)
}

}  // namespace
