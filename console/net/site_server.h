// The host's web server itself (online/site_server.h says what it serves
// and how): the network module's, with libmicrohttpd.
#pragma once

#include "online/site_server.h"

#include <map>
#include <memory>
#include <string>

struct MHD_Daemon;

namespace console::net {

using online::Address;

class SiteServer {
public:
    using Limits = online::SiteServer::Limits;
    using File = online::SiteServer::File;

    SiteServer();
    ~SiteServer();
    SiteServer(const SiteServer&) = delete;
    SiteServer& operator=(const SiteServer&) = delete;

    bool load(const std::string& dir, std::string& error);
    bool start(const Address& at, const Limits& limits, std::string& error);
    int port() const;
    unsigned connections() const;
    void stop();

    struct State;

private:
    std::map<std::string, File> files_;  // "/index.html", "/sub/a.js"
    std::unique_ptr<State> state_;
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace console::net
