// Windows: no page is served. Only a browser needs it, and the Windows
// build has no browsers' host (webrtc/host_windows.cpp), so a host there
// never gets as far as serving one; were it asked, it says so.
#include "online/site_server.h"

namespace console::online {

struct SiteServer::State {};

SiteServer::SiteServer() = default;
SiteServer::~SiteServer() = default;

bool SiteServer::load(const std::string&, std::string& error) {
    error = "the Windows build serves no page: it has no browsers' host";
    return false;
}

bool SiteServer::start(const Address&, const Limits&, std::string& error) {
    error = "the Windows build serves no page: it has no browsers' host";
    return false;
}

int SiteServer::port() const { return 0; }
unsigned SiteServer::connections() const { return 0; }
void SiteServer::stop() {}

std::string find_site() { return ""; }

}  // namespace console::online
