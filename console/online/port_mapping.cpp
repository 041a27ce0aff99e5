/*
 * Asks the router to forward one UDP port to this machine, by NAT-PMP first and by UPnP if that
 * gives nothing, and keeps the grant alive until it is closed. open() builds a fresh State for
 * each method it tries; the try functions fill it, and only a State with a granted mapping is kept
 * in state_. A renewer thread then works on that same State at half the lease. close() must stop
 * and join the thread before it removes the mapping and frees the State, so that both never use
 * the library handles at once.
 */
#include "online/port_mapping.h"

#include "online/udp_socket.h"
#include "script/escape.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <natpmp.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace console::online {

namespace {

using Clock = std::chrono::steady_clock;

// UPnP's answers to AddPortMapping that another try can get past.
constexpr int kConflictInMappingEntry = 718;
constexpr int kOnlyPermanentLeasesSupported = 725;

// An outside address that is itself private: there is another NAT beyond
// this router (a provider's, or a second router), which no mapping here opens.
bool is_private(const in_addr& a) {
    const u32 v = ntohl(a.s_addr);
    return (v >> 24) == 10 || (v >> 20) == (172u << 4 | 1) || (v >> 16) == (192u << 8 | 168) ||
           (v >> 22) == (100u << 2 | 1) /* 100.64/10, shared by providers */;
}

// The port comes in host order and is swapped here; callers must not swap it first.
Address address_of(const in_addr& a, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = a;
    sa.sin_port = htons(static_cast<u16>(port));
    Address out;
    Address::from_system(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, out);
    return out;
}

// Empty for a public address. A private one is only a caution: this router did grant the mapping,
// so the result stays ok.
std::string caution_for(const in_addr& a) {
    if (!is_private(a)) return {};
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a, text, sizeof text);
    return std::string("the router's own outside address ") + text +
           " is private: another router beyond it may still keep the other player out";
}

constexpr const char* kSsdpAddress = "239.255.255.250";

// connect() on a UDP socket sends nothing. It only makes the system choose a route, and fails when
// there is none, so this costs no wait.
bool has_route_to(const char* ipv4) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(1900);
    inet_pton(AF_INET, ipv4, &sa.sin_addr);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool routed = connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    close_socket(fd);
    return routed;
}

}  // namespace

// What is needed to renew or remove a mapping after it was granted. The destructor frees the
// library's handles only; the mapping stays on the router unless remove() ran before.
struct PortMapping::State {
    enum class How { NatPmp, Upnp } how = How::NatPmp;
    int internal_port = 0;
    int external_port = 0;
    int lease_s = 0;  // granted; 0: for as long as the router keeps it
    std::string description;

    natpmp_t natpmp{};
    bool natpmp_open = false;

    UPNPUrls urls{};
    IGDdatas data{};
    // Set whenever the library filled urls, even for a gateway that is then turned down, so that
    // its strings are freed on those paths too.
    bool urls_set = false;
    // This machine's own address as the gateway search found it; the router is told to forward
    // there.
    char lan_address[64] = {};

    ~State() {
        if (natpmp_open) closenatpmp(&natpmp);
        if (urls_set) FreeUPNPUrls(&urls);
    }

    // One NAT-PMP request answered, within wait_ms; the library sends it
    // again now and then meanwhile.
    int natpmp_answer(natpmpresp_t& response, int wait_ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(wait_ms);
        for (;;) {
            const int rc = readnatpmpresponseorretry(&natpmp, &response);
            if (rc != NATPMP_TRYAGAIN) return rc;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return NATPMP_TRYAGAIN;
            timeval tv{};
            getnatpmprequesttimeout(&natpmp, &tv);
            const long retry_ms = tv.tv_sec * 1000 + tv.tv_usec / 1000;
            pollfd p{natpmp.s, POLLIN, 0};
            // Sleeps until an answer, the library's next resend or the deadline, whichever is
            // first: with 400 ms left and a resend due in 250, it waits 250. The floor of 1
            // matters, because poll() takes 0 as no wait and a negative time as forever.
            poll(&p, 1, static_cast<int>(std::max<long>(1, std::min<long>(left, retry_ms))));
        }
    }

    // public_port is only a wish: the port and the lifetime really granted are in the response.
    // Returns 0 once the router has agreed.
    int natpmp_map(int public_port, int lease, natpmpresp_t& response, int wait_ms) {
        const int rc = sendnewportmappingrequest(&natpmp, NATPMP_PROTOCOL_UDP, static_cast<uint16_t>(internal_port),
                                                 static_cast<uint16_t>(public_port), static_cast<uint32_t>(lease));
        if (rc < 0) return rc;
        return natpmp_answer(response, wait_ms);
    }

