/*
 * Runs one SCTP association per object on usrsctp, with packets carried in queues instead of on a
 * network. usrsctp's callbacks append outgoing packets and received pieces to the object's Shared,
 * and the owner's thread empties them through take_packets() and take_events(), where messages
 * become channel state and events. A callback reaches a Shared only while its pointer is in the
 * registry, so the constructor adds it before the socket exists and the destructor removes it
 * after the socket is closed. Locks nest in one order: calls(), then registry_lock, then the
 * Shared's own lock.
 */
#include "webrtc/sctp.h"

#include "webrtc/dcep.h"

#include <usrsctp.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace console::webrtc {

// What usrsctp's threads hand to the host's: whole packets to send and
// whole messages (or notifications) received.
struct SctpAssociation::Shared {
    struct Incoming {
        bool notification;
        std::uint16_t stream;
        // In host byte order: receive() has already converted it.
        std::uint32_t ppid;
        Datagram bytes;
    };
    std::mutex lock;
    std::vector<Datagram> packets;
    std::vector<Incoming> incoming;
    std::map<std::uint16_t, Datagram> partial;  // messages that came in pieces
};

namespace {

// With DTLS's 37 bytes a record (AES-GCM) a packet stays within the 1,232
// bytes of UDP that IPv6's least MTU carries.
constexpr std::uint32_t kPathMtu = 1180;

// Held around every call into usrsctp from our side.
std::mutex& calls() {
    static std::mutex m;
    return m;
}

// The associations alive: a callback for one that is gone finds nothing.
// Never destroyed: an association that a static's destructor closes at
// exit (a host owned by one) still finds them, whatever the order statics
// go in.
std::mutex& registry_lock = *new std::mutex;
std::set<SctpAssociation::Shared*>& registry = *new std::set<SctpAssociation::Shared*>;
// Counts finished constructions only. A constructor that throws has not added to it, and its
// destructor never runs to subtract.
std::atomic<std::size_t> alive_count{0};

// `address` is the Shared pointer given to usrsctp as the association's address. The registry lock
// is held until the packet is copied, so the destructor cannot remove and free the Shared between
// the lookup and the push.
int conn_output(void* address, void* buffer, std::size_t length, std::uint8_t, std::uint8_t) {
    std::lock_guard<std::mutex> r(registry_lock);
    auto* shared = static_cast<SctpAssociation::Shared*>(address);
    if (registry.count(shared) == 0) return 0;
    std::lock_guard<std::mutex> l(shared->lock);
    auto* bytes = static_cast<const std::uint8_t*>(buffer);
    shared->packets.emplace_back(bytes, bytes + length);
    return 0;
}

// Gathers the pieces of a message until MSG_EOR marks the last one: pieces of 1,000 and 200 bytes
// become a single Incoming of 1,200. The data is this callback's to free, whether or not the
// association is still registered.
int receive(struct socket*, union sctp_sockstore, void* data, std::size_t length, struct sctp_rcvinfo info,
            int flags, void* ulp) {
    if (data == nullptr) return 1;
    {
        std::lock_guard<std::mutex> r(registry_lock);
        auto* shared = static_cast<SctpAssociation::Shared*>(ulp);
        if (registry.count(shared) != 0) {
            std::lock_guard<std::mutex> l(shared->lock);
            auto* bytes = static_cast<const std::uint8_t*>(data);
            bool notification = (flags & MSG_NOTIFICATION) != 0;
            // Notifications gather under 0xFFFF, apart from the streams: the association accepts
            // 1,024 incoming streams, so a stream's id stays far below it.
            Datagram& piece = shared->partial[notification ? 0xFFFF : info.rcv_sid];
            piece.insert(piece.end(), bytes, bytes + length);
            if (flags & MSG_EOR) {
                shared->incoming.push_back({notification, info.rcv_sid, ntohl(info.rcv_ppid), std::move(piece)});
                shared->partial.erase(notification ? 0xFFFF : info.rcv_sid);
            }
        }
    }
    std::free(data);
    return 1;
}

// Takes calls() itself, so it must run before the caller locks that mutex, which is not recursive.
void start_usrsctp() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard<std::mutex> c(calls());
        // No UDP encapsulation of its own: the packets go through DTLS.
        usrsctp_init(0, conn_output, nullptr);
        // Browsers neither use nor expect ECN on data channels.
        usrsctp_sysctl_set_sctp_ecn_enable(0);
        // send_on() depends on partial reliability to send a message without retransmitting it.
        usrsctp_sysctl_set_sctp_pr_enable(1);
    });
}

