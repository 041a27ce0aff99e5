/*
 * Brings a host and a joiner together through an MQTT broker when all they share is a code. Both
 * turn the code into a room key, which names the topics and seals the messages. The host keeps a
 * retained notice in the room; a joiner reads it, gathers its ICE candidates and publishes them as
 * an offer, the host answers with its own, and the ICE checks look for a path. From then on
 * packets go through the IceTransport and the broker carries none of them. Handlers come from the
 * broker's thread and the ICE agent's callbacks, so each side keeps its progress under a mutex.
 */
#include "net/rendezvous.h"

#include "core/exit_status.h"
#include "script/escape.h"

#include <glib.h>
#include <mosquitto.h>
#include <netdb.h>
#include <sodium.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace console::net {

using core::kStatusCannotRun;

namespace {

// A code stays good this long after its host took it.
constexpr long long kCodeLife = 12 * 3600;
// The relay's credentials the host hands its joiners last as long.
constexpr long long kTurnLife = 12 * 3600;
// A host answers a few joiners at a time: a broker's replays of old offers,
// or a stranger's flood of new ones, cost no more than these streams.
constexpr size_t kMostPending = 8;
// A broker therefore gives up a silent host after about 15 seconds.
constexpr int kKeepAlive = 10;  // seconds: the broker's will goes out after 1.5 times this

// The address as text, without its port or any name lookup; empty when it cannot be written, which
// resolve_numeric turns into an error.
std::string numeric(const Address& a) {
    char host[NI_MAXHOST];
    if (getnameinfo(a.system(), a.system_length(), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "";
    return host;
}

// HOST[:PORT] or [V6]:PORT, with this default port.
bool split_place(const std::string& text, int default_port, std::string& host, int& port, std::string& error) {
    // With no port in the text these two stand as they are. Two or more colons without brackets
    // mean a bare IPv6 address: "::1" is all host, while "[::1]:5000" gives "::1" and 5000.
    host = text;
    port = default_port;
    std::string rest;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) {
            error = "'" + script::escaped(text) + "' has no closing ]";
            return false;
        }
        // For "[::1]:5000" the bracket closes at index 4, so three characters from index 1 are the
        // host and ":5000" is left as the rest.
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
    } else if (text.find(':') != std::string::npos && text.find(':') == text.rfind(':')) {
        host = text.substr(0, text.find(':'));
        rest = text.substr(text.find(':'));
    }
    if (!rest.empty()) {
        // Whatever follows the host must be a colon and at least one character more, so "[::1]x"
        // and "relay:" are refused.
        if (rest[0] != ':' || rest.size() == 1) {
            error = "'" + script::escaped(text) + "': write HOST or HOST:PORT";
            return false;
        }
        char* end = nullptr;
        const long n = std::strtol(rest.c_str() + 1, &end, 10);
        // The number must reach the end of the text: "80x" stops at the x and is refused. A number
        // too large for a long comes back as the largest one and fails the range.
        if (*end != '\0' || n < 1 || n > 65535) {
            error = "'" + script::escaped(text) + "': the port must be a number from 1 to 65535";
            return false;
        }
        port = static_cast<int>(n);
    }
    if (host.empty()) {
        error = "'" + script::escaped(text) + "': no host given";
        return false;
    }
    return true;
}

// Looks a name up and keeps just the first address found. It relies on a successful resolve
// leaving at least one.
bool resolve_numeric(const std::string& host, int port, std::string& out, std::string& error) {
    std::vector<Address> found;
    if (!resolve(host, port, found, error)) return false;
    out = numeric(found.front());
    if (out.empty()) {
        error = "'" + script::escaped(host) + "' gives no address";
        return false;
    }
    return true;
}

// The servers the ICE agent asks, from the place named; the host's relay
// credentials are made here when only the secret is known.
bool ice_servers(const RendezvousPlace& place, IceServers& s, std::string& error) {
    // Cut at the last @ and then at the first colon, so a password may hold both:
    // "u:p@q:r@relay:4000" gives the user "u", the password "p@q:r" and the place "relay:4000".
    std::string turn = place.turn;
    std::string user, password;
    if (const size_t at = turn.rfind('@'); at != std::string::npos) {
        const std::string cred = turn.substr(0, at);
        turn = turn.substr(at + 1);
        const size_t colon = cred.find(':');
        if (colon == std::string::npos) {
            error = "--turn: write USER:PASSWORD@HOST[:PORT]";
            return false;
        }
        user = cred.substr(0, colon);
        password = cred.substr(colon + 1);
    }
    if (turn.rfind("turn:", 0) == 0) turn = turn.substr(5);
    std::string host;
    int port = 3478;
    // With no relay named, the broker's own host is asked, on the usual STUN port.
    if (turn.empty()) {
        host = place.broker_host;
    } else if (!split_place(turn, 3478, host, port, error)) {
        error = "--turn: " + error;
        return false;
    }
    std::string address;
    if (!resolve_numeric(host, port, address, error)) {
        error = "--turn: " + error;
        return false;
    }
    // The agent wants numeric addresses, not names, which is why the host was resolved first.
    s.stun_address = address;
    s.stun_port = port;
    // A user given outright wins over the secret. With neither, the relay fields stay empty, and
    // join_by_code takes that as leave to use what the host lends.
    if (user.empty() && !place.turn_secret.empty())
        turn_credentials(place.turn_secret, static_cast<long long>(std::time(nullptr)) + kTurnLife, user, password);
    if (!user.empty()) {
        // A relay address that is not empty is what makes IceTransport ask the relay instead of
        // plain STUN.
        s.turn_address = address;
        s.turn_port = port;
        s.turn_user = user;
        s.turn_password = password;
    }
    return true;
}

// Lines "key value" of a message.
std::map<std::string, std::string> fields(const std::string& text, std::string& rest) {
    // ICE lines go to rest in their order, ready for set_remote; the others become entries cut at
    // the first space. From "offer" and "ice-ufrag ab", the map gets "offer" with an empty value
    // and rest gets the second line. A repeated key keeps its last value. The text is added to
    // rest, so callers pass it empty.
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("ice-", 0) == 0 || line.rfind("candidate:", 0) == 0) {
            rest += line + "\n";
            continue;
        }
        const size_t space = line.find(' ');
        if (space != std::string::npos) out[line.substr(0, space)] = line.substr(space + 1);
        else if (!line.empty()) out[line] = "";
    }
    return out;
}

