/*
 * Carries a game's datagrams over ICE streams made with libnice, behind the ordinary Transport
 * calls. A thread runs the agent's main loop; the agent's callbacks turn gathering, checks and
 * arriving bytes into calls of the owner's handlers and a bounded queue, which receive and
 * wait_readable serve. Handlers belong in place before add_stream, which starts the gathering, and
 * set_remote then gives the stream the other side's half. One mutex covers the streams, the queue
 * and the handlers, and is let go before a handler or the agent is called. Datagrams for an
 * address that is no stream's peer go to the other transport, when there is one.
 */
#include "net/ice_transport.h"

#include <agent.h>
#include <glib.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <sstream>

namespace console::net {

namespace {

// A description is a few lines: more is no peer of ours.
constexpr size_t kMostCandidates = 40;
// Measured after a trailing carriage return is dropped: 512 characters pass, 513 are refused.
constexpr size_t kLongestLine = 512;

// Lives from add_stream to remove_stream. A callback that finds no entry for its stream takes it
// as removed and does nothing.
struct Stream {
    bool gathered = false;
    // Set together with peer under one lock, so whoever sees it true may use peer.
    bool connected = false;
    Address peer;  // kept from the first pair chosen
};

}  // namespace

// The agent's callbacks hold a plain pointer to this as their data, so it must stay at one address
// until the thread has been joined.
struct IceTransport::Impl {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    NiceAgent* agent = nullptr;
    std::thread thread;
    IceServers servers;

    // Guards waiting, streams and the three handlers. The context, loop, agent and servers are set
    // before the thread starts and do not change after.
    std::mutex mutex;
    std::condition_variable readable;
    // A datagram with the address receive will report for it. The bytes are a copy, since the
    // agent's buffer is lent for the callback alone.
    struct Waiting {
        Address from;
        std::vector<u8> bytes;
    };
    std::deque<Waiting> waiting;
    std::map<unsigned, Stream> streams;
    // Any of the three may be empty; the callbacks test their copy before calling it.
    Gathered gathered;
    Connected connected;
    Failed failed;

    // The pair the checks chose, as an address and a path; false before one.
    bool selected(unsigned stream, Address& peer, IcePath& path) {
        // Both stay the agent's own and are not freed here.
        NiceCandidate* local = nullptr;
        NiceCandidate* remote = nullptr;
        if (!nice_agent_get_selected_pair(agent, stream, 1, &local, &remote) || !local || !remote) return false;
        sockaddr_storage ss{};
        nice_address_copy_to_sockaddr(&remote->addr, reinterpret_cast<sockaddr*>(&ss));
        if (!Address::from_system(reinterpret_cast<sockaddr*>(&ss), sizeof ss, peer)) return false;
        // One relayed end is enough to make the path relayed, whichever side it is on.
        path = local->type == NICE_CANDIDATE_TYPE_RELAYED || remote->type == NICE_CANDIDATE_TYPE_RELAYED
                   ? IcePath::Relayed
                   : IcePath::Direct;
        return true;
    }

    // Turns bytes from the agent into a queued datagram. What comes before the stream is marked
    // connected is dropped, as there is no peer address yet to report as its sender.
    static void on_receive(NiceAgent*, guint stream, guint, guint length, gchar* buffer, gpointer data) {
        Impl* self = static_cast<Impl*>(data);
        std::lock_guard lock(self->mutex);
        auto it = self->streams.find(stream);
        if (it == self->streams.end() || !it->second.connected) return;
        // A full queue loses the newest datagram and keeps the older ones, so memory stays bounded
        // when nobody calls receive.
        if (self->waiting.size() >= kMostWaiting) return;
        self->waiting.push_back({it->second.peer, std::vector<u8>(buffer, buffer + length)});
        self->readable.notify_all();
    }

