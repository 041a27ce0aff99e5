// Prints what a flood of well-formed Hellos does to a real session on
// 127.0.0.1: two headless programs play the same scripted session twice,
// once in peace and once while, from the moment the session is under way,
// other ports of the same machine send the host RATE Hellos a second: a
// third of them first Hellos (each draws a Retry), a third with forged
// cookies (the same), a third viewers' Hellos with the cookie a Retry gave
// (each passes the door and is a handshake the host must budget: no more
// than two at once from one machine). For each run: whether the game is the one of the
// peaceful run (both events logs and recordings), the passes each side
// waited for the other, and the host's CPU while the flood lasted (from
// /proc) and for its whole run, with its peak memory (its rusage).
//
// Usage: online_flood_figures [SECONDS [RATE]]   (default 20 s, 100000/s)
// Not a test: figures for the notes, from this machine as it is loaded.
#include "online/handshake_blocks.h"
#include "online/keys.h"
#include "online/link.h"
#include "online/protocol.h"
#include "online/udp_socket.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace console::online;
using Bytes = std::vector<u8>;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t spawn(const std::vector<std::string>& args, const std::string& err) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(err.c_str(), "w", stderr)) _exit(126);
        std::vector<char*> argv;
        std::string exe = TARV_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// A process's CPU so far, user and system, from /proc: -1 when it is gone.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    // Fields after the command's closing parenthesis: state is the 3rd, utime the 14th, stime the 15th.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// "N waited for the other side" from a program's closing line; -1 without one.
long passes_waited(const std::string& err) {
    const size_t at = err.find(" waited for the other side");
    if (at == std::string::npos) return -1;
    size_t from = err.rfind(", ", at);
    return from == std::string::npos ? -1 : std::atol(err.c_str() + from + 2);
}

Bytes hello_datagram(u32 session, const HelloBlock& block, Seat seat = Seat::Player) {
    Packet p;
    p.kind = Kind::Hello;
    p.seat = seat;
    p.version = version_field(TARV_VERSION);
    p.video_hz = 60;
    p.session = session;
    p.seq = 1;
    return with_block(encode_packet(p), block);
}

struct Run {
    bool ok = false;
    double host_cpu_s = 0, flood_cpu_s = 0, flood_s = 0;
    long host_peak_kb = 0;
    long flood_sent = 0, cookies = 0;
    long host_waited = -1, join_waited = -1;
    std::string host_log, join_log, host_rec, join_rec, host_err;
};

// The flood: from several ports, paced in bursts of a millisecond's worth,
// bounded in count as in time.
struct Flooder {
    static constexpr int kPorts = 8;
    std::vector<std::unique_ptr<UdpSocket>> sockets;
    std::vector<Bytes> first, forged, proved;
    Address host;

    bool open(int port) {
        host = Address::loopback(AF_INET, port);
        std::mt19937 random(3);
        for (int i = 0; i < kPorts; ++i) {
            auto s = std::make_unique<UdpSocket>();
            std::string error;
            if (!s->open(Address::loopback(AF_INET, 0), error)) {
                std::fprintf(stderr, "flood: %s\n", error.c_str());
                return false;
            }
            HelloBlock b;
            for (u8& c : b.commitment) c = static_cast<u8>(random());
            for (u8& c : b.nonce) c = static_cast<u8>(random());
            const u32 session = 1000 + static_cast<u32>(i);
            first.push_back(hello_datagram(session, b));
            for (u8& c : b.cookie) c = static_cast<u8>(random() | 1);
            forged.push_back(hello_datagram(session + 100, b));
            // The ones that pass the door ask to watch: a player's would be
            // refused at once while the session is under way.
            b.cookie = Cookie{};
            proved.push_back(hello_datagram(session + 200, b, Seat::Viewer));
            sockets.push_back(std::move(s));
        }
        return true;
    }

    // Each port's Hello with the cookie of a Retry to it, asked for anew:
    // a cookie holds 10 to 20 s. The number of ports that got one.
    int fetch_cookies() {
        int got = 0;
        for (size_t i = 0; i < sockets.size(); ++i) {
            UdpSocket& s = *sockets[i];
            u8 buf[kLargestDatagram];
            Address from;
            while (s.receive(buf, sizeof buf, from) >= 0) {}  // the answers to the flood so far
            HelloBlock b = *read_hello_block(proved[i]);
            b.cookie = Cookie{};
            const Bytes ask = with_block(packet_part(proved[i]), b);
            s.send(host, ask.data(), ask.size());
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (std::chrono::steady_clock::now() < until) {
                s.wait_readable(20);
                const long n = s.receive(buf, sizeof buf, from);
                if (n < 0) continue;
                const std::optional<Cookie> cookie =
                    read_retry(std::span<const u8>(buf, static_cast<size_t>(std::min<long>(n, kLargestDatagram))),
                               1200 + static_cast<u32>(i));
                if (!cookie) continue;
                b.cookie = *cookie;
                proved[i] = with_block(packet_part(ask), b);
                ++got;
                break;
            }
        }
        return got;
    }
};

