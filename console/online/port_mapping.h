// The hosting port opened on a home router, so that a player outside can
// reach the host without forwarding the port by hand: NAT-PMP (which routers
// that speak PCP answer too) through libnatpmp, else UPnP IGD through
// miniupnpc. Each router is given a short, bounded time to answer; a
// network without one costs about two seconds, then play goes on as
// without.
//
// A mapping holds for a lease of an hour, renewed by a thread of its own at
// half-time, so that one the program could not remove (killed outright)
// lapses by itself; close() removes it at the end of the run.
#pragma once

#include "online/udp_socket.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace console::online {

class PortMapping {
public:
    enum Methods : unsigned { NatPmp = 1, Upnp = 2, Both = NatPmp | Upnp };
    struct Setup {
        unsigned methods = Both;
        int wait_ms = 1000;          // for each method's first answer
        int lease_s = 3600;          // asked for; a router may give less
        std::string description = "TARV online play";
    };

    struct Result {
        bool ok = false;
        std::string method;        // "NAT-PMP" or "UPnP IGD"
        Address public_address;    // the router's outside address, and the port mapped there
        std::string reason;        // !ok: why, in one line; ok: a caution, or empty
    };

    PortMapping();
    ~PortMapping();
    PortMapping(const PortMapping&) = delete;
    PortMapping& operator=(const PortMapping&) = delete;

    // Maps this UDP port of this machine (IPv4: an IPv6 address needs no
    // mapping, and a router's firewall pinholes are not asked for).
    Result open(int port, const Setup& setup);
    Result open(int port) { return open(port, Setup{}); }
    bool is_open() const;
    // Removes the mapping, at most a second or so; safe to call again.
    void close();

    // What the router was asked, for tests: its address, and the mapping.
    struct State;

private:
    void renew_loop();

    std::unique_ptr<State> state_;
    std::thread renewer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool closing_ = false;
};

}  // namespace console::online