    // Writes this side's description in the form set_remote reads: the ice-ufrag line, the ice-pwd
    // line, then one candidate to a line. The text is built before the mutex is taken.
    static void on_gathering_done(NiceAgent* agent, guint stream, gpointer data) {
        Impl* self = static_cast<Impl*>(data);
        std::string text;
        gchar* ufrag = nullptr;
        gchar* pwd = nullptr;
        if (nice_agent_get_local_credentials(agent, stream, &ufrag, &pwd)) {
            text += std::string("ice-ufrag ") + ufrag + "\nice-pwd " + pwd + "\n";
            g_free(ufrag);
            g_free(pwd);
        }
        GSList* candidates = nice_agent_get_local_candidates(agent, stream, 1);
        for (GSList* c = candidates; c; c = c->next) {
            gchar* line = nice_agent_generate_local_candidate_sdp(agent, static_cast<NiceCandidate*>(c->data));
            if (line) {
                // The agent writes "a=candidate:..."; the description carries "candidate:..." and
                // set_remote puts the "a=" back.
                const char* body = std::strncmp(line, "a=", 2) == 0 ? line + 2 : line;
                text += std::string(body) + "\n";
                g_free(line);
            }
        }
        // The list and its candidates are copies handed to the caller, so both are freed.
        g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
        // Copied under the lock and called after it: a handler may then call back into this
        // transport, whose methods take the same mutex.
        Gathered call;
        {
            std::lock_guard lock(self->mutex);
            auto it = self->streams.find(stream);
            if (it == self->streams.end()) return;
            it->second.gathered = true;
            call = self->gathered;
        }
        if (call) call(stream, text);
    }

