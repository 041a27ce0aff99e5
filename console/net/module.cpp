// The network module's entries: its version, and its calls for the online
// library's SiteServer, IceTransport, CodeHost and join_by_code
// (online/net_module.h).
#include "online/net_module.h"

#include "net/site_server.h"
#if TARV_RENDEZVOUS
#include "net/rendezvous.h"
#endif

#include <stdexcept>

namespace console::net {

namespace {

// The cast is unchecked: p must be a pointer site_new gave that site_delete has not yet taken.
SiteServer& site(void* p) { return *static_cast<SiteServer*>(p); }
const SiteServer& site(const void* p) { return *static_cast<const SiteServer*>(p); }

#if TARV_RENDEZVOUS
// Also unchecked: p must be an IceTransport, from ice_new, host_transport or join.
IceTransport& ice(Transport* p) { return *static_cast<IceTransport*>(p); }
#endif

// The braces give each entry its empty value first, so in a build without the rendezvous those
// entries keep it.
online::NetCalls make_calls() {
    online::NetCalls calls{};
    // The caller owns the object and gives it back through site_delete, so it is made and freed by
    // this module's code.
    calls.site_new = []() -> void* { return new SiteServer; };
    calls.site_delete = [](void* p) { delete static_cast<SiteServer*>(p); };
    calls.site_load = [](void* p, const std::string& dir, std::string& error) { return site(p).load(dir, error); };
    calls.site_start = [](void* p, const Address& at, const SiteServer::Limits& limits, std::string& error) {
        return site(p).start(at, limits, error);
    };
    calls.site_port = [](const void* p) { return site(p).port(); };
    calls.site_connections = [](const void* p) { return site(p).connections(); };
    calls.site_stop = [](void* p) { site(p).stop(); };
#if TARV_RENDEZVOUS
    calls.ice_new = [](bool controlling, const IceServers& servers, Transport* others,
                       std::string& error) -> Transport* {
        // The constructor's exception stops here: the caller sees null and the reason in error.
        try {
            return new IceTransport(controlling, servers, others);
        } catch (const std::exception& e) {
            error = e.what();
            return nullptr;
        }
    };
    calls.ice_delete = [](Transport* p) { delete static_cast<IceTransport*>(p); };
    calls.ice_on_events = [](Transport* p, IceTransport::Gathered gathered, IceTransport::Connected connected,
                             IceTransport::Failed failed) {
        // The handlers are moved on, not copied; they arrived by value and are not used again
        // here.
        ice(p).on_events(std::move(gathered), std::move(connected), std::move(failed));
    };
    calls.ice_add_stream = [](Transport* p) { return ice(p).add_stream(); };
    calls.ice_set_remote = [](Transport* p, unsigned stream, const std::string& description, std::string& error) {
        return ice(p).set_remote(stream, description, error);
    };
    calls.ice_remove_stream = [](Transport* p, unsigned stream) { ice(p).remove_stream(stream); };
    calls.host_start = [](const RendezvousPlace& place, const std::string& code, Transport& socket,
                          std::string& error) -> void* {
        // Ownership passes to the caller, who ends it with host_delete; a failed start gives null.
        return CodeHost::start(place, code, socket, error).release();
    };
    calls.host_delete = [](void* p) { delete static_cast<CodeHost*>(p); };
    // The host keeps this transport, so it must not go to ice_delete, nor be used after
    // host_delete.
    calls.host_transport = [](void* p) -> Transport& { return static_cast<CodeHost*>(p)->transport(); };
    calls.join = [](const RendezvousPlace& place, const std::string& code, int (*stop)(), Transport*& transport,
                    Address& peer, IcePath& path, std::string& error) {
        CodeJoin joined;
        const int status = join_by_code(place, code, stop, joined, error);
        // Handed over whatever the status. join_by_code makes the transport before it gathers, so
        // a later failure still leaves one for ice_delete, while an earlier failure leaves null.
        transport = joined.transport.release();
        peer = joined.peer;
        path = joined.path;
        return status;
    };
    calls.turn_credentials = &turn_credentials;
#endif
    return calls;
}

}  // namespace

}  // namespace console::net

// The module's version script exports these two alone.
extern "C" {

const char* tarv_net_version() { return TARV_VERSION; }

const console::online::NetCalls* tarv_net_calls() {
    // Built at the first call, once even if threads race for it, so every caller gets the same
    // table and none frees it.
    static const console::online::NetCalls calls = console::net::make_calls();
    return &calls;
}

}
