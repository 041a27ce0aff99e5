// The page's build in place of udp_socket.cpp, port_mapping.cpp,
// host_addresses.cpp, site_server.cpp and browser_transport.cpp: a page joins or watches
// through its data channel (web/channel.h) and never hosts, so it has no
// socket of its own, no addresses to give, no router to ask and no
// browsers to take. The session's code is the same; only these parts of a
// host, which need the system's sockets, threads and libraries a page
// lacks, answer that they are not to be had.
#include "online/browser_transport.h"
#include "online/host_addresses.h"
#include "online/port_mapping.h"
#include "online/site_server.h"
#include "online/udp_socket.h"

namespace console::online {

namespace {

constexpr const char* kNoSocket = "a page has no UDP socket: it reaches a host through its link";

}  // namespace

bool resolve(const std::string&, int, std::vector<Address>& out, std::string& error) {
    out.clear();
    error = kNoSocket;
    return false;
}

UdpSocket::~UdpSocket() = default;

bool UdpSocket::open(const Address&, std::string& error) {
    error = kNoSocket;
    return false;
}
int UdpSocket::port() const { return 0; }
bool UdpSocket::on_every_address() const { return fd_ >= 0; }  // never opened
bool UdpSocket::send(const Address&, const u8*, size_t) { return false; }
long UdpSocket::receive(u8*, size_t, Address&) { return -1; }
bool UdpSocket::wait_readable(int) { return false; }

bool open_for_hosting(UdpSocket&, const std::string&, int, std::string& error) {
    error = kNoSocket;
    return false;
}
bool open_for_joining(UdpSocket&, const std::string&, int, Address&, std::string& error) {
    error = kNoSocket;
    return false;
}

std::vector<Address> host_addresses(const std::string&, int, const Address&) { return {}; }

struct SiteServer::State {};
SiteServer::SiteServer() = default;
SiteServer::~SiteServer() = default;
bool SiteServer::load(const std::string&, std::string& error) {
    error = "a page serves no page";
    return false;
}
bool SiteServer::start(const Address&, const Limits&, std::string& error) {
    error = "a page serves no page";
    return false;
}
int SiteServer::port() const { return 0; }
unsigned SiteServer::connections() const { return 0; }
void SiteServer::stop() {}
std::string find_site() { return {}; }

struct PortMapping::State {};
PortMapping::PortMapping() = default;
PortMapping::~PortMapping() = default;
PortMapping::Result PortMapping::open(int, const Setup&) { return {false, "", {}, "a page maps no port"}; }
bool PortMapping::is_open() const { return false; }
void PortMapping::close() {}

std::unique_ptr<Transport> open_browsers(Transport&, BrowserTransport::Log, webrtc::LinkInfo&, std::string& error) {
    error = "a page takes no browsers";
    return nullptr;
}

}  // namespace console::online