    // Reports a stream's failure or its first connection. A failed stream keeps its entry until
    // remove_stream is called.
    static void on_state(NiceAgent*, guint stream, guint, guint state, gpointer data) {
        Impl* self = static_cast<Impl*>(data);
        if (state == NICE_COMPONENT_STATE_FAILED) {
            Failed call;
            {
                std::lock_guard lock(self->mutex);
                if (!self->streams.count(stream)) return;
                call = self->failed;
            }
            if (call) call(stream);
            return;
        }
        // Both states are taken, so a stream usually gets here twice: the first with a chosen pair
        // marks it connected and calls the handler, the second ends at the connected test below.
        if (state != NICE_COMPONENT_STATE_CONNECTED && state != NICE_COMPONENT_STATE_READY) return;
        Address peer;
        IcePath path = IcePath::Direct;
        // Without a pair nothing is marked, so a later state can still report the connection.
        if (!self->selected(stream, peer, path)) return;
        Connected call;
        {
            std::lock_guard lock(self->mutex);
            auto it = self->streams.find(stream);
            // This also fixes the peer address: if the agent changes to another pair later, send
            // and receive go on using the address the owner was told.
            if (it == self->streams.end() || it->second.connected) return;
            it->second.connected = true;
            it->second.peer = peer;
            call = self->connected;
        }
        if (call) call(stream, peer, path);
    }
};

// The thread is started last, once the agent has its settings and its signals are connected.
IceTransport::IceTransport(bool controlling, const IceServers& servers, Transport* others)
    : impl_(std::make_unique<Impl>()), others_(others) {
    Impl& m = *impl_;
    m.servers = servers;
    m.context = g_main_context_new();
    m.loop = g_main_loop_new(m.context, FALSE);
    m.agent = nice_agent_new_full(m.context, NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_NONE);
    // A constructor that throws gets no destructor call, so the loop and context are released by
    // hand.
    if (!m.agent) {
        g_main_loop_unref(m.loop);
        g_main_context_unref(m.context);
        throw std::runtime_error("the ICE agent cannot start");
    }
    // No router is asked to open a port here (the UDP socket's own mapping
    // does that for links), and ICE over TCP is no use to a game's datagrams.
    // The checks keep their patience: the other side starts its own a round
    // trip through the broker later, and a pair through a router opens only
    // once both have sent.
    g_object_set(G_OBJECT(m.agent), "controlling-mode", controlling ? TRUE : FALSE, "upnp", FALSE, "ice-tcp",
                 FALSE, nullptr);
    // A relay's allocation tells the server-reflexive address too; asked of
    // the same server as well, the binding's answer is taken for the relay's
    // and lost, and the gathering waits for it in vain.
    if (!servers.stun_address.empty() && servers.turn_address.empty())
        g_object_set(G_OBJECT(m.agent), "stun-server", servers.stun_address.c_str(), "stun-server-port",
                     static_cast<guint>(servers.stun_port), nullptr);
    g_signal_connect(G_OBJECT(m.agent), "candidate-gathering-done", G_CALLBACK(&Impl::on_gathering_done), &m);
    g_signal_connect(G_OBJECT(m.agent), "component-state-changed", G_CALLBACK(&Impl::on_state), &m);
    m.thread = std::thread([&m] { g_main_loop_run(m.loop); });
}

IceTransport::~IceTransport() {
    Impl& m = *impl_;
    // Quit from inside the loop: a quit asked before the thread has begun
    // running it would be forgotten, and the join would wait for ever.
    g_main_context_invoke(
        m.context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m.loop);
    // The loop must have ended before the agent, loop and context it uses are released.
    m.thread.join();
    g_object_unref(m.agent);
    g_main_loop_unref(m.loop);
    g_main_context_unref(m.context);
}

// Replaces all three together; null ones switch the reports off. Handlers set after add_stream may
// miss the end of its gathering.
void IceTransport::on_events(Gathered gathered, Connected connected, Failed failed) {
    std::lock_guard lock(impl_->mutex);
    impl_->gathered = std::move(gathered);
    impl_->connected = std::move(connected);
    impl_->failed = std::move(failed);
}

// Gives the new stream's number, or 0 on failure; the agent numbers its streams from 1, so 0 is
// free to mean none.
unsigned IceTransport::add_stream() {
    Impl& m = *impl_;
    const guint stream = nice_agent_add_stream(m.agent, 1);
    if (stream == 0) return 0;
    {
        // The entry must exist before the gathering starts, or on_gathering_done would take the
        // stream for a removed one and drop its description.
        std::lock_guard lock(m.mutex);
        m.streams[stream] = Stream{};
    }
    // The relay has to be known before the gathering, which is when its candidate is asked for.
    const IceServers& s = m.servers;
    if (!s.turn_address.empty())
        nice_agent_set_relay_info(m.agent, stream, 1, s.turn_address.c_str(), static_cast<guint>(s.turn_port),
                                  s.turn_user.c_str(), s.turn_password.c_str(), NICE_RELAY_TYPE_TURN_UDP);
    nice_agent_attach_recv(m.agent, stream, 1, m.context, &Impl::on_receive, &m);
    if (!nice_agent_gather_candidates(m.agent, stream)) {
        // Undoes both the entry above and the agent's stream.
        remove_stream(stream);
        return 0;
    }
    return stream;
}

// Reads the whole description before giving any of it to the agent, so a bad line leaves the
// stream untouched. A repeated ice-ufrag or ice-pwd replaces the earlier one, and a description
// with no usable candidate still passes if it has both.
bool IceTransport::set_remote(unsigned stream, const std::string& description, std::string& error) {
    Impl& m = *impl_;
    std::string ufrag, pwd;
    GSList* candidates = nullptr;
    size_t count = 0;
    std::istringstream in(description);
    std::string line;
    int number = 0;
    // Each failure goes through here, so the candidates gathered so far are freed whichever line
    // is at fault.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + " of the other side's candidates: " + why;
        g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.size() > kLongestLine) return fail("longer than " + std::to_string(kLongestLine) + " characters");
        if (line.rfind("ice-ufrag ", 0) == 0) {
            ufrag = line.substr(10);
        } else if (line.rfind("ice-pwd ", 0) == 0) {
            pwd = line.substr(8);
        } else if (line.rfind("candidate:", 0) == 0) {
            // Counted before parsing, so the TCP candidates skipped below count too: the 41st
            // candidate line is refused whatever it holds.
            if (++count > kMostCandidates) return fail("more than " + std::to_string(kMostCandidates) + " candidates");
            NiceCandidate* c = nice_agent_parse_remote_candidate_sdp(m.agent, stream, ("a=" + line).c_str());
            if (!c) return fail("not a candidate");
            // A browser's candidates may name TCP ones or an mDNS name; only
            // UDP with an address is of use here.
            if (c->transport != NICE_CANDIDATE_TRANSPORT_UDP) {
                nice_candidate_free(c);
                continue;
            }
            candidates = g_slist_append(candidates, c);
        } else {
            return fail("neither ice-ufrag, ice-pwd nor a candidate");
        }
    }
    number = 0;
    if (ufrag.empty() || pwd.empty()) return fail("no ice-ufrag or ice-pwd given");
    if (!nice_agent_set_remote_credentials(m.agent, stream, ufrag.c_str(), pwd.c_str()))
        return fail("the ice-ufrag or ice-pwd is refused");
    if (candidates && nice_agent_set_remote_candidates(m.agent, stream, 1, candidates) < 0)
        return fail("the candidates are refused");
    // The agent has taken copies, so the list is freed on success as on failure.
    g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
    return true;
}