// Names one joiner's topics in the room. Eight random bytes make 16 hex digits, and the buffer's
// 17th place is for the closing zero.
std::string random_id() {
    std::array<u8, 8> b;
    randombytes_buf(b.data(), b.size());
    char hex[17];
    sodium_bin2hex(hex, sizeof hex, b.data(), b.size());
    return hex;
}

// One connection to the broker, its loop on a thread of its own, which
// connects again when the broker comes back.
class Broker {
public:
    using Message = std::function<void(const std::string& topic, std::span<const u8> payload)>;
    using Connected = std::function<void()>;

    // Also clears up after a start that failed part way: m_ is null if no client was made, and
    // running_ false if no thread was.
    ~Broker() {
        if (!m_) return;
        if (running_) {
            // The disconnection has to come first: the stop below does not force the thread but
            // waits for it to end by itself.
            mosquitto_disconnect(m_);
            mosquitto_loop_stop(m_, false);
        }
        mosquitto_destroy(m_);
    }

    bool start(const std::string& host, int port, const std::string& will_topic, Message message, Connected connected,
               std::string& error) {
        // The library is set up once in the process, however many brokers are started.
        static const int init = mosquitto_lib_init();
        (void)init;
        message_ = std::move(message);
        connected_ = std::move(connected);
        // No client name is given, so the library makes one up, which it allows only with a clean
        // session. The callbacks get this pointer, so the object must stay where it is while the
        // client lives.
        m_ = mosquitto_new(nullptr, true, this);
        if (!m_) {
            error = "the broker's client cannot start";
            return false;
        }
        mosquitto_connect_callback_set(m_, [](mosquitto*, void* self, int rc) {
            auto* b = static_cast<Broker*>(self);
            if (rc != 0) return;
            {
                std::lock_guard lock(b->mutex_);
                b->up_ = true;
                if (b->was_down_) std::fprintf(stderr, "tarv: the rendezvous is back\n");
            }
            b->changed_.notify_all();
            // Called with the mutex free, on the client's thread, and again after each
            // reconnection: a clean session leaves the broker no subscriptions to remember.
            if (b->connected_) b->connected_();
        });
        mosquitto_disconnect_callback_set(m_, [](mosquitto*, void* self, int rc) {
            auto* b = static_cast<Broker*>(self);
            // A code of 0 is a disconnection asked for here, as in the destructor, and is not
            // reported as an outage.
            std::lock_guard lock(b->mutex_);
            if (rc != 0 && b->up_ && !b->was_down_)
                std::fprintf(stderr, "tarv: the rendezvous went away; the match goes on, and no one new joins by "
                                     "the code until it is back\n");
            if (rc != 0 && b->up_) b->was_down_ = true;
            b->up_ = false;
        });
        mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* b = static_cast<Broker*>(self);
            // An empty message arrives as an empty span; it is how a retained notice is cleared,
            // so handlers must expect it.
            if (b->message_)
                b->message_(msg->topic, std::span<const u8>(static_cast<const u8*>(msg->payload),
                                                            static_cast<size_t>(std::max(0, msg->payloadlen))));
        });
        // Waits from 1 second up to 4 between attempts, growing evenly rather than doubling.
        mosquitto_reconnect_delay_set(m_, 1, 4, false);
        // The will clears the host's retained notice: an empty retained
        // message is none.
        if (!will_topic.empty()) mosquitto_will_set(m_, will_topic.c_str(), 0, nullptr, 1, true);
        // The will travels in the connect request, so it had to be set before this. Success here
        // says only that the request went out; the broker's acceptance comes through the connect
        // callback.
        const int rc = mosquitto_connect(m_, host.c_str(), port, kKeepAlive);
        if (rc != MOSQ_ERR_SUCCESS) {
            // errno holds the reason for this one result code alone; the others have a text of the
            // library's own.
            error = "cannot reach the rendezvous at " + script::escaped(host) + ":" + std::to_string(port) + " (" +
                    (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc)) + ")";
            return false;
        }
        // Tells the destructor whether there is a thread to stop.
        running_ = mosquitto_loop_start(m_) == MOSQ_ERR_SUCCESS;
        if (!running_) {
            error = "the broker's client cannot start its thread";
            return false;
        }
        // The connection is acknowledged before anything is asked.
        std::unique_lock lock(mutex_);
        // If the answer came before this wait began, up_ is already true and it returns at once.
        if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return up_; })) {
            error = "the rendezvous at " + script::escaped(host) + ":" + std::to_string(port) + " does not answer";
            return false;
        }
        return true;
    }
    // Quality 1 here and in publish means delivery at least once, so a message can come twice. The
    // host's answered set and the joiner's first-one-wins tests absorb the repeats.
    void subscribe(const std::string& topic) { mosquitto_subscribe(m_, nullptr, topic.c_str(), 1); }
    void publish(const std::string& topic, const std::vector<u8>& bytes, bool retained) {
        mosquitto_publish(m_, nullptr, topic.c_str(), static_cast<int>(bytes.size()), bytes.data(), 1, retained);
    }