// The size of T goes to usrsctp as the option's length, so the value must have exactly the type
// the option expects, as `on` is an int and not a bool.
template <typename T>
bool option(struct socket* s, int level, int name, const T& value) {
    return usrsctp_setsockopt(s, level, name, &value, sizeof value) == 0;
}

}  // namespace

std::size_t SctpAssociation::alive() { return alive_count.load(); }

SctpAssociation::SctpAssociation() : shared_(std::make_shared<Shared>()) {
    start_usrsctp();
    {
        // Registered first, because connecting below already produces a packet, and conn_output()
        // discards packets of an unknown Shared.
        std::lock_guard<std::mutex> r(registry_lock);
        registry.insert(shared_.get());
    }
    std::lock_guard<std::mutex> c(calls());
    usrsctp_register_address(shared_.get());
    socket_ = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, receive, nullptr, 0, shared_.get());
    bool ready = socket_ != nullptr && usrsctp_set_non_blocking(socket_, 1) == 0;
    if (ready) {
        // Closing aborts at once: there is nothing to flush that matters.
        struct linger linger{1, 0};
        // Without this neither reset_stream() nor the browser's way of closing a channel would
        // work.
        sctp_assoc_value reset{SCTP_ALL_ASSOC, SCTP_ENABLE_RESET_STREAM_REQ};
        int on = 1;
        sctp_initmsg init{};
        // The stream counts travel in the first handshake packet, so they have to be set before
        // usrsctp_connect().
        init.sinit_num_ostreams = 1024;
        init.sinit_max_instreams = 1024;
        ready = option(socket_, SOL_SOCKET, SO_LINGER, linger) &&
                option(socket_, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, reset) &&
                option(socket_, IPPROTO_SCTP, SCTP_NODELAY, on) &&
                option(socket_, IPPROTO_SCTP, SCTP_RECVRCVINFO, on) &&
                option(socket_, IPPROTO_SCTP, SCTP_INITMSG, init);
        // No packet larger than every path carries: no discovery of the path's
        // MTU, which would need packets to be lost first.
        sctp_paddrparams path{};
        path.spp_flags = SPP_PMTUD_DISABLE;
        // 1,180 bytes and DTLS's 37 make 1,217, which leaves 15 to spare under 1,232.
        path.spp_pathmtu = kPathMtu;
        ready = ready && option(socket_, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, path);
        // These are the two events on_notification() handles; another one would need a case there
        // as well.
        for (std::uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT}) {
            sctp_event ev{};
            ev.se_assoc_id = SCTP_ALL_ASSOC;
            ev.se_on = 1;
            ev.se_type = type;
            ready = ready && option(socket_, IPPROTO_SCTP, SCTP_EVENT, ev);
        }
    }
    // The same address serves for bind and connect. It is no network address but the Shared
    // pointer, the key by which feed() and conn_output() name this association.
    sockaddr_conn self{};
    self.sconn_family = AF_CONN;
    self.sconn_port = htons(kSctpPort);
    self.sconn_addr = shared_.get();
    ready = ready && usrsctp_bind(socket_, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0;
    if (ready) {
        int r = usrsctp_connect(socket_, reinterpret_cast<sockaddr*>(&self), sizeof self);
        // The socket does not block, so a connect in progress is the normal result; the handshake
        // goes on as feed() brings the browser's packets.
        ready = r == 0 || errno == EINPROGRESS;
    }
    // A destructor does not run for an object whose constructor throws, so what was set up is
    // undone here, in the destructor's order.
    if (!ready) {
        if (socket_) usrsctp_close(socket_);
        usrsctp_deregister_address(shared_.get());
        std::lock_guard<std::mutex> r(registry_lock);
        registry.erase(shared_.get());
        throw std::runtime_error("cannot start an SCTP association");
    }
    ++alive_count;
}