// The entry goes first, so that a callback arriving during the removal finds nothing to act on.
// The agent is called without the mutex, since its callbacks take it.
void IceTransport::remove_stream(unsigned stream) {
    Impl& m = *impl_;
    {
        std::lock_guard lock(m.mutex);
        m.streams.erase(stream);
    }
    nice_agent_remove_stream(m.agent, stream);
}

// Finds the stream by its peer's address. Were two connected streams to share one, the lowest
// number would win, as the map is in order.
bool IceTransport::send(const Address& to, const u8* data, size_t size) {
    Impl& m = *impl_;
    unsigned stream = 0;
    {
        std::lock_guard lock(m.mutex);
        for (const auto& [id, s] : m.streams)
            if (s.connected && s.peer == to) {
                stream = id;
                break;
            }
    }
    // No stream has the number 0, so it means the address is not an ICE peer's.
    if (stream == 0) return others_ ? others_->send(to, data, size) : false;
    return nice_agent_send(m.agent, stream, 1, static_cast<guint>(size), reinterpret_cast<const gchar*>(data)) >= 0;
}

// Serves the agent's queue first, then the other transport; -1 when the queue is empty and there
// is no other.
long IceTransport::receive(u8* data, size_t capacity, Address& from) {
    {
        Impl& m = *impl_;
        std::lock_guard lock(m.mutex);
        if (!m.waiting.empty()) {
            Impl::Waiting w = std::move(m.waiting.front());
            m.waiting.pop_front();
            from = w.from;
            std::memcpy(data, w.bytes.data(), std::min(capacity, w.bytes.size()));
            // The datagram's full size, even when it was cut: 1400 bytes into a capacity of 1200
            // copies 1200 and returns 1400, so the caller must compare it with the capacity.
            return static_cast<long>(w.bytes.size());
        }
    }
    return others_ ? others_->receive(data, capacity, from) : -1;
}

bool IceTransport::wait_readable(int timeout_ms) {
    Impl& m = *impl_;
    if (!others_) {
        std::unique_lock lock(m.mutex);
        // The condition is tested before sleeping, so a datagram already queued returns at once.
        return m.readable.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !m.waiting.empty(); });
    }
    // The other transport's wait knows nothing of the agent's thread: it is
    // waited on in slices of a millisecond, the agent's queue looked at
    // between them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        {
            std::lock_guard lock(m.mutex);
            if (!m.waiting.empty()) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // At most 1 ms a turn, and 0 once less than a millisecond is left. A timeout of 0
        // therefore still looks once at the queue and once at the other transport.
        if (others_->wait_readable(static_cast<int>(std::clamp<long long>(left.count(), 0, 1)))) return true;
        if (left.count() <= 0) return false;
    }
}

}  // namespace console::net
