// Prints what a flood from a stranger does to a real session on 127.0.0.1:
// two headless programs play the same scripted session twice, once in
// peace and once while a third address sends the host RATE packets a
// second (a mix of first Hellos, Hellos with forged cookies, the session's
// look-alikes with its number and rubbish). For each run: whether the game
// is the one of the peaceful run (both events logs and recordings), and the
// host's CPU time and peak memory (its rusage), with the datagrams sent.
//
// Usage: online_flood_figures [SECONDS [RATE]]   (default 20 s, 100000/s)
// Not a test: figures for the notes, from this machine as it is loaded.
#include "hand_peer.h"
#include "online/protocol.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace online_test;
using namespace console::online;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t spawn(const std::vector<std::string>& args, const std::string& err) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(err.c_str(), "w", stderr);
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

struct Run {
    bool ok = false;
    double host_cpu_s = 0;
    long host_peak_kb = 0;
    long flood_sent = 0;
    std::string host_log, join_log, host_rec, join_rec;
};

Run play(const std::string& dir, int seconds, long rate, bool flood) {
    const int port = [] {
        Udp probe;
        return probe.port();
    }();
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
    long sent = 0;
    std::thread flooder([&] {
        if (!flood) return;
        Udp stranger;
        std::mt19937 random(3);
        std::vector<Bytes> kinds;
        HelloBlock b;
        b.key = KeyPair::generate().public_key();
        kinds.push_back(hello_datagram(1234, b));
        for (u8& c : b.cookie) c = static_cast<u8>(random() | 1);
        kinds.push_back(hello_datagram(5678, b));
        Bytes sealed(kPacketSize + kSealOverhead);
        for (u8& x : sealed) x = static_cast<u8>(random());
        kinds.push_back(sealed);
        kinds.push_back(Bytes(37, 0xAB));
        const auto start = std::chrono::steady_clock::now();
        const long limit = rate * (seconds + 30);  // bounded in count as in time
        while (!done && sent < limit) {
            // Paced in bursts of a millisecond's worth.
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const long due = static_cast<long>(elapsed * static_cast<double>(rate));
            while (sent < due && sent < limit) {
                Bytes& d = kinds[static_cast<size_t>(sent) % kinds.size()];
                if (d.size() == sealed.size()) d[12] = static_cast<u8>(sent);
                stranger.send_to(port, d);
                ++sent;
            }
            usleep(1000);
        }
    });
    int status = 0;
    rusage usage{};
    const bool joined = waitpid(join, &status, 0) == join && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const bool hosted = wait4(host, &status, 0, &usage) == host && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    done = true;
    flooder.join();
    Run r;
    r.ok = joined && hosted;
    r.host_cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.host_peak_kb = usage.ru_maxrss;
    r.flood_sent = sent;
    r.host_log = read_file(dir + "/h.log");
    r.join_log = read_file(dir + "/j.log");
    r.host_rec = read_file(dir + "/h.rec");
    r.join_rec = read_file(dir + "/j.rec");
    if (!r.ok) std::fprintf(stderr, "a side failed:\n%s\n%s\n", read_file(dir + "/h.err").c_str(),
                            read_file(dir + "/j.err").c_str());
    else std::printf("  host: %s", read_file(dir + "/h.err").c_str());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    const long rate = argc > 2 ? std::max(1L, std::atol(argv[2])) : 100'000;
    char dir_template[] = "/tmp/tarv-flood-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 1;
    std::printf("a session of %d s, in peace:\n", seconds);
    const Run peace = play(dir, seconds, rate, false);
    std::printf("the same session, with a stranger sending the host %ld packets a second:\n", rate);
    const Run flood = play(dir, seconds, rate, true);
    if (!peace.ok || !flood.ok) return 1;
    std::printf("in peace: host CPU %.2f s for %d s of play (%.1f%% of a core), peak memory %ld KB\n",
                peace.host_cpu_s, seconds, peace.host_cpu_s / seconds * 100, peace.host_peak_kb);
    std::printf("flooded:  host CPU %.2f s for %d s of play (%.1f%% of a core), peak memory %ld KB; "
                "%ld packets sent (%.0f a second)\n",
                flood.host_cpu_s, seconds, flood.host_cpu_s / seconds * 100, flood.host_peak_kb, flood.flood_sent,
                static_cast<double>(flood.flood_sent) / seconds);
    const bool same = flood.host_log == peace.host_log && flood.join_log == peace.join_log &&
                      flood.host_log == flood.join_log && flood.host_rec == peace.host_rec &&
                      flood.join_rec == peace.join_rec;
    std::printf("the game under the flood: %s\n", same ? "the same, both events logs and recordings" : "CHANGED");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return same ? 0 : 1;
}