// The socket closes while the Shared is still registered, so callbacks made by the closing find
// it. Once it is erased, a late callback from a timer thread finds nothing and does no harm.
SctpAssociation::~SctpAssociation() {
    {
        std::lock_guard<std::mutex> c(calls());
        if (socket_) usrsctp_close(socket_);
        usrsctp_deregister_address(shared_.get());
    }
    std::lock_guard<std::mutex> r(registry_lock);
    registry.erase(shared_.get());
    --alive_count;
}

// Sets closed_ directly and not through closing(), so a caller that closes gets no closed event.
// The null socket_ keeps the destructor from closing twice and turns later feeds and sends into
// no-ops. The Shared stays registered, which leaves the queued packets there to take.
void SctpAssociation::close() {
    std::lock_guard<std::mutex> c(calls());
    if (socket_) usrsctp_close(socket_);
    socket_ = nullptr;
    closed_ = true;
}

// What the packet leads to, replies or messages, comes back through conn_output() and receive()
// and waits in the queues. The final 0 is the packet's ECN bits, which are not used here.
void SctpAssociation::feed(Bytes packet) {
    if (packet.empty() || socket_ == nullptr) return;
    std::lock_guard<std::mutex> c(calls());
    usrsctp_conninput(shared_.get(), packet.data(), packet.size(), 0);
}

std::vector<Datagram> SctpAssociation::take_packets() {
    std::lock_guard<std::mutex> l(shared_->lock);
    return std::exchange(shared_->packets, {});
}

// The queue is swapped out and the lock released before anything is handled. Handling can send an
// ACK or reset a stream, and usrsctp may then call conn_output() on this same thread, which takes
// that lock again: holding it here would deadlock. Packets made while handling are in the queue
// afterwards, so take_packets() should follow this call.
std::vector<SctpAssociation::Event> SctpAssociation::take_events() {
    std::vector<Shared::Incoming> incoming;
    {
        std::lock_guard<std::mutex> l(shared_->lock);
        incoming = std::exchange(shared_->incoming, {});
    }
    for (auto& in : incoming) {
        if (in.notification)
            on_notification(in.bytes);
        else
            on_message(in.stream, in.ppid, in.bytes);
    }
    return std::exchange(events_, {});
}

void SctpAssociation::on_message(std::uint16_t stream, std::uint32_t ppid, Bytes data) {
    if (closed_) return;
    if (ppid == kPpidControl) {
        auto open = parse_dcep_open(data);
        if (!open) return;  // an ACK of ours echoed, or nothing we know
        // One channel per association: once channel_ is set, a further open is answered by
        // resetting its stream.
        if (channel_ < 0 && open->unordered_without_retransmits()) {
            // RFC 8832: the ACK goes on the channel's stream, ordered and
            // reliable, before anything else on it.
            if (send_on(stream, kPpidControl, encode_dcep_ack(), false)) {
                // Set only when usrsctp accepted the ACK. Until then opened() is false and send()
                // refuses, so no message of ours can go ahead of the ACK.
                channel_ = stream;
                events_.push_back({Event::Kind::opened, {}});
            }
        } else {
            reset_stream(stream);
        }
        return;
    }
    // Before a channel opens channel_ is -1, which no stream number equals, so early messages are
    // dropped here too.
    if (static_cast<int>(stream) != channel_) return;
    switch (ppid) {
    case kPpidBinary:
    case kPpidString: events_.push_back({Event::Kind::message, Datagram(data.begin(), data.end())}); break;
    // SCTP cannot carry an empty message, so WebRTC marks one with its own PPID and a filler byte.
    // The filler is left out of the event.
    case kPpidBinaryEmpty:
    case kPpidStringEmpty: events_.push_back({Event::Kind::message, {}}); break;
    default: break;
    }
}