private:
    mosquitto* m_ = nullptr;
    bool running_ = false;
    // Both handlers are set before the client's thread starts and are then only read, so they need
    // no lock.
    Message message_;
    Connected connected_;
    // Guards up_ and was_down_, which the client's thread writes and start waits on.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool up_ = false, was_down_ = false;
};

}  // namespace

// The shared-secret scheme TURN servers know: the user name carries its own expiry and the
// password is a keyed hash of that name. A server with the same secret works the password out
// again and needs no list of users. An expiry of 5000 gives the user "5000:tarv".
void turn_credentials(const std::string& secret, long long expiry_unix, std::string& user, std::string& password) {
    user = std::to_string(expiry_unix) + ":tarv";
    GHmac* mac = g_hmac_new(G_CHECKSUM_SHA1, reinterpret_cast<const guchar*>(secret.data()), secret.size());
    g_hmac_update(mac, reinterpret_cast<const guchar*>(user.data()), static_cast<gssize>(user.size()));
    // SHA-1 gives 20 bytes, which become 28 characters of base64. The length goes in as the room
    // available and comes back as the bytes written.
    guint8 digest[20];
    gsize length = sizeof digest;
    g_hmac_get_digest(mac, digest, &length);
    g_hmac_unref(mac);
    gchar* b64 = g_base64_encode(digest, length);
    password = b64;
    g_free(b64);
}

// ---- the host ----

