/*
 * Reads a folder into memory and serves it over HTTP from there, so a request never opens a file.
 * load fills files_, then start points a State at that map and hands it to libmicrohttpd, which
 * calls admit for a new connection and answer for its requests. Both draw on one budget per
 * address through State::spend. load must not run while the daemon does, since responses point
 * straight into files_, and the State has to outlive the daemon that holds its address.
 */
#include "net/site_server.h"

#include <microhttpd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <unistd.h>
#include <unordered_map>

namespace console::net {

namespace fs = std::filesystem;

namespace {

// Matches the end of the name with its dot and its case: "a.mjs" does not pass for ".js", and
// "A.PNG" falls to the default, as does a file named only ".js". The results are literals, so a
// File can keep the pointer.
const char* type_of(const std::string& name) {
    static const std::array<std::pair<const char*, const char*>, 14> types = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".mod", "application/octet-stream"},
        {".data", "application/octet-stream"},
        {".map", "application/json"},
    }};
    for (const auto& [ending, type] : types)
        if (name.size() > std::strlen(ending) && name.ends_with(ending)) return type;
    return "application/octet-stream";
}

// Compares whole path components, so /srv/site2 is not inside /srv/site, which a plain prefix test
// would allow. Both paths must be canonical already: a ".." would count as an ordinary name here.
bool inside(const fs::path& root, const fs::path& p) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *r != *q) return false;
    return true;
}

using Clock = std::chrono::steady_clock;

}  // namespace

// What the server's thread keeps: the budget of each address.
struct SiteServer::State {
    struct Bucket {
        double tokens = 0;
        Clock::time_point at;
    };
    const std::map<std::string, File>* files = nullptr;
    Limits limits;
    // Guards buckets alone; files and limits are set before the daemon starts and only read after
    // that.
    std::mutex mutex;
    std::unordered_map<std::string, Bucket> buckets;

    // One request's worth from this address's budget; false when it has none.
    bool spend(const sockaddr* from) {
        if (!from) return false;
        Address a;
        const socklen_t length = from->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (!Address::from_system(from, length, a)) return false;
        // One IPv4 address, or one /64 of IPv6: what one home is given.
        std::array<u8, Address::kIdentitySize> id = a.identity();
        // The key is the family byte and the first address bytes of identity(), leaving out the
        // port in bytes 1 and 2, or each new connection would have a fresh budget. For IPv6 the
        // loop takes bytes 3 to 10, for IPv4 bytes 3 to 6. An IPv4 client on an IPv6 socket has
        // been turned into IPv4 by from_system, so its key is its four address bytes and four
        // zeros, still one address.
        const size_t kept = from->sa_family == AF_INET6 ? 1 + 8 : 1 + 4;
        std::string key;
        key += static_cast<char>(id[0]);
        for (size_t i = 3; i < 3 + kept - 1; ++i) key += static_cast<char>(id[i]);
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> hold(mutex);
        // A table that stays small under a flood from many addresses: the
        // full buckets are forgotten first (they hold nothing worth keeping).
        if (buckets.size() >= 4096) {
            for (auto i = buckets.begin(); i != buckets.end();) {
                const double seconds = std::chrono::duration<double>(now - i->second.at).count();
                // A bucket that would be full by now equals a fresh one, so dropping it gives
                // nobody extra. With a rate of 2 and a burst of 10, one left at 4 tokens goes
                // after 3 seconds. If none can go, the request is refused and the table does not
                // grow.
                if (i->second.tokens + seconds * limits.rate >= limits.burst) i = buckets.erase(i);
                else ++i;
            }
            if (buckets.size() >= 4096) return false;
        }
        auto [it, fresh] = buckets.try_emplace(key);
        Bucket& b = it->second;
        if (fresh) b.tokens = limits.burst;
        else
            b.tokens = std::min<double>(limits.burst, b.tokens + std::chrono::duration<double>(now - b.at).count() *
                                                                    limits.rate);
        // The time moves on even when the request is refused below; the fraction of a token earned
        // so far stays in the bucket, so frequent tries do not lose it.
        b.at = now;
        if (b.tokens < 1) return false;
        b.tokens -= 1;
        return true;
    }
};