void SctpAssociation::on_notification(Bytes data) {
    if (data.size() < sizeof(sctp_notification::sn_header)) return;
    // Copied into a zeroed union because the bytes may be unaligned or shorter than the union.
    // Each branch still checks the size of its own structure before it uses the fields.
    sctp_notification n;
    std::memset(&n, 0, sizeof n);
    std::memcpy(&n, data.data(), std::min(data.size(), sizeof n));
    if (n.sn_header.sn_type == SCTP_ASSOC_CHANGE && data.size() >= sizeof(sctp_assoc_change)) {
        switch (n.sn_assoc_change.sac_state) {
        case SCTP_COMM_LOST:
        case SCTP_SHUTDOWN_COMP:
        case SCTP_CANT_STR_ASSOC: closing(); break;
        default: break;
        }
    } else if (n.sn_header.sn_type == SCTP_STREAM_RESET_EVENT && data.size() >= sizeof(sctp_stream_reset_event)) {
        // The browser closes a channel by resetting its outgoing stream,
        // which is our incoming one.
        std::size_t count = (data.size() - sizeof(sctp_stream_reset_event)) / sizeof(std::uint16_t);
        // The stream numbers follow the fixed part, two bytes each: four bytes after it mean two
        // streams. They are read from `data`, since the union's copy may cut the list short.
        const auto* list = data.data() + sizeof(sctp_stream_reset_event);
        std::uint16_t flags = n.sn_strreset_event.strreset_flags;
        if ((flags & SCTP_STREAM_RESET_INCOMING_SSN) == 0) return;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t sid;
            std::memcpy(&sid, list + 2 * i, sizeof sid);
            if (static_cast<int>(sid) == channel_) {
                // Resets our direction as well, so that the stream is closed both ways, and then
                // reports the close.
                reset_stream(sid);
                closing();
            }
        }
    }
}

// May be reached more than once, by a stream reset and then by the loss of the association, but
// closed_ lets just one event through. The socket stays open until close() or the destructor.
void SctpAssociation::closing() {
    if (closed_) return;
    closed_ = true;
    events_.push_back({Event::Kind::closed, {}});
}

bool SctpAssociation::send(Bytes message) {
    if (!opened() || message.empty()) return false;
    return send_on(static_cast<std::uint16_t>(channel_), kPpidBinary, message, true);
}

// True only when usrsctp took the whole message. The socket does not block, so a full send buffer
// shows as false and the message is not kept for later.
bool SctpAssociation::send_on(std::uint16_t stream, std::uint32_t ppid, Bytes message, bool unordered) {
    if (socket_ == nullptr) return false;
    sctp_sendv_spa spa{};
    spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
    spa.sendv_sndinfo.snd_sid = stream;
    spa.sendv_sndinfo.snd_ppid = htonl(ppid);
    spa.sendv_sndinfo.snd_flags = SCTP_EOR;
    if (unordered) {
        spa.sendv_sndinfo.snd_flags |= SCTP_UNORDERED;
        spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
        spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_RTX;
        // With the RTX policy the value is the number of retransmissions allowed: 0 sends the
        // message once and gives it up if it is lost.
        spa.sendv_prinfo.pr_value = 0;
    }
    std::lock_guard<std::mutex> c(calls());
    return usrsctp_sendv(socket_, message.data(), message.size(), nullptr, 0, &spa, sizeof spa, SCTP_SENDV_SPA, 0) ==
           static_cast<ssize_t>(message.size());
}

void SctpAssociation::reset_stream(std::uint16_t stream) {
    if (socket_ == nullptr) return;
    // The structure ends in a list of streams with no size of its own, so the buffer adds room for
    // one number after it.
    std::vector<std::uint8_t> storage(sizeof(sctp_reset_streams) + sizeof(std::uint16_t));
    auto* reset = reinterpret_cast<sctp_reset_streams*>(storage.data());
    reset->srs_assoc_id = SCTP_ALL_ASSOC;
    reset->srs_flags = SCTP_STREAM_RESET_OUTGOING;
    reset->srs_number_streams = 1;
    std::memcpy(storage.data() + sizeof(sctp_reset_streams), &stream, sizeof stream);
    std::lock_guard<std::mutex> c(calls());
    usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_RESET_STREAMS, storage.data(),
                       static_cast<socklen_t>(storage.size()));
}

}  // namespace console::webrtc
