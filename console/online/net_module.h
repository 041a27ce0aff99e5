// What the network module (tarv-net.so) gives the program that loads it:
// the host's web server, the ICE transport and meeting by a code, whose
// libraries (libmicrohttpd and GnuTLS; libnice with GLib, GIO and the rest;
// libmosquitto) a run loads only when it serves its page or meets by a
// code. SiteServer, IceTransport, CodeHost and join_by_code call through
// these; the module fills them with its own (net/). The calls pass C++
// types, so a module is taken only of this very version.
#pragma once

#include "online/rendezvous.h"
#include "online/site_server.h"

#include <string>

namespace console::online {

struct NetCalls {
    void* (*site_new)();
    void (*site_delete)(void* site);
    bool (*site_load)(void* site, const std::string& dir, std::string& error);
    bool (*site_start)(void* site, const Address& at, const SiteServer::Limits& limits, std::string& error);
    int (*site_port)(const void* site);
    unsigned (*site_connections)(const void* site);
    void (*site_stop)(void* site);

    // Null, all of the rest, in a module built without libnice or
    // libmosquitto. ice_new gives null, with the reason, where the
    // transport would throw: an exception does not cross into the
    // program, whose C++ library is its own copy.
    Transport* (*ice_new)(bool controlling, const IceServers& servers, Transport* others, std::string& error);
    void (*ice_delete)(Transport* ice);
    void (*ice_on_events)(Transport* ice, IceTransport::Gathered gathered, IceTransport::Connected connected,
                          IceTransport::Failed failed);
    unsigned (*ice_add_stream)(Transport* ice);
    bool (*ice_set_remote)(Transport* ice, unsigned stream, const std::string& description, std::string& error);
    void (*ice_remove_stream)(Transport* ice, unsigned stream);
    void* (*host_start)(const RendezvousPlace& place, const std::string& code, Transport& socket, std::string& error);
    void (*host_delete)(void* host);
    Transport& (*host_transport)(void* host);
    // As join_by_code; the transport, the module's, is ice_delete's to end.
    int (*join)(const RendezvousPlace& place, const std::string& code, int (*stop)(), Transport*& transport,
                Address& peer, IcePath& path, std::string& error);
    void (*turn_credentials)(const std::string& secret, long long expiry_unix, std::string& user,
                             std::string& password);
};

// The module's calls, loaded at the first use (from beside the program,
// else from the install's private library folder), or the ones linked into
// this program when it has them; null, with one line saying why, when
// there is no module that fits.
const NetCalls* net_calls(std::string& error);

}  // namespace console::online

// The module's two entries.
extern "C" {
using TarvNetVersion = const char* (*)();
using TarvNetCalls = const console::online::NetCalls* (*)();
}