struct CodeHost::Impl {
    // Names the room's topics and seals and opens its messages. It is set before the broker starts
    // and is then only read, so the handlers use it without the mutex.
    RoomKey key;
    std::string code;
    IceServers servers;
    std::unique_ptr<IceTransport> ice;
    Broker broker;
    std::mutex mutex;
    // Its size is also the number of joiners in progress, held against kMostPending: an entry goes
    // when its stream connects or fails.
    std::map<unsigned, std::string> stream_of;  // stream -> the joiner's id
    // Ids are never taken out, so an offer delivered again opens no second stream, even when its
    // first try came to nothing.
    std::set<std::string> answered;
    std::map<unsigned, std::string> early;  // gathered before the stream's joiner was written down
    // Goes to the topic of that joiner alone and is not retained: the joiner subscribed to it
    // before sending its offer.
    void answer(const std::string& id, const std::string& description) {
        const std::string topic = key.room + "/answer/" + id;
        broker.publish(topic, seal_message(key, topic, "answer\n" + description), false);
    }
    std::string notice() const {
        // The first line marks a notice and the second says when it ends, in Unix seconds: twelve
        // hours are 43200, so a notice made at 1000 says "until 44200".
        std::string text = "host 1\nuntil " + std::to_string(static_cast<long long>(std::time(nullptr)) + kCodeLife) +
                           "\n";
        // The joiner needs no secret of its own: the host lends it the
        // relay's credentials, which expire.
        if (!servers.turn_user.empty())
            text += "turn " + servers.turn_address + " " + std::to_string(servers.turn_port) + " " + servers.turn_user +
                    " " + servers.turn_password + "\n";
        return text;
    }
    std::string until_line;

    // Takes one joiner from its offer to its answer, on the broker's thread. The answer needs the
    // joiner's id and this side's gathered candidates, which may be ready in either order, so it
    // is sent from here or from the gathered handler, whichever comes second.
    void offer(const std::string& topic, std::span<const u8> payload) {
        const std::string prefix = key.room + "/offer/";
        // An empty payload is a cleared message and carries no offer.
        if (topic.rfind(prefix, 0) != 0 || payload.empty()) return;
        const std::string id = topic.substr(prefix.size());
        std::string text, description;
        if (!open_message(key, topic, payload, text)) return;  // not of this code: the broker's or a stranger's
        const auto f = fields(text, description);
        // The first line says what kind of message it is, so another kind sealed with the same key
        // is passed over.
        if (!f.count("offer")) return;
        unsigned stream = 0;
        {
            std::lock_guard lock(mutex);
            // An offer dropped because eight are pending is not written into answered, so the same
            // id can still be served if it comes again.
            if (answered.count(id) || stream_of.size() >= kMostPending) return;
            answered.insert(id);
        }
        // Called without the mutex: the gathered handler takes it, and may run before add_stream
        // returns.
        stream = ice->add_stream();
        if (stream == 0) return;
        std::string error;
        if (!ice->set_remote(stream, description, error)) {
            std::fprintf(stderr, "tarv: a joiner by the code sent what does not read (%s)\n", error.c_str());
            ice->remove_stream(stream);
            return;
        }
        std::string gathered;
        {
            std::lock_guard lock(mutex);
            // Recording the id and looking into early happen under one lock. If the gathering has
            // finished, its text is here and is sent below; if not, the handler will find the id
            // and send it. The answer is neither lost nor sent twice.
            stream_of[stream] = id;
            auto it = early.find(stream);
            if (it == early.end()) return;
            gathered = std::move(it->second);
            early.erase(it);
        }
        answer(id, gathered);
    }
};

CodeHost::~CodeHost() {
    // A host that ends as it should clears its notice itself: a clean
    // disconnection sends no will.
    if (impl_) impl_->broker.publish(impl_->key.room + "/host", {}, true);
}