    // Asks for external_port as it stands, so try_upnp() sets that field before each try. Returns
    // 0 or an error code.
    int upnp_map(int lease) {
        const std::string ext = std::to_string(external_port), in = std::to_string(internal_port);
        const std::string lease_text = std::to_string(lease);
        return UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, ext.c_str(), in.c_str(), lan_address,
                                   description.c_str(), "UDP", nullptr, lease_text.c_str());
    }

    // Renews the mapping as it was granted; the router may move nothing.
    void renew(int wait_ms) {
        if (how == How::NatPmp) {
            natpmpresp_t response{};
            // Asks for the outside port already held. A changed lifetime is taken over, so the
            // next half-time follows it; after a failure the old one stays and renew_loop() tries
            // again later.
            if (natpmp_map(external_port, lease_s, response, wait_ms) == 0)
                lease_s = static_cast<int>(response.pnu.newportmapping.lifetime);
        } else {
            upnp_map(lease_s);
        }
    }

    void remove(int wait_ms) {
        if (how == How::NatPmp) {
            // A lifetime of 0 asks the router to drop the mapping.
            natpmpresp_t response{};
            sendnewportmappingrequest(&natpmp, NATPMP_PROTOCOL_UDP, static_cast<uint16_t>(internal_port), 0, 0);
            natpmp_answer(response, wait_ms);
        } else {
            // UPnP knows a mapping by its outside port and protocol, so this must be the port
            // granted, not the internal one.
            const std::string ext = std::to_string(external_port);
            UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype, ext.c_str(), "UDP", nullptr);
        }
    }
};

