// Prints what the attacks on a waiting or playing host do now, each against
// a real headless host on 127.0.0.1 (a stranger's addresses are 127.0.0.x):
//
//  1. the lobby held shut: a stranger proves its address again and again
//     with fresh sessions, from one address, while a real player joins;
//  2. what strangers make the host say: 10 s of strangers' handshakes;
//  3. one host takes the viewers' places: it asks for all 8, then six
//     viewers of other hosts come;
//  4. what a viewer makes the host send: one that asks for 16 packets
//     1000 times a second; then one that gives back no token (it left the
//     address it proved).
//
// Usage: online_attack_figures
// Not a test: figures for the notes, from this machine as it is loaded.
#include "hand_peer.h"
#include "relay.h"
#include "tarv_run.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

using namespace online_test;
using namespace console::online;
using namespace std::chrono_literals;

double seconds_since(u64 t) { return static_cast<double>(steady_ns() - t) / 1e9; }

// A viewer made by hand from 127.0.0.`last`: its keys, and its place once given.
struct Viewer {
    Udp udp;
    int port;
    ClientKeys keys;
    std::optional<SecureChannel> channel;
    u64 unreadable = 0;
    bool placed = false;
    long sent = 0, received = 0;

    Viewer(int host_port, int last, u32 session) : udp(0, last), port(host_port), keys(session, "", TARV_VERSION, Seat::Viewer) {}
    void send(const Bytes& b) {
        udp.send_to(port, b);
        sent += static_cast<long>(b.size());
    }
    bool come(int ms = 2000) {
        const u64 until = steady_ns() + static_cast<u64>(ms) * 1'000'000;
        Bytes reveal;
        while (steady_ns() < until && !placed) {
            send(channel ? reveal : keys.hello());
            while (std::optional<Bytes> d = udp.receive(20)) {
                received += static_cast<long>(d->size());
                if (d->size() == kPacketSize) return false;  // refused
                if (auto c = read_retry(*d, keys.session)) {
                    keys.block.cookie = *c;
                } else if (!channel) {
                    if (auto r = keys.reveal(*d)) {
                        reveal = *r;
                        channel.emplace(keys.keys, keys.session);
                    }
                } else if (open_packet(*channel, *d, unreadable)) {
                    placed = true;
                }
            }
        }
        return placed;
    }
    void want(u32 first, u32 token) {
        Packet w;
        w.kind = Kind::Want;
        w.session = keys.session;
        w.first = first;
        w.count = kMaxWordsPackets;
        w.token = token;
        send(seal_packet(*channel, w));
    }
    // Reads what came; the newest token.
    u32 drain(u32 token) {
        while (std::optional<Bytes> d = udp.receive(0)) {
            received += static_cast<long>(d->size());
            if (auto p = open_packet(*channel, *d, unreadable); p && p->kind == Kind::Words && p->token) token = p->token;
        }
        return token;
    }
};

int lines(const std::string& err) {
    int n = 0;
    for (char c : err) n += c == '\n';
    return n;
}

}  // namespace