// Each step needs the one before, and the broker comes last, because offers can arrive as soon as
// it is connected and they need the transport with its handlers set. On failure the result is null
// and error says why.
std::unique_ptr<CodeHost> CodeHost::start(const RendezvousPlace& place, const std::string& code, Transport& socket,
                                          std::string& error) {
    auto host = std::unique_ptr<CodeHost>(new CodeHost);
    host->impl_ = std::make_unique<Impl>();
    Impl& m = *host->impl_;
    m.code = code;
    if (!room_key(code, m.key)) {
        error = "no memory to stretch the code";
        return nullptr;
    }
    if (!ice_servers(place, m.servers, error)) return nullptr;
    try {
        // The host is the controlled side and join_by_code the controlling one; ICE wants one of
        // each. The host's socket goes in as the other transport, so players without a code are
        // reached through the same object; it must outlive the host.
        m.ice = std::make_unique<IceTransport>(false, m.servers, &socket);
    } catch (const std::runtime_error& e) {
        error = e.what();
        return nullptr;
    }
    // The handlers keep this plain pointer. It stays good when the CodeHost changes hands, since
    // the Impl is held on the heap.
    Impl* self = &m;
    m.ice->on_events(
        [self](unsigned stream, const std::string& description) {
            std::string id;
            {
                std::lock_guard lock(self->mutex);
                auto it = self->stream_of.find(stream);
                if (it == self->stream_of.end()) {
                    // offer() has not written down the joiner yet; it will find the text here and
                    // send it itself.
                    self->early[stream] = description;
                    return;
                }
                id = it->second;
            }
            self->answer(id, description);
        },
        [self](unsigned stream, const Address&, IcePath path) {
            {
                std::lock_guard lock(self->mutex);
                // This frees a place for another joiner. The stream itself stays in the transport
                // and carries the match.
                self->stream_of.erase(stream);
            }
            std::fprintf(stderr, "tarv: a joiner by the code reached this host %s\n", path_words(path));
        },
        [self](unsigned stream) {
            {
                std::lock_guard lock(self->mutex);
                // A joiner that failed gives its place back too, or eight failures would shut the
                // room to newcomers.
                self->stream_of.erase(stream);
            }
            std::fprintf(stderr, "tarv: a joiner by the code found no path to this host\n");
        });
    const std::string notice_topic = m.key.room + "/host";
    const bool ok = m.broker.start(
        place.broker_host, place.broker_port, notice_topic,
        [self](const std::string& topic, std::span<const u8> payload) { self->offer(topic, payload); },
        [self, notice_topic] {
            // On every connection, the first and after the broker came back
            // (whose retained messages may be gone with it).
            self->broker.subscribe(self->key.room + "/offer/+");
            // Retained, so the broker hands it to a joiner who subscribes later, with no need for
            // the host to repeat it.
            self->broker.publish(notice_topic, seal_message(self->key, notice_topic, self->notice()), true);
        },
        error);
    if (!ok) return nullptr;
    return host;
}

// Valid only as long as the host, which owns it.
Transport& CodeHost::transport() { return *impl_->ice; }

// ---- the joiner ----

