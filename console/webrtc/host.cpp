/*
 * Serves many browsers from one stream of datagrams, sorting them by first byte into STUN and
 * DTLS. A peer enters peers_ through a valid connectivity check, gains a DTLS session with its
 * first DTLS datagram and an SCTP association once that handshake is done. pump() carries data up
 * and down those layers, queueing events in pending_, and dispatch() hands them to the callbacks
 * after the peers have been updated. tick() has to be called regularly for resends and for
 * removing silent peers.
 */
#include "webrtc/host.h"

#include "webrtc/stun.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <utility>

namespace console::webrtc {

namespace {

// ICE's characters for ufrag and password (RFC 8839, ice-char).
std::string random_ice_text(std::size_t length) {
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes(length);
    if (RAND_bytes(bytes.data(), static_cast<int>(length)) != 1) throw std::runtime_error("no random bytes");
    std::string out;
    // 256 is a multiple of 64, so the remainder favours no character. A byte of 200 gives 200 % 64
    // = 8, the letter I.
    for (unsigned char b : bytes) out += chars[b % 64];
    return out;
}

// A long ufrag keeps every request that names it larger than its answer:
// the USERNAME alone is 4 + 16 + 1 + the browser's 4 or more bytes, and an
// answer to IPv6 is 76 bytes.
constexpr std::size_t kUfragLength = 16;
constexpr std::size_t kPasswordLength = 24;  // RFC 8839 asks for 22 or more

}  // namespace

Host::Host(Callbacks callbacks, Limits limits)
    : callbacks_(std::move(callbacks)), limits_(limits), context_(std::make_unique<DtlsContext>()) {
    // stun() checks requests against this one pair, so all browsers share it and are told apart by
    // address.
    link_.ufrag = random_ice_text(kUfragLength);
    link_.password = random_ice_text(kPasswordLength);
    link_.fingerprint = context_->fingerprint();
}

// Removing a peer may still send an ABORT, so the send callback has to be usable until this ends.
// The closed events queued here are not dispatched.
Host::~Host() {
    while (!peers_.empty()) remove(peers_.begin());
}

void Host::feed(const Endpoint& from, Bytes datagram, Time now) {
    if (datagram.empty() || !from.valid()) return;
    if (datagram[0] <= 3)
        stun(from, datagram, now);
    else if (takes(datagram[0]))
        dtls(from, datagram, now);
    // Runs last because callbacks may call drop(), which would erase a peer that the functions
    // above still refer to.
    dispatch();
}

void Host::stun(const Endpoint& from, Bytes datagram, Time now) {
    StunVerdict verdict{};
    auto request = check_binding_request(datagram, link_.ufrag, link_.password, &verdict);
    if (!request) {
        ++counters_.dropped;
        stranger([&] { return "STUN from " + from.text() + " dropped: " + stun_verdict_text(verdict); }, now);
        return;
    }
    // A known address skips the limits, so browsers already admitted keep getting answers when the
    // host is full.
    auto it = peers_.find(from);
    if (it == peers_.end()) {
        std::size_t same = 0;
        // Ports are ignored here, so two connections from one machine count as two. With
        // per_address at 2, a third is refused.
        for (const auto& [at, peer] : peers_) same += at.same_address(from) ? 1 : 0;
        if (peers_.size() >= limits_.peers || same >= limits_.per_address) {
            ++counters_.dropped;
            const char* why = same >= limits_.per_address ? "too many browsers from that address" : "too many browsers";
            stranger([&] { return "STUN from " + from.text() + " dropped: " + why; }, now);
            return;
        }
        it = peers_.emplace(from, Peer{}).first;
    }
    // Only a valid check renews this time. DTLS traffic does not, so a browser that stops checking
    // is removed by tick() even while it sends data.
    it->second.last_check = now;
    auto answer = answer_binding_request(*request, from, link_.password);
    // The size rule ends with proved: a finished handshake, cookie included, shows that the peer
    // receives at this address. Until then an answer of 76 bytes needs a request of at least 76.
    if (!it->second.proved && answer.size() > datagram.size()) {
        // Whoever knows the password could still forge the address: an
        // answer larger than the request would make us an amplifier.
        ++counters_.dropped;
        stranger([&] { return "STUN from " + from.text() + " dropped: smaller than its answer"; }, now);
        return;
    }
    ++counters_.answered;
    callbacks_.send(from, answer);
}

void Host::dtls(const Endpoint& from, Bytes datagram, Time now) {
    auto it = peers_.find(from);
    if (it == peers_.end()) {
        ++counters_.dropped;
        stranger([&] { return "DTLS from " + from.text() + " dropped: no connectivity check passed"; }, now);
        return;
    }
    Peer& peer = it->second;
    // The session is made only now, so a peer that sends nothing but checks costs no OpenSSL
    // state.
    if (!peer.dtls) {
        try {
            peer.dtls = std::make_unique<DtlsSession>(*context_, from);
        } catch (const std::exception& e) {
            if (callbacks_.log) callbacks_.log("browser at " + from.text() + ": " + e.what());
            remove(it);
            return;
        }
    }
    peer.dtls->feed(datagram);
    pump(from, peer);
    // This comes last because remove() destroys the peer that the reference above names.
    if (peer.dtls->over() || (peer.sctp && peer.sctp->closed())) remove(it);
}

// Order matters: decrypted records go into SCTP first, then its events and reply packets are
// taken, and the datagrams last, since each write() adds to them.
void Host::pump(const Endpoint& at, Peer& peer) {
    if (!peer.dtls) return;
    if (peer.dtls->established() && !peer.proved) {
        // Set before the attempt, so an association that could not be made is not tried again on
        // each later call.
        peer.proved = true;
        try {
            peer.sctp = std::make_unique<SctpAssociation>();
        } catch (const std::exception& e) {
            if (callbacks_.log) callbacks_.log(std::string("browser at ") + at.text() + ": " + e.what());
        }
    }
    if (peer.sctp) {
        for (auto& packet : peer.dtls->take_received()) peer.sctp->feed(packet);
        for (auto& event : peer.sctp->take_events()) {
            if (event.kind == SctpAssociation::Event::Kind::opened) peer.opened = true;
            // A close is passed on only after an open, so the callbacks see them in pairs.
            if (event.kind != SctpAssociation::Event::Kind::closed || peer.opened)
                pending_.push_back({event.kind, at, std::move(event.bytes)});
            if (event.kind == SctpAssociation::Event::Kind::closed) peer.opened = false;
        }
        for (auto& packet : peer.sctp->take_packets()) peer.dtls->write(packet);
    } else {
        // Without an association nobody reads the records, and taking them keeps the list from
        // growing.
        peer.dtls->take_received();
    }
    for (auto& datagram : peer.dtls->take_datagrams()) callbacks_.send(at, datagram);
}

void Host::tick(Time now) {
    for (auto it = peers_.begin(); it != peers_.end();) {
        // Taken before remove(it) can erase the element that it points at.
        auto next = std::next(it);
        Peer& peer = it->second;
        if (now - peer.last_check > limits_.consent) {
            remove(it);
        } else {
            if (peer.dtls) peer.dtls->tick();
            pump(it->first, peer);
            if ((peer.dtls && peer.dtls->over()) || (peer.sctp && peer.sctp->closed())) remove(it);
        }
        it = next;
    }
    // Reports the count left over from a burst when no further stranger comes along to trigger a
    // line.
    if (untold_ > 0 && now - last_line_ >= std::chrono::seconds(1)) {
        ++counters_.log_lines;
        if (callbacks_.log) callbacks_.log(std::to_string(untold_) + " more datagrams from strangers dropped");
        untold_ = 0;
        last_line_ = now;
    }
    dispatch();
}

// False means an unknown peer, a channel not open, or a refusal by the association. Events that
// pump() queues here wait for the next feed(), tick() or drop(), as this function does not
// dispatch.
bool Host::send(const Endpoint& at, Bytes message) {
    auto it = peers_.find(at);
    if (it == peers_.end() || !it->second.sctp || !it->second.opened) return false;
    bool sent = it->second.sctp->send(message);
    pump(at, it->second);
    return sent;
}

void Host::drop(const Endpoint& at) {
    auto it = peers_.find(at);
    if (it != peers_.end()) remove(it);
    dispatch();
}

// The iterator and references to the peer are invalid afterwards. The last packets have to become
// records and then datagrams before the erase, because the session that encrypts them goes with
// the peer.
void Host::remove(Peers::iterator it) {
    Peer& peer = it->second;
    if (peer.sctp && peer.dtls) {
        // The ABORT, so that the browser's channel closes at once.
        if (!peer.sctp->closed()) peer.sctp->close();
        for (auto& packet : peer.sctp->take_packets()) peer.dtls->write(packet);
        for (auto& datagram : peer.dtls->take_datagrams()) callbacks_.send(it->first, datagram);
    }
    // pump() clears opened when it queues a close itself, so the callback is not told twice.
    if (peer.opened) pending_.push_back({SctpAssociation::Event::Kind::closed, it->first, {}});
    peers_.erase(it);
}

void Host::dispatch() {
    // Callbacks may send or drop: they run once the peers are in order, and
    // what they cause waits for the loop below.
    if (dispatching_) return;
    dispatching_ = true;
    while (!pending_.empty()) {
        // The batch is moved out first: a callback that adds to pending_ would otherwise
        // invalidate the loop over it. The outer loop then picks up what was added.
        auto events = std::exchange(pending_, {});
        for (auto& e : events) {
            switch (e.kind) {
            case SctpAssociation::Event::Kind::opened:
                if (callbacks_.opened) callbacks_.opened(e.peer);
                break;
            case SctpAssociation::Event::Kind::message:
                if (callbacks_.message) callbacks_.message(e.peer, e.bytes);
                break;
            case SctpAssociation::Event::Kind::closed:
                if (callbacks_.closed) callbacks_.closed(e.peer);
                break;
            }
        }
    }
    dispatching_ = false;
}

// Logs at most one line a second about strangers. Of 500 bad datagrams within a second the first
// is logged and 499 are counted, and a later line or tick() tells the number. The text comes as a
// function so that it is built only when it will be used.
void Host::stranger(const std::function<std::string()>& line, Time now) {
    // spoke_ lets the first line through whatever last_line_ holds at the start.
    if (spoke_ && now - last_line_ < std::chrono::seconds(1)) {
        ++untold_;
        return;
    }
    spoke_ = true;
    last_line_ = now;
    ++counters_.log_lines;
    std::string told = line();
    if (untold_ > 0) told += " (and " + std::to_string(untold_) + " more since the last line)";
    untold_ = 0;
    if (callbacks_.log) callbacks_.log(told);
}

Host::Counters Host::counters() const {
    // The running totals are copied, while the three live figures are counted afresh from peers_.
    Counters c = counters_;
    c.peers = peers_.size();
    c.sessions = 0;
    c.associations = 0;
    for (const auto& [at, peer] : peers_) {
        c.sessions += peer.dtls ? 1 : 0;
        c.associations += peer.sctp ? 1 : 0;
    }
    return c;
}

}  // namespace console::webrtc