Run play(const std::string& dir, int seconds, long rate, bool flood) {
    int port = 0;
    {
        UdpSocket probe;
        std::string error;
        if (probe.open(Address::loopback(AF_INET, 0), error)) port = probe.port();
    }
    const std::string passes = std::to_string(seconds * 60);
    const std::string host_script = dir + "/host.txt", join_script = dir + "/join.txt";
    // The host plays 1P VS 2P; both move their bars now and then.
    {
        std::ofstream h(host_script), j(join_script);
        h << "10 1 A\n12 1 -\n20 1 DOWN\n22 1 -\n30 1 A\n31 1 -\n";
        for (int p = 60; p < seconds * 60; p += 90) h << p << " 1 UP\n" << p + 40 << " 1 -\n";
        for (int p = 50; p < seconds * 60; p += 70) j << p << " 2 DOWN\n" << p + 30 << " 2 -\n";
    }
    const pid_t host = spawn({"--headless", "--passes", passes, "--input", host_script, "--events", dir + "/h.log",
                              "--record", dir + "/h.rec", "--delay", "2", "--host", "127.0.0.1:" + std::to_string(port)},
                             dir + "/h.err");
    usleep(300'000);
    const pid_t join = spawn({"--headless", "--passes", passes, "--input", join_script, "--events", dir + "/j.log",
                              "--record", dir + "/j.rec", "--delay", "2", "--join", "127.0.0.1:" + std::to_string(port)},
                             dir + "/j.err");
    std::atomic<bool> done{false};
    Run r;
    std::thread flooder([&] {
        if (!flood) return;
        // From the moment the session is under way (the host says so), at most 10 s on.
        for (int i = 0; i < 1000 && !done && read_file(dir + "/h.err").find("online with") == std::string::npos; ++i)
            usleep(10'000);
        Flooder f;
        if (done || !f.open(port)) return;
        r.cookies = f.fetch_cookies();
        const double cpu_before = cpu_seconds(host);
        const auto start = std::chrono::steady_clock::now();
        auto next_cookies = start + std::chrono::seconds(8);
        const long limit = rate * (seconds + 30);
        long sent = 0;
        while (!done && sent < limit) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= next_cookies) {
                f.fetch_cookies();
                next_cookies = now + std::chrono::seconds(8);
            }
            const double elapsed = std::chrono::duration<double>(now - start).count();
            const long due = std::min(limit, static_cast<long>(elapsed * static_cast<double>(rate)));
            while (sent < due) {
                const size_t port_index = static_cast<size_t>(sent / 3) % Flooder::kPorts;
                const std::vector<Bytes>& kind = sent % 3 == 0 ? f.first : sent % 3 == 1 ? f.forged : f.proved;
                const Bytes& d = kind[port_index];
                f.sockets[port_index]->send(f.host, d.data(), d.size());
                ++sent;
            }
            usleep(1000);
        }
        const double cpu_after = cpu_seconds(host);
        r.flood_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.flood_sent = sent;
        r.flood_cpu_s = cpu_before >= 0 && cpu_after >= 0 ? cpu_after - cpu_before : -1;
    });
    int status = 0;
    rusage usage{};
    const bool joined = waitpid(join, &status, 0) == join && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The flood stops as the joiner's run ends: the host's CPU read then is of the session alone.
    done = true;
    flooder.join();
    const bool hosted = wait4(host, &status, 0, &usage) == host && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.ok = joined && hosted;
    r.host_cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.host_peak_kb = usage.ru_maxrss;
    r.host_log = read_file(dir + "/h.log");
    r.join_log = read_file(dir + "/j.log");
    r.host_rec = read_file(dir + "/h.rec");
    r.join_rec = read_file(dir + "/j.rec");
    r.host_err = read_file(dir + "/h.err");
    const std::string join_err = read_file(dir + "/j.err");
    r.host_waited = passes_waited(r.host_err);
    r.join_waited = passes_waited(join_err);
    if (!r.ok) std::fprintf(stderr, "a side failed:\n%s\n%s\n", r.host_err.c_str(), join_err.c_str());
    else std::printf("  host: %s", r.host_err.c_str());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    const long rate = argc > 2 ? std::max(1L, std::atol(argv[2])) : 100'000;
    if (!crypto_ready()) {
        std::fprintf(stderr, "libsodium cannot be set up\n");
        return 1;
    }
    char dir_template[] = "/tmp/tarv-flood-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 1;
    std::printf("a session of %d s, in peace:\n", seconds);
    const Run peace = play(dir, seconds, rate, false);
    std::printf("the same session, with other ports sending the host %ld well-formed Hellos a second:\n", rate);
    const Run flood = play(dir, seconds, rate, true);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (!peace.ok || !flood.ok) return 1;
    std::printf("in peace: host CPU %.2f s for %d s of play (%.1f%% of a core), peak memory %ld KB; passes waited: "
                "host %ld, joiner %ld\n",
                peace.host_cpu_s, seconds, peace.host_cpu_s / seconds * 100, peace.host_peak_kb, peace.host_waited,
                peace.join_waited);
    std::printf("flooded:  host CPU %.2f s for %d s of play (%.1f%% of a core), peak memory %ld KB; passes waited: "
                "host %ld, joiner %ld\n",
                flood.host_cpu_s, seconds, flood.host_cpu_s / seconds * 100, flood.host_peak_kb, flood.host_waited,
                flood.join_waited);
    std::printf("the flood: %ld Hellos in %.1f s (%.0f a second), %ld of %d ports with a real cookie; the host's CPU "
                "meanwhile %.2f s (%.2f cores)\n",
                flood.flood_sent, flood.flood_s, static_cast<double>(flood.flood_sent) / std::max(flood.flood_s, 1e-9),
                flood.cookies, Flooder::kPorts, flood.flood_cpu_s, flood.flood_cpu_s / std::max(flood.flood_s, 1e-9));
    const bool same = flood.host_log == peace.host_log && flood.join_log == peace.join_log &&
                      flood.host_log == flood.join_log && flood.host_rec == peace.host_rec &&
                      flood.join_rec == peace.join_rec;
    std::printf("the game under the flood: %s\n", same ? "the same, both events logs and recordings" : "CHANGED");
    return same ? 0 : 1;
}
