// The page the host serves, fetched as a browser and a stranger would over
// 127.0.0.1 and ::1, with raw requests (so that a path reaches the server as
// a stranger writes it, not as a client library would clean it up): the
// site's files with their types, and nothing else; a flood of connections
// and a client that never finishes its request hold no one else out.
#include "online/site_server.h"

#include "tarv_run.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace console::online {
namespace {

namespace fs = std::filesystem;
using tarv_test::TempDir;
using tarv_test::write_text;
using Clock = std::chrono::steady_clock;

// A connected TCP socket to the server, or -1.
int dial(int family, int port) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const Address to = Address::loopback(family, port);
    if (connect(fd, to.system(), to.system_length()) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// All the server sends until it closes, within the time given.
std::string read_all(int fd, int ms) {
    std::string out;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) break;
        char buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

struct Reply {
    int status = 0;
    std::string head, body;
    std::string header(const std::string& name) const {
        const size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return "";
        const size_t from = at + name.size() + 4;
        return head.substr(from, head.find("\r\n", from) - from);
    }
};

Reply ask(int family, int port, const std::string& request, int ms = 5000) {
    Reply r;
    const int fd = dial(family, port);
    if (fd < 0) return r;
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const std::string all = read_all(fd, ms);
    close(fd);
    const size_t end = all.find("\r\n\r\n");
    if (all.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return r;
    r.status = std::stoi(all.substr(9, 3));
    r.head = all.substr(0, end + 2);
    r.body = all.substr(end + 4);
    return r;
}

Reply get(int family, int port, const std::string& path, const std::string& method = "GET") {
    return ask(family, port, method + " " + path + " HTTP/1.1\r\nHost: tarv\r\nConnection: close\r\n\r\n");
}

// A site with a file of each kind, in a folder beside a secret that links
// inside it point at.
class Site : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path() / "site";
        fs::create_directories(root / "icons");
        fs::create_directories(root / "empty");
        write_text((root / "index.html").string(), "<!doctype html><title>TARV</title>");
        wasm = std::string("\0asm\1\0\0\0", 8) + std::string(70000, '\x7f');
        write_text((root / "tarv.wasm").string(), wasm);
        write_text((root / "tarv.js").string(), "var Module;");
        write_text((root / "icons" / "icon-192.png").string(), "\x89PNG\r\n\x1a\n");
        write_text((root / "manifest.webmanifest").string(), "{}");
        write_text((dir.path() / "secret.txt").string(), "the host's secret");
        fs::create_symlink(dir.path() / "secret.txt", root / "out.txt");
        fs::create_symlink(dir.path(), root / "up");
        fs::create_symlink(root / "tarv.js", root / "again.js");
        std::string error;
        ASSERT_TRUE(server.load(root.string(), error)) << error;
    }
    void serve(int family, const SiteServer::Limits& limits = SiteServer::Limits()) {
        std::string error;
        ASSERT_TRUE(server.start(Address::any(family, 0), limits, error)) << error;
        port = server.port();
        ASSERT_GT(port, 0);
    }

    TempDir dir;
    fs::path root;
    std::string wasm;
    SiteServer server;
    int port = 0;
};

TEST_F(Site, ServesItsFilesWithTheirTypesOverBothFamilies) {
    serve(AF_INET6);  // every address of both families
    struct File {
        std::string path, type, body;
    };
    const std::vector<File> files = {
        {"/", "text/html; charset=utf-8", "<!doctype html><title>TARV</title>"},
        {"/index.html", "text/html; charset=utf-8", "<!doctype html><title>TARV</title>"},
        {"/tarv.wasm", "application/wasm", wasm},
        {"/tarv.js", "text/javascript; charset=utf-8", "var Module;"},
        {"/icons/icon-192.png", "image/png", "\x89PNG\r\n\x1a\n"},
        {"/manifest.webmanifest", "application/manifest+json", "{}"},
        {"/again.js", "text/javascript; charset=utf-8", "var Module;"},  // a link that stays inside
        {"/tarv%2ejs", "text/javascript; charset=utf-8", "var Module;"},   // an escape is read as its letter
    };
    for (const int family : {AF_INET, AF_INET6}) {
        for (const File& f : files) {
            const Reply r = get(family, port, f.path);
            EXPECT_EQ(r.status, 200) << f.path << " over " << family;
            EXPECT_EQ(r.header("Content-Type"), f.type) << f.path;
            EXPECT_EQ(r.body, f.body) << f.path;
            EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << f.path;
        }
        const Reply head = get(family, port, "/tarv.wasm", "HEAD");
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.header("Content-Length"), std::to_string(wasm.size()));
        EXPECT_EQ(head.body, "");
    }
}