int main() {
    // 1. The lobby held shut.
    {
        const int port = free_udp_port();
        tarv_test::Running host = tarv_test::start_tarv({"--headless", "--passes", "120", "--host", "127.0.0.1:" + std::to_string(port)});
        std::this_thread::sleep_for(300ms);
        std::atomic<bool> stop{false};
        long cycles = 0;
        std::thread stranger([&] {
            Udp udp(0, 9);
            for (u32 s = 1; !stop; ++s) {
                ClientKeys k(s);
                udp.send_to(port, k.hello());
                if (auto r = udp.receive(50))
                    if (auto c = read_retry(*r, s)) {
                        k.block.cookie = *c;
                        udp.send_to(port, k.hello());
                        if (auto w = udp.receive(50)) {
                            if (auto reveal = k.reveal(*w)) udp.send_to(port, *reveal);
                        }
                    }
                ++cycles;
                std::this_thread::sleep_for(20ms);
            }
        });
        std::this_thread::sleep_for(1s);
        HandJoiner real(port);
        const u64 t = steady_ns();
        const bool in = real.join(5);
        std::printf("lobby held shut: %ld fresh sessions from one address; the real player %s in %.3f s\n", cycles,
                    in ? "got" : "did NOT get", seconds_since(t));
        stop = true;
        stranger.join();
        ::kill(host.pid, SIGTERM);
        tarv_test::wait_tarv(host);
    }
    // 2. What strangers make the host say.
    {
        const int port = free_udp_port();
        tarv_test::Running host = tarv_test::start_tarv({"--headless", "--host", "127.0.0.1:" + std::to_string(port)});
        std::this_thread::sleep_for(300ms);
        const u64 t = steady_ns();
        long handshakes = 0;
        for (u32 s = 1; seconds_since(t) < 10; ++s) {
            Viewer v(port, 2 + static_cast<int>(s % 200), s);
            handshakes += v.come(200);
        }
        ::kill(host.pid, SIGTERM);
        tarv_test::RunResult h = tarv_test::wait_tarv(host);
        std::printf("strangers' handshakes: %ld viewers placed in 10 s; the host said %d lines\n", handshakes, lines(h.err));
    }
    // 3 and 4, with a match under way (its book grows).
    {
        const int port = free_udp_port();
        tarv_test::Running host = tarv_test::start_tarv({"--headless", "--passes", "1500", "--host", "127.0.0.1:" + std::to_string(port)});
        tarv_test::Running join = tarv_test::start_tarv({"--headless", "--passes", "1500", "--join", "127.0.0.1:" + std::to_string(port)});
        std::this_thread::sleep_for(2s);
        std::vector<std::unique_ptr<Viewer>> taken;
        int placed = 0;
        for (int i = 0; i < kMaxViewers; ++i) {
            taken.push_back(std::make_unique<Viewer>(port, 20, 100 + static_cast<u32>(i)));
            if (taken.back()->come()) {
                ++placed;
                taken.back()->want(0, 0);  // it asks: its place is kept
            }
        }
        int real = 0;
        std::vector<std::unique_ptr<Viewer>> others;
        for (int i = 0; i < 6; ++i) {
            others.push_back(std::make_unique<Viewer>(port, 30 + i, 200 + static_cast<u32>(i)));
            if (others.back()->come()) {
                ++real;
                others.back()->want(0, 0);
            }
        }
        std::printf("viewers' places: one host asked for 8 and got %d; of 6 viewers of other hosts, %d got one\n", placed,
                    real);
        // One viewer asks for 16 packets 1000 times a second, for 3 s.
        Viewer& v = *others.front();
        const long sent0 = v.sent, received0 = v.received;
        u32 token = 0;
        const u64 t = steady_ns();
        for (int i = 0; seconds_since(t) < 3; ++i) {
            v.want(static_cast<u32>(i % 50), token);
            token = v.drain(token);
            std::this_thread::sleep_for(1ms);
        }
        std::printf("a viewer asking 1000 times a second: it sent %.1f KB/s, the host sent it %.1f KB/s\n",
                    static_cast<double>(v.sent - sent0) / 3000.0, static_cast<double>(v.received - received0) / 3000.0);
        // Then without its token: one that left the address it proved.
        const long sent1 = v.sent, received1 = v.received;
        const u64 t1 = steady_ns();
        for (int i = 0; seconds_since(t1) < 3; ++i) {
            v.want(static_cast<u32>(i % 50), 0);
            v.drain(0);
            std::this_thread::sleep_for(1ms);
        }
        std::printf("the same without a fresh token: it sent %ld bytes, the host sent it %ld (%.2f of it)\n",
                    v.sent - sent1, v.received - received1,
                    static_cast<double>(v.received - received1) / static_cast<double>(std::max(1L, v.sent - sent1)));
        tarv_test::RunResult h = tarv_test::wait_tarv(host), j = tarv_test::wait_tarv(join);
        std::printf("the players: host status %d, joiner status %d\n", h.status, j.status);
    }
    return 0;
}