namespace {

using State = PortMapping::State;

// Fills result only on success and why only on failure. The two requests are each given wait_ms.
bool try_natpmp(State& s, const PortMapping::Setup& setup, PortMapping::Result& result, std::string& why) {
    // The two zeros let the library find the default gateway by itself.
    if (initnatpmp(&s.natpmp, 0, 0) < 0) {
        why = "no router to ask for NAT-PMP";
        return false;
    }
    s.natpmp_open = true;
    natpmpresp_t response{};
    int rc = sendpublicaddressrequest(&s.natpmp);
    if (rc >= 0) rc = s.natpmp_answer(response, setup.wait_ms);
    if (rc != 0) {
        why = rc == NATPMP_TRYAGAIN ? "no NAT-PMP answer from the router" : "the router does not take NAT-PMP";
        return false;
    }
    // Copied out now, because the mapping's answer reuses the same response and would overwrite
    // it.
    const in_addr outside = response.pnu.publicaddress.addr;
    rc = s.natpmp_map(s.internal_port, setup.lease_s, response, setup.wait_ms);
    // The type is checked as well, since the fields read below mean something only in the answer
    // to a UDP mapping.
    if (rc != 0 || response.type != NATPMP_RESPTYPE_UDPPORTMAPPING) {
        why = "the router refused the NAT-PMP mapping (" + std::to_string(rc) + ")";
        return false;
    }
    s.how = State::How::NatPmp;
    // The router may have chosen another outside port or a shorter lease than was asked, so both
    // are taken from its answer.
    s.external_port = response.pnu.newportmapping.mappedpublicport;
    s.lease_s = static_cast<int>(response.pnu.newportmapping.lifetime);
    result.ok = true;
    result.method = "NAT-PMP";
    result.public_address = address_of(outside, s.external_port);
    result.reason = caution_for(outside);
    return true;
}

bool try_upnp(State& s, const PortMapping::Setup& setup, PortMapping::Result& result, std::string& why) {
    // Without a way to the discovery's multicast address there is no
    // network to look on (and the library would say so on standard error).
    if (!has_route_to(kSsdpAddress)) {
        why = "no network to look for a UPnP router on";
        return false;
    }
    // One search, for the gateway alone: the library's default tries four
    // kinds of device one after the other, each for the whole wait.
    int error = 0;
    UPNPDev* devices = upnpDiscoverDevice("urn:schemas-upnp-org:device:InternetGatewayDevice:1", setup.wait_ms,
                                          nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    if (!devices) {
        why = "no UPnP router answered";
        return false;
    }
    const int found = UPNP_GetValidIGD(devices, &s.urls, &s.data, s.lan_address, sizeof s.lan_address);
    freeUPNPDevlist(devices);
    // Any answer but 0 has filled urls, so they are marked for freeing before the next test can
    // return. Only 1, a connected gateway, goes on.
    if (found != 0) s.urls_set = true;
    if (found != 1) {
        why = found == 2 ? "the UPnP router says it is not connected" : "no UPnP Internet gateway answered";
        return false;
    }
    char outside_text[64] = {};
    in_addr outside{};
    // The address arrives as text from the router, so it must parse as IPv4 before it is used, and
    // is escaped before it goes into a message.
    if (UPNP_GetExternalIPAddress(s.urls.controlURL, s.data.first.servicetype, outside_text) != 0 ||
        inet_pton(AF_INET, outside_text, &outside) != 1) {
        why = "the UPnP router gave no outside address ('" + script::escaped(outside_text) + "')";
        return false;
    }
    s.how = State::How::Upnp;
    s.external_port = s.internal_port;
    s.lease_s = setup.lease_s;
    int rc = s.upnp_map(s.lease_s);
    // With lease 0 the mapping does not expire. open() then starts no renewer, and close() is what
    // takes it away.
    if (rc == kOnlyPermanentLeasesSupported) {
        s.lease_s = 0;
        rc = s.upnp_map(0);
    }
    // The port is taken outside by another machine: a few others.
    for (int i = 1; rc == kConflictInMappingEntry && i <= 4; ++i) {
        // Steps by 7919 and wraps within 1024 to 65535. Port 40000 gives 47919, 55838, 63757 and
        // then 7164. Another error than the conflict ends the loop early.
        s.external_port = 1024 + (s.internal_port - 1024 + 7919 * i) % (65536 - 1024);
        rc = s.upnp_map(s.lease_s);
    }
    if (rc != 0) {
        why = std::string("the UPnP router refused the mapping (") + strupnperror(rc) + ")";
        return false;
    }
    result.ok = true;
    result.method = "UPnP IGD";
    result.public_address = address_of(outside, s.external_port);
    result.reason = caution_for(outside);
    return true;
}

}  // namespace

PortMapping::PortMapping() = default;
// The thread must be joined before the members it uses go; destroying a joinable std::thread would
// also end the program.
PortMapping::~PortMapping() { close(); }

// state_ is set and reset without the lock, so call this from the thread that calls open() and
// close().
bool PortMapping::is_open() const { return state_ != nullptr; }

PortMapping::Result PortMapping::open(int port, const Setup& setup) {
    // Ends any earlier renewer too: assigning to a std::thread that is still joinable would end
    // the program.
    close();
    Result result;
    std::string why_natpmp, why_upnp;
    if (setup.methods & NatPmp) {
        auto s = std::make_unique<State>();
        s->internal_port = port;
        s->description = setup.description;
        if (try_natpmp(*s, setup, result, why_natpmp)) state_ = std::move(s);
    }
    if (!state_ && (setup.methods & Upnp)) {
        auto s = std::make_unique<State>();
        s->internal_port = port;
        s->description = setup.description;
        if (try_upnp(*s, setup, result, why_upnp)) state_ = std::move(s);
    }
    if (!state_) {
        result = Result{};
        // Gives the reason of each method tried, joined by "; " when both failed. It is empty if
        // setup.methods named neither.
        result.reason = why_natpmp.empty() ? why_upnp : why_upnp.empty() ? why_natpmp : why_natpmp + "; " + why_upnp;
        return result;
    }
    // close() has just left this true, and the new thread would stop at once. No renewer runs
    // here, so no lock is needed.
    closing_ = false;
    if (state_->lease_s > 0) renewer_ = std::thread([this] { renew_loop(); });
    return result;
}

// Holds the lock except while it waits, so a close() that comes during a renewal waits for that to
// finish.
void PortMapping::renew_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!closing_) {
        // Worked out anew each time, as a renewal may change the lease: 3600 gives 1800 s. The
        // floor of 30 s keeps a tiny lease from flooding the router with requests.
        const int half = std::max(state_->lease_s / 2, 30);
        if (wake_.wait_for(lock, std::chrono::seconds(half), [this] { return closing_; })) break;
        state_->renew(1000);
    }
}

void PortMapping::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so that the renewer cannot miss it between testing the flag and
        // going to sleep.
        closing_ = true;
    }
    wake_.notify_all();
    // Joined before the removal, or a late renewal could put the mapping back.
    if (renewer_.joinable()) renewer_.join();
    if (!state_) return;
    state_->remove(500);
    state_.reset();
}

}  // namespace console::online
