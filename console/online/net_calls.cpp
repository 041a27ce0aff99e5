// SiteServer, IceTransport, CodeHost and join_by_code as the online code
// calls them, through the network module's calls (net_module.h), and the
// module's loader: a run that neither serves its page nor meets by a code
// loads none of their libraries.
#include "online/net_module.h"

#include "core/exit_status.h"

#ifndef _WIN32
#include "io/module.h"

#include <dlfcn.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

// Defined when the module's code is linked into the program itself (the
// tests'); the program proper has none and loads the module. The Windows
// build has neither: its HTTP server, ICE agent and broker client are not
// built for it yet.
#ifndef _WIN32
extern "C" const console::online::NetCalls* tarv_net_calls() __attribute__((weak));
#endif

namespace console::online {

namespace fs = std::filesystem;

namespace {

const NetCalls* load(std::string& failed) {
#ifdef _WIN32
    failed = "the Windows build has no network module (no web server, ICE or broker built for it)";
    return nullptr;
#else
    if (tarv_net_calls) return tarv_net_calls();
    // Never unloaded: its threads and objects live until the process ends.
    std::string found;
    void* handle = io::open_module("the network module", TARV_NET_MODULE, TARV_NET_MODULE_DIR, "tarv_net_version",
                                   TARV_VERSION, found, failed);
    if (!handle) return nullptr;
    auto calls = reinterpret_cast<TarvNetCalls>(dlsym(handle, "tarv_net_calls"));
    if (!calls) {
        failed = "the network module " + found + " is not tarv's: it lacks its entries";
        return nullptr;
    }
    return calls();
#endif
}

// The module's calls for meeting by a code, or the reason there are none.
const NetCalls* code_calls(std::string& error) {
    const NetCalls* calls = net_calls(error);
    if (calls && !calls->host_start) {
        error = "this tarv's network module meets by no code (it was built without libnice or libmosquitto)";
        return nullptr;
    }
    return calls;
}

}  // namespace

const NetCalls* net_calls(std::string& error) {
    static std::string failed;
    static const NetCalls* const calls = load(failed);
    if (!calls) error = failed;
    return calls;
}

// ---- the page's server ----

struct SiteServer::State {
    const NetCalls* calls = nullptr;
    void* site = nullptr;
};

SiteServer::SiteServer() = default;

SiteServer::~SiteServer() {
    if (state_) state_->calls->site_delete(state_->site);
}

bool SiteServer::load(const std::string& dir, std::string& error) {
    if (!state_) {
        const NetCalls* calls = net_calls(error);
        if (!calls) return false;
        state_ = std::make_unique<State>(State{calls, calls->site_new()});
    }
    return state_->calls->site_load(state_->site, dir, error);
}

bool SiteServer::start(const Address& at, const Limits& limits, std::string& error) {
    if (!state_) {
        error = "no page was loaded to serve";
        return false;
    }
    return state_->calls->site_start(state_->site, at, limits, error);
}

int SiteServer::port() const { return state_ ? state_->calls->site_port(state_->site) : 0; }

unsigned SiteServer::connections() const { return state_ ? state_->calls->site_connections(state_->site) : 0; }

void SiteServer::stop() {
    if (state_) state_->calls->site_stop(state_->site);
}

std::string find_site() {
#ifdef _WIN32
    return "";  // the Windows build serves no page (see load)
#else
    std::vector<fs::path> places;
    // A copy built elsewhere (tools/build-web DIR), for a build folder or a test.
    if (const char* dir = std::getenv("TARV_SITE_DIR"); dir && *dir) places.push_back(dir);
    const fs::path folder = io::program_folder();
    places.push_back(folder / "site");                          // a build folder's own
    places.push_back(folder / ".." / "share" / "tarv" / "site");  // /usr/games/tarv, /usr/local/bin/tarv
#ifdef TARV_SITE_DIR
    places.push_back(TARV_SITE_DIR);
#endif
    std::error_code ec;
    for (const fs::path& p : places)
        if (fs::is_regular_file(p / "index.html", ec)) return fs::canonical(p, ec).string();
    return "";
#endif
}
// ---- ICE and meeting by a code ----

const char* path_words(IcePath path) { return path == IcePath::Direct ? "directly" : "through the relay"; }

struct IceTransport::Impl {
    const NetCalls* calls = nullptr;
    Transport* ice = nullptr;
};

IceTransport::IceTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)), others_(nullptr) {}

IceTransport::IceTransport(bool controlling, const IceServers& servers, Transport* others)
    : impl_(std::make_unique<Impl>()), others_(others) {
    std::string error;
    impl_->calls = code_calls(error);
    if (impl_->calls) impl_->ice = impl_->calls->ice_new(controlling, servers, others, error);
    if (!impl_->ice) throw std::runtime_error(error);
}

IceTransport::~IceTransport() { impl_->calls->ice_delete(impl_->ice); }

void IceTransport::on_events(Gathered gathered, Connected connected, Failed failed) {
    impl_->calls->ice_on_events(impl_->ice, std::move(gathered), std::move(connected), std::move(failed));
}

unsigned IceTransport::add_stream() { return impl_->calls->ice_add_stream(impl_->ice); }

bool IceTransport::set_remote(unsigned stream, const std::string& description, std::string& error) {
    return impl_->calls->ice_set_remote(impl_->ice, stream, description, error);
}

void IceTransport::remove_stream(unsigned stream) { impl_->calls->ice_remove_stream(impl_->ice, stream); }

bool IceTransport::send(const Address& to, const u8* data, size_t size) { return impl_->ice->send(to, data, size); }

long IceTransport::receive(u8* data, size_t capacity, Address& from) {
    return impl_->ice->receive(data, capacity, from);
}

bool IceTransport::wait_readable(int timeout_ms) { return impl_->ice->wait_readable(timeout_ms); }

struct CodeHost::Impl {
    const NetCalls* calls = nullptr;
    void* host = nullptr;
};

CodeHost::~CodeHost() {
    if (impl_) impl_->calls->host_delete(impl_->host);
}

std::unique_ptr<CodeHost> CodeHost::start(const RendezvousPlace& place, const std::string& code, Transport& socket,
                                          std::string& error) {
    const NetCalls* calls = code_calls(error);
    if (!calls) return nullptr;
    void* host = calls->host_start(place, code, socket, error);
    if (!host) return nullptr;
    auto made = std::unique_ptr<CodeHost>(new CodeHost);
    made->impl_ = std::make_unique<Impl>(Impl{calls, host});
    return made;
}

Transport& CodeHost::transport() { return impl_->calls->host_transport(impl_->host); }

int join_by_code(const RendezvousPlace& place, const std::string& code, int (*stop)(), CodeJoin& out,
                 std::string& error) {
    const NetCalls* calls = code_calls(error);
    if (!calls) return core::kStatusCannotRun;
    Transport* ice = nullptr;
    const int status = calls->join(place, code, stop, ice, out.peer, out.path, error);
    if (ice) out.transport = std::make_unique<IceTransport>(std::make_unique<IceTransport::Impl>(IceTransport::Impl{calls, ice}));
    return status;
}

void turn_credentials(const std::string& secret, long long expiry_unix, std::string& user, std::string& password) {
    std::string error;
    if (const NetCalls* calls = code_calls(error)) calls->turn_credentials(secret, expiry_unix, user, password);
}

}  // namespace console::online
