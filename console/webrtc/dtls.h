// The DTLS 1.2 server a browser's data channel runs over (RFC 8827): a
// fresh self-signed ECDSA P-256 certificate for each run, whose SHA-256
// fingerprint the page puts in the answer it builds, and one OpenSSL
// session per browser over memory buffers, so that the host's one UDP
// socket carries every peer's records beside its other packets.
//
// The browser is the client (the answer says a=setup:passive). A
// ClientHello first gets a HelloVerifyRequest with a cookie keyed to the
// peer's address; the handshake goes on only when the cookie comes back,
// so a forged source address gets one small answer and nothing more.
#pragma once

#include "webrtc/endpoint.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace console::webrtc {

using Bytes = std::span<const std::uint8_t>;
using Datagram = std::vector<std::uint8_t>;

// "AB:CD:..": a digest as SDP's a=fingerprint writes it (RFC 8122), upper
// case hexadecimal pairs joined by colons.
std::string fingerprint_text(Bytes digest);

// The certificate, its key and the settings every session shares.
class DtlsContext {
public:
    // Makes a new key and certificate: throws std::runtime_error when
    // OpenSSL cannot.
    DtlsContext();
    ~DtlsContext();
    DtlsContext(const DtlsContext&) = delete;
    DtlsContext& operator=(const DtlsContext&) = delete;

    // "sha-256 AB:CD:..." is what the answer carries; this is the part after
    // the algorithm's name.
    const std::string& fingerprint() const { return fingerprint_; }
    SSL_CTX* native() const { return ctx_; }

private:
    SSL_CTX* ctx_ = nullptr;
    std::string fingerprint_;
};

// One browser's session.
class DtlsSession {
public:
    DtlsSession(const DtlsContext& context, const Endpoint& peer);
    ~DtlsSession();
    DtlsSession(const DtlsSession&) = delete;
    DtlsSession& operator=(const DtlsSession&) = delete;

    // One datagram from the peer. What the session answers goes to
    // take_datagrams(), what the records carry to take_received().
    void feed(Bytes datagram);
    // Resends the last flight when OpenSSL's retransmit timer has run out
    // (a second at first, doubling). OpenSSL keeps that timer on the real
    // clock: the tick only gives it the chance.
    void tick();
    // One application message (an SCTP packet) to the peer, as one record.
    bool write(Bytes message);

    std::vector<Datagram> take_datagrams();
    std::vector<Datagram> take_received();

    bool established() const { return established_; }
    // The peer closed, or the handshake failed: the session is over.
    bool over() const { return over_; }
    const Endpoint& peer() const { return peer_; }

private:
    void advance();
    void drain_output();

    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;   // owned by ssl_
    BIO* out_ = nullptr;  // owned by ssl_
    Endpoint peer_;
    bool established_ = false;
    bool over_ = false;
    std::vector<Datagram> datagrams_;
    std::vector<Datagram> received_;
};

}  // namespace console::webrtc