namespace {

// The text is not copied (MHD_RESPMEM_PERSISTENT), so it must outlive the response: pass literals.
// Queueing takes its own reference, and the destroy below gives up only ours.
MHD_Result reply(MHD_Connection* connection, unsigned status, const char* text) {
    MHD_Response* r = MHD_create_response_from_buffer(std::strlen(text), const_cast<char*>(text),
                                                      MHD_RESPMEM_PERSISTENT);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    if (status == MHD_HTTP_TOO_MANY_REQUESTS) MHD_add_response_header(r, MHD_HTTP_HEADER_RETRY_AFTER, "1");
    const MHD_Result done = MHD_queue_response(connection, status, r);
    MHD_destroy_response(r);
    return done;
}

MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t* upload_size, void** request) {
    // *request is null on a request's first call and is kept between its calls; state is stored
    // there merely as a mark that is not null.
    auto* state = static_cast<SiteServer::State*>(cls);
    // The first call is for the header alone; the answer waits for the
    // whole request, whose body (none is wanted) is dropped.
    if (!*request) {
        *request = state;
        return MHD_YES;
    }
    // Setting the size to 0 tells the library that this piece was consumed. The call that arrives
    // with 0 is the one to answer.
    if (*upload_size) {
        *upload_size = 0;
        return MHD_YES;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    // A request pays whatever its answer will be, 404 and 405 included. With admit's charge, a
    // burst of 10 allows nine requests on one connection, or five on a connection each, before any
    // refill.
    if (!state->spend(info ? info->client_addr : nullptr))
        return reply(connection, MHD_HTTP_TOO_MANY_REQUESTS, "too many requests from this address\n");
    const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    if (!head && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
        return reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD\n");
    std::string path = url ? url : "";
    if (path == "/") path = "/index.html";
    // The path is only a key to look up, so "/../x" finds nothing, and "/sub/" does not lead to an
    // index page; just "/" does.
    const auto found = state->files->find(path);
    if (found == state->files->end()) return reply(connection, MHD_HTTP_NOT_FOUND, "not here\n");
    const SiteServer::File& file = found->second;
    MHD_Response* r = MHD_create_response_from_buffer(file.bytes.size(), const_cast<char*>(file.bytes.data()),
                                                      MHD_RESPMEM_PERSISTENT);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, file.type);
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    // A new run may serve a new build: the page's worker keeps what it
    // needs offline, the browser asks again each time.
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
    const MHD_Result done = MHD_queue_response(connection, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return done;
}

// Each new connection costs its address a request's worth too, so that a
// flood of connections is refused before it takes a slot.
MHD_Result admit(void* cls, const sockaddr* from, socklen_t) {
    return static_cast<SiteServer::State*>(cls)->spend(from) ? MHD_YES : MHD_NO;
}

// Drops the library's log lines, which would otherwise go to stderr.
void quiet(void*, const char*, va_list) {}

// %-escapes read as their bytes, as a browser means them, except %00: a
// path with a NUL in it names no file of ours, and is left escaped to
// find none (the server's own reading would cut the path short there).
size_t unescape(void*, MHD_Connection*, char* s) {
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    char* out = s;
    for (const char* in = s; *in;) {
        // in[2] is read only when in[1] is a hex digit, so a "%" at the end never reads past the
        // NUL. The result is never longer than the input, so it is written in place. Each escape
        // is read once: "%2541" becomes "%41", not "A".
        if (in[0] == '%' && hex(in[1]) >= 0 && hex(in[2]) >= 0 && (in[1] != '0' || in[2] != '0')) {
            *out++ = static_cast<char>(hex(in[1]) * 16 + hex(in[2]));
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
    return static_cast<size_t>(out - s);
}

}  // namespace

SiteServer::SiteServer() = default;
SiteServer::~SiteServer() { stop(); }

bool SiteServer::load(const std::string& dir, std::string& error) {
    std::error_code ec;
    // Links in the root itself are resolved here, as inside() compares it with the canonical path
    // of each file.
    const fs::path root = fs::canonical(dir, ec);
    if (ec || !fs::is_directory(root, ec)) {
        error = "the site '" + dir + "' is no folder";
        return false;
    }
    const Limits limits;
    std::map<std::string, File> files;
    size_t bytes = 0;
    for (fs::recursive_directory_iterator i(root, fs::directory_options::none, ec), end; !ec && i != end;
         i.increment(ec)) {
        const fs::path canonical = fs::canonical(i->path(), ec);
        if (ec) {
            ec.clear();  // a dangling link: nothing to serve
            continue;
        }
        // A link that leads out of the folder is skipped; one to a file within it is served under
        // the link's own name, which also decides its type.
        if (!inside(root, canonical) || !fs::is_regular_file(canonical, ec)) continue;
        std::ifstream in(canonical, std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        if (!in) {
            error = "the site's file '" + i->path().string() + "' cannot be read";
            return false;
        }
        File f;
        f.bytes = read.str();
        f.type = type_of(i->path().filename().string());
        bytes += f.bytes.size();
        // bytes already counts this file but files does not yet hold it, so exactly most_files
        // files are allowed.
        if (bytes > limits.most_bytes || files.size() >= limits.most_files) {
            error = "the site '" + dir + "' is larger than a site of ours";
            return false;
        }
        // With the root /srv/site, /srv/site/sub/a.js gets the key "/sub/a.js", the form in which
        // answer looks it up.
        files["/" + i->path().lexically_relative(root).generic_string()] = std::move(f);
    }
    if (ec) {
        error = "the site '" + dir + "' cannot be read: " + ec.message();
        return false;
    }
    if (!files.count("/index.html")) {
        error = "the site '" + dir + "' has no index.html";
        return false;
    }
    // Replaced only once everything was read, so a failed load leaves the earlier files in place.
    files_ = std::move(files);
    return true;
}

bool SiteServer::start(const Address& at, const Limits& limits, std::string& error) {
    stop();
    state_ = std::make_unique<State>();
    state_->files = &files_;
    state_->limits = limits;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ERROR_LOG;
    // The IPv6 any-address takes IPv4 clients too; a particular IPv6 address takes IPv6 alone.
    if (at.family() == AF_INET6) flags |= at.is_any() ? MHD_USE_DUAL_STACK : MHD_USE_IPv6;
    daemon_ = MHD_start_daemon(
        flags, static_cast<uint16_t>(at.port()), admit, state_.get(), answer, state_.get(),
        MHD_OPTION_SOCK_ADDR, at.system(),
        MHD_OPTION_CONNECTION_LIMIT, limits.connections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.per_address,
        MHD_OPTION_CONNECTION_TIMEOUT, limits.timeout_seconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(16 * 1024),
        MHD_OPTION_LISTEN_BACKLOG_SIZE, 16u,
        MHD_OPTION_EXTERNAL_LOGGER, quiet, nullptr,
        MHD_OPTION_UNESCAPE_CALLBACK, unescape, nullptr,
        MHD_OPTION_END);
    if (!daemon_) {
        error = "cannot serve the page on TCP port " + std::to_string(at.port()) + " of " + at.text() +
                ": " + std::strerror(errno);
        state_.reset();
        return false;
    }
    return true;
}

// Asks the daemon rather than remembering start's argument, so a start on port 0 reports the port
// the system chose.
int SiteServer::port() const {
    if (!daemon_) return 0;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

unsigned SiteServer::connections() const {
    if (!daemon_) return 0;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    return info ? info->num_connections : 0;
}

void SiteServer::stop() {
    if (daemon_) MHD_stop_daemon(daemon_);
    // Cleared so that a second stop, such as the destructor's after an explicit one, does nothing.
    daemon_ = nullptr;
    state_.reset();
}

}  // namespace console::net