TEST_F(Site, AnswersNothingOutsideItsOwnFiles) {
    serve(AF_INET);
    struct Refused {
        std::string request;
        int status;
    };
    const auto line = [](const std::string& method, const std::string& path) {
        return method + " " + path + " HTTP/1.1\r\nHost: tarv\r\nConnection: close\r\n\r\n";
    };
    const std::vector<Refused> refused = {
        {line("GET", "/../secret.txt"), 404},
        {line("GET", "/icons/../../secret.txt"), 404},
        {line("GET", "/%2e%2e/secret.txt"), 404},
        {line("GET", "/%2E%2E%2Fsecret.txt"), 404},
        {line("GET", "/..%2fsecret.txt"), 404},
        {line("GET", (dir.path() / "secret.txt").string()), 404},  // an absolute path of this machine
        {line("GET", "//" + (dir.path() / "secret.txt").string()), 404},
        {line("GET", "/out.txt"), 404},        // a link out of the site
        {line("GET", "/up/secret.txt"), 404},  // a folder link out of it
        {line("GET", "/icons/"), 404},         // no listing of a folder
        {line("GET", "/icons"), 404},
        {line("GET", "/empty/"), 404},
        {line("GET", "/index.html%00.png"), 404},
        {line("GET", "http://tarv/../secret.txt"), 404},
        {line("POST", "/index.html"), 405},
        {line("PUT", "/index.html"), 405},
        {line("DELETE", "/index.html"), 405},
        {line("OPTIONS", "*"), 405},
    };
    for (const Refused& c : refused) {
        const Reply r = ask(AF_INET, port, c.request);
        EXPECT_EQ(r.status, c.status) << c.request;
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << c.request;
    }
    // Garbage gets no file either, and the server answers on after it.
    const Reply garbage = ask(AF_INET, port, std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11), 1500);
    EXPECT_NE(garbage.status, 200);
    EXPECT_EQ(get(AF_INET, port, "/").status, 200);
}

TEST_F(Site, AFloodFromOneAddressHoldsNoOtherOut) {
    SiteServer::Limits limits;
    limits.timeout_seconds = 1;
    serve(AF_INET6, limits);
    // 200 connections from 127.0.0.1 that say nothing (dialled without
    // waiting, as a flood is): the server keeps no more than an address's
    // share of them.
    std::vector<int> flood;
    for (int i = 0; i < 200; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        const Address to = Address::loopback(AF_INET, port);
        (void)!connect(fd, to.system(), to.system_length());
        flood.push_back(fd);
    }
    usleep(200 * 1000);
    EXPECT_LE(server.connections(), limits.per_address);
    // Another address (::1) is served meanwhile, at once.
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(get(AF_INET6, port, "/tarv.js").body, "var Module;");
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(900));
    // Within the timeout and a little more, the server has let every one go.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(4);
    while (server.connections() > 0 && Clock::now() < end) usleep(50 * 1000);
    EXPECT_EQ(server.connections(), 0u) << "silent connections kept past their time";
    for (const int fd : flood) close(fd);
    // And the flooding address is served again once its rate allows.
    const Clock::time_point again = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (status != 200 && Clock::now() < again) {
        status = get(AF_INET, port, "/").status;
        if (status != 200) usleep(200 * 1000);
    }
    EXPECT_EQ(status, 200);
}

TEST_F(Site, AClientThatNeverFinishesIsDroppedInTime) {
    SiteServer::Limits limits;
    limits.timeout_seconds = 1;
    serve(AF_INET, limits);
    const int fd = dial(AF_INET, port);
    ASSERT_GE(fd, 0);
    (void)!send(fd, "GET /tarv.wasm HTTP/1.1\r\nHost: ta", 33, MSG_NOSIGNAL);
    const Clock::time_point began = Clock::now();
    EXPECT_EQ(read_all(fd, 4000).find("200 OK"), std::string::npos);
    EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(3500)) << "the slow client was kept";
    close(fd);
    EXPECT_EQ(get(AF_INET, port, "/tarv.js").status, 200);
}

TEST_F(Site, ManyRequestsFromOneAddressAreTurnedAwayAtItsRate) {
    SiteServer::Limits limits;
    limits.rate = 5;
    limits.burst = 10;
    serve(AF_INET, limits);
    int served = 0, turned = 0;
    for (int i = 0; i < 40; ++i) {
        const int s = get(AF_INET, port, "/tarv.js").status;
        served += s == 200;
        turned += s == 429 || s == 0;  // 0: refused at the door
    }
    EXPECT_EQ(served + turned, 40);
    EXPECT_LE(served, 20) << "a burst of 10 and 5 a second, over the fraction of a second this takes";
    EXPECT_GE(served, 4);
}

TEST(SiteLoad, SaysWhatIsWrongWithASite) {
    TempDir dir;
    SiteServer server;
    std::string error;
    EXPECT_FALSE(server.load(dir.file("none"), error));
    EXPECT_NE(error.find("is no folder"), std::string::npos) << error;
    fs::create_directories(dir.path() / "bare");
    write_text(dir.file("bare/tarv.js"), "x");
    EXPECT_FALSE(server.load(dir.file("bare"), error));
    EXPECT_NE(error.find("has no index.html"), std::string::npos) << error;
}

}  // namespace
}  // namespace console::online
