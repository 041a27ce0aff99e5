// Joining by the host's link, as a friend who was sent it does: the link's
// addresses tried in turn past one where no host is, the host's key pinned
// (a host with another key is refused by name), and the match then played
// as by an address.
#include "closing_line.h"
#include "relay.h"
#include "tarv_run.h"
#include "two_sides.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <string>

namespace {

using tarv_test::RunResult;
using tarv_test::Running;
using tarv_test::TempDir;
using namespace online_test;

// The host's link, read from its standard error (a file) as it runs,
// without moving the file's offset that the end reads from.
std::string link_of(const Running& host) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::string mark = "tarv: link: ";
    while (std::chrono::steady_clock::now() < end) {
        std::string read(65536, '\0');
        const ssize_t n = pread(host.err, read.data(), read.size(), 0);
        read.resize(n > 0 ? static_cast<size_t>(n) : 0);
        const size_t at = read.find(mark);
        const size_t end_of_line = at == std::string::npos ? at : read.find('\n', at);
        if (end_of_line != std::string::npos) return read.substr(at + mark.size(), end_of_line - at - mark.size());
        usleep(50 * 1000);
    }
    return "";
}

// The link with one field's value replaced.
std::string with_field(const std::string& link, const std::string& key, const std::string& value) {
    size_t at = link.find("#" + key + "=");
    if (at == std::string::npos) at = link.find("&" + key + "=");
    if (at == std::string::npos) return link;
    const size_t from = at + key.size() + 2, to = std::min(link.find('&', from), link.size());
    return link.substr(0, from) + value + link.substr(to);
}

TEST(JoinLink, TriesTheLinksAddressesAndTakesOnlyTheHostWithItsKey) {
    TempDir dir;
    write_scripts(dir);
    const int port = free_udp_port(), dead = free_udp_port();
    Running host = tarv_test::start_tarv(with(headless(dir, "host"), {"--host", "[::1]:" + std::to_string(port)}));
    const std::string link = link_of(host);
    ASSERT_FALSE(link.empty()) << "the host printed no link";
    const std::string there = "[::1]:" + std::to_string(port);
    EXPECT_NE(link.find("&a=" + there), std::string::npos) << link;

    // The link's key is not this host's: refused, by name, within the
    // handshake's time; the host waits on.
    const std::string forged = with_field(link, "k", std::string(43, 'A'));
    const RunResult wrong = tarv_test::run_tarv({"--headless", "--passes", "60", "--join", forged});
    EXPECT_EQ(wrong.status, 1) << wrong.err;
    EXPECT_NE(wrong.err.find("answered with another key than the link's: it is not the host that made the link"),
              std::string::npos)
        << wrong.err;

    // A first address where nothing answers, then the host's: the joiner
    // goes on to the second, says so, and the match is played as ever.
    const std::string two = with_field(link, "a", "127.0.0.1:" + std::to_string(dead) + "," + there);
    Running join = tarv_test::start_tarv(with(headless(dir, "join"), {"--join", two}));
    RunResult j = tarv_test::wait_tarv(join);
    // A joiner that failed leaves a host that waits for ever.
    if (j.status != 0) kill(host.pid, SIGKILL);
    RunResult h = tarv_test::wait_tarv(host);
    EXPECT_EQ(h.status, 0) << h.err;
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_NE(j.err.find("no answer from a host at 127.0.0.1:" + std::to_string(dead)), std::string::npos) << j.err;
    EXPECT_NE(j.err.find("the link's address 2 of 2: " + there), std::string::npos) << j.err;
    expect_same_game(dir, delay_in(j.err));
}

TEST(JoinLink, ALinkCutShortIsRefusedAtOnceByName) {
    // As the command line's other mistakes: status 2 and one line, before
    // any packet is sent.
    const std::string good_start = "http://127.0.0.1:47474/#v=1&k=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
    for (const char* option : {"--join", "--watch"}) {
        const RunResult r = tarv_test::run_tarv({"--headless", option, good_start + "&f=AAEC"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, std::string("tarv: ") + option + ": the link's certificate fingerprint (f) is not 32 bytes of base64url\n")
            << r.err;
    }
}

}  // namespace
