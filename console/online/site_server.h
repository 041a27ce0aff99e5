// The host serves its own copy of the page, so that a friend with the link
// needs a browser and nothing else: on the game's port number, over TCP,
// read-only. The whole site is read into memory when the host starts, and
// only its files are ever answered: no path a request names reaches the
// file system, so none can lead out of it.
#pragma once

#include "online/udp_socket.h"

#include <map>
#include <memory>
#include <string>

struct MHD_Daemon;

namespace console::online {

class SiteServer {
public:
    // What a stranger can take of it at most. A connection costs a slot
    // until it is done or idle for the timeout; requests beyond an
    // address's rate are answered 429 and connections beyond it refused,
    // so that no one address can hold the others out.
    struct Limits {
        unsigned connections = 64;
        unsigned per_address = 6;     // open at once, from one address
        unsigned timeout_seconds = 10;
        unsigned rate = 20;           // requests a second, from one address (IPv6: one /64)
        unsigned burst = 60;          // at once after a quiet time
        size_t most_bytes = 64u << 20;
        size_t most_files = 512;
    };

    SiteServer();
    ~SiteServer();
    SiteServer(const SiteServer&) = delete;
    SiteServer& operator=(const SiteServer&) = delete;

    // Reads every regular file under dir; a link is followed only when what
    // it names lies inside dir too. False, with a message, when dir has no
    // index.html or is too large.
    bool load(const std::string& dir, std::string& error);
    // Serves on TCP at this address's port (every address, both families,
    // when it is ::), on a thread of its own. False, with a message.
    bool start(const Address& at, const Limits& limits, std::string& error);
    bool start(const Address& at, std::string& error) { return start(at, Limits(), error); }
    int port() const;  // the one it listens on (when `at` had port 0, the system's choice)
    unsigned connections() const;  // open now
    void stop();

    struct File {
        std::string bytes;
        const char* type = "application/octet-stream";
    };
    struct State;

private:
    std::map<std::string, File> files_;  // "/index.html", "/sub/a.js"
    std::unique_ptr<State> state_;
    MHD_Daemon* daemon_ = nullptr;
};

// The copy named by TARV_SITE_DIR, else a build folder's own (site/ beside
// the program), else the one installed with the program; empty when there
// is none.
std::string find_site();

}  // namespace console::online
