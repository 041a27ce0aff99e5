// One online session over IPv6 on ::1, as a player starts it: the host on
// [::1]:PORT, the joiner at [::1]:PORT. Both play it to the end, and each
// names the other by its IPv6 address.
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

// A UDP port on ::1 that was free a moment ago; 0 where there is no ::1.
int free_ipv6_port() {
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof sa;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin6_port);
    close(fd);
    return port;
}

TEST(OnlineIpv6, ASessionOnTheIpv6Loopback) {
    const int port = free_ipv6_port();
    if (port == 0) GTEST_SKIP() << "this machine has no ::1 to test IPv6 on";
    const std::string where = "[::1]:" + std::to_string(port);
    tarv_test::Running host = tarv_test::start_tarv({"--headless", "--passes", "120", "--host", where});
    tarv_test::RunResult join = tarv_test::run_tarv({"--headless", "--passes", "120", "--join", where});
    tarv_test::RunResult h = tarv_test::wait_tarv(host);
    ASSERT_EQ(h.status, 0) << h.err;
    ASSERT_EQ(join.status, 0) << join.err;
    EXPECT_NE(join.err.find("tarv: joining the host at " + where + "\n"), std::string::npos) << join.err;
    EXPECT_NE(join.err.find("tarv: online with " + where + ","), std::string::npos) << join.err;
    EXPECT_NE(h.err.find("tarv: online with [::1]:"), std::string::npos) << h.err;
}

TEST(OnlineIpv6, AHostNotFoundIsOneLine) {
    tarv_test::RunResult r = tarv_test::run_tarv({"--headless", "--join", "[no.such.host.invalid]:5000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("tarv: --join: cannot find the address of 'no.such.host.invalid' (", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
