// A host that browsers reach over WebRTC with no signalling server: an
// ICE-lite peer on the host's own UDP port. The page builds the host's
// answer from the link's info (the host's address and port, its ICE ufrag
// and password, its certificate's fingerprint), so nothing but the page's
// own datagrams ever reaches the host.
//
// The host's socket reads every datagram; those whose first byte is 0-3
// (STUN) or 20-63 (DTLS) come here (RFC 7983), the rest are the game's.
// Per browser: connectivity checks, then DTLS, then SCTP with one data
// channel, and inside the channel the game's packets.
//
// What a stranger can do: a STUN request without the password gets no
// answer and leaves no state; DTLS from an address that has not passed a
// check is dropped; an answer is never larger than the request until the
// DTLS handshake has proved the address (a cookie came back); at most
// `peers` browsers at once, `per_address` from one machine; a browser whose
// checks stop for `consent` is dropped (RFC 7675). What is dropped is told
// at most one line a second.
#pragma once

#include "webrtc/dtls.h"
#include "webrtc/endpoint.h"
#include "webrtc/sctp.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace console::webrtc {

// What the link carries to the page.
struct LinkInfo {
    std::string ufrag;        // ICE user fragment, a=ice-ufrag
    std::string password;     // ICE password, a=ice-pwd
    std::string fingerprint;  // a=fingerprint:sha-256 ...
};

class Host {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    struct Limits {
        std::size_t peers = 16;
        std::size_t per_address = 2;
        Clock::duration consent = std::chrono::seconds(30);
    };
    struct Callbacks {
        std::function<void(const Endpoint& to, Bytes datagram)> send;  // a datagram for the socket
        std::function<void(const Endpoint& peer)> opened;             // its channel is open
        std::function<void(const Endpoint& peer, Bytes message)> message;
        std::function<void(const Endpoint& peer)> closed;             // after opened only
        std::function<void(const std::string& line)> log;             // about strangers
    };
    struct Counters {
        std::size_t peers = 0;         // addresses that passed a check
        std::size_t sessions = 0;      // of them, in DTLS
        std::size_t associations = 0;  // of them, with SCTP
        std::uint64_t answered = 0;    // STUN answers sent
        std::uint64_t dropped = 0;     // datagrams dropped, of strangers or over a limit
        std::uint64_t log_lines = 0;
    };

    // A fresh ufrag, password and certificate; throws std::runtime_error
    // when OpenSSL or usrsctp cannot start.
    explicit Host(Callbacks callbacks, Limits limits);
    explicit Host(Callbacks callbacks) : Host(std::move(callbacks), Limits{}) {}
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const LinkInfo& link() const { return link_; }

    // Whether a datagram that begins with this byte is the host's (STUN or
    // DTLS), by RFC 7983's ranges.
    static bool takes(std::uint8_t first_byte) { return first_byte <= 3 || (first_byte >= 20 && first_byte <= 63); }

    void feed(const Endpoint& from, Bytes datagram, Time now);
    // Consent by `now`; DTLS retransmits (on OpenSSL's clock) and SCTP's
    // (queued by usrsctp's timer thread) go out from here: call it every few
    // tens of milliseconds.
    void tick(Time now);
    // A message on the peer's channel; false when it has none open.
    bool send(const Endpoint& peer, Bytes message);
    // Drops a peer (its association is aborted).
    void drop(const Endpoint& peer);

    Counters counters() const;

private:
    struct Peer {
        Time last_check;
        bool proved = false;  // the DTLS handshake finished: the address is real
        bool opened = false;
        std::unique_ptr<DtlsSession> dtls;
        std::unique_ptr<SctpAssociation> sctp;
    };
    using Peers = std::map<Endpoint, Peer>;

    void stun(const Endpoint& from, Bytes datagram, Time now);
    void dtls(const Endpoint& from, Bytes datagram, Time now);
    // Moves everything waiting between the peer's layers and out to the
    // socket; collects the peer's events.
    void pump(const Endpoint& at, Peer& peer);
    void remove(Peers::iterator it);
    void dispatch();
    // The line is made only when it is said.
    void stranger(const std::function<std::string()>& line, Time now);

    Callbacks callbacks_;
    Limits limits_;
    LinkInfo link_;
    std::unique_ptr<DtlsContext> context_;
    Peers peers_;
    struct Pending {
        SctpAssociation::Event::Kind kind;
        Endpoint peer;
        Datagram bytes;
    };
    std::vector<Pending> pending_;
    bool dispatching_ = false;

    Counters counters_;
    Time last_line_{};
    bool spoke_ = false;
    std::uint64_t untold_ = 0;
};

}  // namespace console::webrtc