int join_by_code(const RendezvousPlace& place, const std::string& code, int (*stop)(), CodeJoin& out,
                 std::string& error) {
    // Blocks through the whole exchange, each step with its own limit: 5 s for the broker, 3 for
    // the notice, 5 to gather, 5 for the answer and 10 for the checks. That is 28 s at most,
    // besides stretching the key, looking up names and opening the connection. It returns 0, or
    // kStatusCannotRun with error set.
    RoomKey key;
    if (!room_key(code, key)) {
        error = "no memory to stretch the code";
        return kStatusCannotRun;
    }
    // New for every attempt, so a second try is not taken by the host for a repeat of the first.
    const std::string id = random_id();
    const std::string notice_topic = key.room + "/host", answer_topic = key.room + "/answer/" + id,
                      offer_topic = key.room + "/offer/" + id;
    // Guards the locals below, which the broker's and the agent's handlers fill in while this
    // function waits.
    std::mutex mutex;
    std::condition_variable changed;
    std::string notice, answer;
    bool notice_seen = false;
    std::string gathered;
    bool gathered_done = false, connected = false, failed = false;
    Address peer;
    IcePath path = IcePath::Direct;

    // Declared after the state its handlers use, so it is destroyed, and its thread stopped,
    // before that state goes. The joiner retains nothing at the broker and so gives no will.
    Broker broker;
    if (!broker.start(
            place.broker_host, place.broker_port, "",
            [&](const std::string& topic, std::span<const u8> payload) {
                std::string text;
                if (!open_message(key, topic, payload, text)) return;
                std::lock_guard lock(mutex);
                // The first notice and the first answer are kept and later ones ignored, which is
                // what lets the code below read the strings without the mutex.
                if (topic == notice_topic && !notice_seen) {
                    notice = text;
                    notice_seen = true;
                } else if (topic == answer_topic && answer.empty()) {
                    answer = text;
                }
                changed.notify_all();
            },
            [&] {
                // Both are asked for on connecting, well before the offer goes out: the answer is
                // not retained and would be missed by a late subscription.
                broker.subscribe(notice_topic);
                broker.subscribe(answer_topic);
            },
            error))
        return kStatusCannotRun;
    // Waits until done() holds, which is tested with the mutex held. It sleeps 100 ms at the most,
    // so that stop is asked about ten times a second even when nothing arrives. A stop and a
    // timeout both give false.
    auto wait = [&](int ms, auto done) {
        std::unique_lock lock(mutex);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (stop && stop()) return false;
            if (changed.wait_until(lock, std::min(until, std::chrono::steady_clock::now() +
                                                            std::chrono::milliseconds(100))) ==
                    std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= until)
                return done();
        }
        return true;
    };
    // A retained notice comes at once after the subscription, or never.
    if (!wait(3000, [&] { return notice_seen; })) {
        error = "no game has the code " + code + " at the rendezvous " + script::escaped(place.broker_host) +
                " (a wrong code, or its host has gone)";
        return kStatusCannotRun;
    }
    std::string rest;
    auto f = fields(notice, rest);
    if (!f.count("host") || !f.count("until")) {
        error = "the game of the code " + code + " speaks another version of the rendezvous";
        return kStatusCannotRun;
    }
    // Compared with this machine's own clock. A value that is not a number reads as 0 and so
    // counts as expired.
    if (std::atoll(f["until"].c_str()) < static_cast<long long>(std::time(nullptr))) {
        error = "the code " + code + " has expired: ask the host for a new one";
        return kStatusCannotRun;
    }
    IceServers servers;
    if (!ice_servers(place, servers, error)) return kStatusCannotRun;
    // A relay given on this side wins; only without one are the host's credentials used.
    if (servers.turn_user.empty() && f.count("turn")) {
        std::istringstream t(f["turn"]);
        std::string address;
        int port = 0;
        // Reads the notice's order, split at spaces: address, port, user, password. "A 3478
        // 5000:tarv P" gives port 3478, user "5000:tarv" and password "P".
        t >> address >> port >> servers.turn_user >> servers.turn_password;
        servers.turn_address = address;
        servers.turn_port = port;
    }
    try {
        // It goes into out at once, so a failure further on leaves it there for the caller. There
        // is no other transport: this joiner sends and receives through ICE alone.
        out.transport = std::make_unique<IceTransport>(true, servers, nullptr);
    } catch (const std::runtime_error& e) {
        error = e.what();
        return kStatusCannotRun;
    }
    // Set before add_stream, which may finish gathering at once. They refer to this function's
    // locals, while the transport outlives them, so each return below first takes them off.
    out.transport->on_events(
        [&](unsigned, const std::string& description) {
            std::lock_guard lock(mutex);
            gathered = description;
            gathered_done = true;
            changed.notify_all();
        },
        [&](unsigned, const Address& a, IcePath p) {
            std::lock_guard lock(mutex);
            peer = a;
            path = p;
            connected = true;
            changed.notify_all();
        },
        [&](unsigned) {
            std::lock_guard lock(mutex);
            failed = true;
            changed.notify_all();
        });
    const unsigned stream = out.transport->add_stream();
    // A stream of 0 fails at once instead of waiting five seconds for a gathering that never
    // began.
    bool ok = stream != 0 && wait(5000, [&] { return gathered_done; });
    if (!ok) {
        error = "this machine's ICE candidates could not be gathered";
        out.transport->on_events(nullptr, nullptr, nullptr);
        return kStatusCannotRun;
    }
    // Sealed for this joiner's own topic, whose last part tells the host where to answer. It is
    // not retained, so it reaches only a host that is subscribed now.
    broker.publish(offer_topic, seal_message(key, offer_topic, "offer\n" + gathered), false);
    if (!wait(5000, [&] { return !answer.empty(); })) {
        out.transport->on_events(nullptr, nullptr, nullptr);
        error = "the host of the code " + code + " does not answer";
        return kStatusCannotRun;
    }
    std::string description;
    // Only the ICE lines are wanted; the word "answer" lands in the returned map, which is
    // dropped.
    fields(answer, description);
    // With the host's credentials and candidates in place the agent can begin its checks. On
    // failure set_remote has already filled in error.
    if (!out.transport->set_remote(stream, description, error)) {
        out.transport->on_events(nullptr, nullptr, nullptr);
        return kStatusCannotRun;
    }
    // A reported failure ends the wait early, so connected is asked again: a failure after 2
    // seconds gives up then, not after 10.
    ok = wait(10000, [&] { return connected || failed; }) && connected;
    out.transport->on_events(nullptr, nullptr, nullptr);
    if (!ok) {
        error = "no path to the host of the code " + code + ", not even through the relay";
        return kStatusCannotRun;
    }
    // The address to give to send, and the one receive will report for the host's datagrams.
    out.peer = peer;
    out.path = path;
    return 0;
}

}  // namespace console::net
