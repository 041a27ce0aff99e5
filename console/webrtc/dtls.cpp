/*
 * Runs the server side of DTLS without touching a socket. DtlsContext makes the key, the
 * certificate and the settings once, and a DtlsSession per peer moves bytes between two memory
 * buffers and OpenSSL. A datagram given to feed() drives the handshake or is decrypted by
 * advance(), and drain_output() collects what OpenSSL wants sent. The caller has to empty both
 * lists with the take functions after feed(), tick() or write(), since nothing is sent from here.
 */
#include "webrtc/dtls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace console::webrtc {

namespace {

// Browsers send UDP datagrams of at most about 1200 bytes; a flight cut to
// that fits every path the page may take.
constexpr long kMtu = 1200;
constexpr int kValidDays = 30;

// The cookie's key, new for each process: a cookie proves only that the
// peer got our HelloVerifyRequest at the address it claims.
std::array<unsigned char, 32>& cookie_key() {
    // The static is filled on the first call. If the lambda throws, it stays uninitialised and the
    // next call tries again.
    static std::array<unsigned char, 32> key = [] {
        std::array<unsigned char, 32> k{};
        if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) throw std::runtime_error("no random bytes");
        return k;
    }();
    return key;
}

// The cookie is an HMAC over the peer's whole socket address, port included, so one issued to port
// 5000 fails from port 5001. The session is found through the app data its constructor sets, which
// therefore has to come before any handshake step. OpenSSL takes 1 as success and 0 as failure.
int make_cookie(SSL* ssl, unsigned char* cookie, unsigned int* length) {
    auto* session = static_cast<const DtlsSession*>(SSL_get_app_data(ssl));
    const Endpoint& peer = session->peer();
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), cookie_key().data(), static_cast<int>(cookie_key().size()),
             reinterpret_cast<const unsigned char*>(peer.address()), peer.length, cookie, &size) == nullptr)
        return 0;
    *length = size;
    return 1;
}

// No cookie is stored: the expected one is computed again from the address. The lengths are
// compared first, so that CRYPTO_memcmp, whose time does not depend on where the bytes differ,
// reads no further than the cookie received.
int check_cookie(SSL* ssl, const unsigned char* cookie, unsigned int length) {
    unsigned char want[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (make_cookie(ssl, want, &size) != 1) return 0;
    return length == size && CRYPTO_memcmp(cookie, want, size) == 0 ? 1 : 0;
}

// There is no signalling channel, so the browser's fingerprint is not known
// ahead: any certificate will do, and what authenticates the browser is
// that it knew the ICE password that the link carried.
int accept_any(int, X509_STORE_CTX*) { return 1; }

// Takes the oldest error in OpenSSL's queue for this thread. When the queue is empty the exception
// carries only the caller's words.
[[noreturn]] void fail(const char* what) {
    unsigned long e = ERR_get_error();
    char text[256] = "";
    if (e != 0) ERR_error_string_n(e, text, sizeof text);
    throw std::runtime_error(std::string(what) + (e ? std::string(": ") + text : std::string()));
}

}  // namespace

// The bytes 0x0A 0xFF give "0A:FF". A SHA-256 digest of 32 bytes gives 64 digits and 31 colons,
// and an empty digest gives an empty string.
std::string fingerprint_text(Bytes digest) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        if (i) out += ':';
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

DtlsContext::DtlsContext() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) fail("cannot make an ECDSA key");
    X509* cert = X509_new();
    if (cert == nullptr) {
        EVP_PKEY_free(key);
        fail("cannot make a certificate");
    }
    std::array<unsigned char, 8> serial{};
    RAND_bytes(serial.data(), static_cast<int>(serial.size()));
    serial[0] &= 0x7F;  // a positive number
    BIGNUM* bn = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(cert, 2);
    // Starting a day back keeps the certificate within its dates for a clock that is up to a day
    // slow.
    X509_gmtime_adj(X509_getm_notBefore(cert), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(kValidDays) * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("tarv"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    // The signature covers the fields set above, so they have to be complete by now. The
    // fingerprint is taken after signing because it is a digest of the whole certificate,
    // signature included.
    bool signed_ok = X509_sign(cert, key, EVP_sha256()) > 0;

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    bool digested = signed_ok && X509_digest(cert, EVP_sha256(), digest.data(), &size) == 1;
    if (digested) fingerprint_ = fingerprint_text(Bytes(digest.data(), size));

    ctx_ = digested ? SSL_CTX_new(DTLS_server_method()) : nullptr;
    bool ready = ctx_ != nullptr && SSL_CTX_use_certificate(ctx_, cert) == 1 && SSL_CTX_use_PrivateKey(ctx_, key) == 1 &&
                 SSL_CTX_check_private_key(ctx_) == 1 && SSL_CTX_set_min_proto_version(ctx_, DTLS1_2_VERSION) == 1 &&
                 SSL_CTX_set_max_proto_version(ctx_, DTLS1_2_VERSION) == 1 &&
                 SSL_CTX_set_cipher_list(ctx_, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                                               "ECDHE-ECDSA-CHACHA20-POLY1305") == 1;
    // The SSL_CTX holds its own references to both, so these are released on success and failure
    // alike. It has to happen before fail(), which throws, and a constructor that throws gets no
    // destructor call.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ready) {
        if (ctx_) SSL_CTX_free(ctx_);
        ctx_ = nullptr;
        fail("cannot set up DTLS");
    }
    // Cookie exchange makes OpenSSL send the HelloVerifyRequest. NO_QUERY_MTU makes it use the
    // size each session sets, as a memory buffer has no path to ask about.
    SSL_CTX_set_options(ctx_, SSL_OP_COOKIE_EXCHANGE | SSL_OP_NO_QUERY_MTU | SSL_OP_NO_TICKET);
    SSL_CTX_set_read_ahead(ctx_, 1);
    SSL_CTX_set_cookie_generate_cb(ctx_, make_cookie);
    SSL_CTX_set_cookie_verify_cb(ctx_, check_cookie);
    // The browser has to present a certificate, though accept_any passes whichever it is.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, accept_any);
    // Makes the key now, so that a lack of random bytes is thrown from here and not from a
    // callback with OpenSSL's C code beneath it.
    cookie_key();
}

DtlsContext::~DtlsContext() { SSL_CTX_free(ctx_); }

DtlsSession::DtlsSession(const DtlsContext& context, const Endpoint& peer) : peer_(peer) {
    ssl_ = SSL_new(context.native());
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    // The three free functions accept null, so whichever of the objects were made are released.
    if (ssl_ == nullptr || in_ == nullptr || out_ == nullptr) {
        BIO_free(in_);
        BIO_free(out_);
        SSL_free(ssl_);
        fail("cannot start a DTLS session");
    }
    // An empty buffer is "try again", not the end of the stream.
    BIO_set_mem_eof_return(in_, -1);
    BIO_set_mem_eof_return(out_, -1);
    // From here ssl_ owns both buffers, and SSL_free in the destructor releases them too.
    SSL_set_bio(ssl_, in_, out_);
    // OpenSSL keeps this raw pointer for the cookie callbacks, so the session has to stay at one
    // address for its whole life.
    SSL_set_app_data(ssl_, this);
    SSL_set_mtu(ssl_, kMtu);
    DTLS_set_link_mtu(ssl_, kMtu);
    SSL_set_accept_state(ssl_);
}

DtlsSession::~DtlsSession() { SSL_free(ssl_); }

void DtlsSession::feed(Bytes datagram) {
    if (over_ || datagram.empty()) return;
    // The buffer holds exactly this datagram: OpenSSL reads a datagram whole.
    BIO_reset(in_);
    BIO_write(in_, datagram.data(), static_cast<int>(datagram.size()));
    advance();
    BIO_reset(in_);
}

// Once the handshake completes, control goes straight on to reading, so application data already
// at hand is not left behind. Until then a call ends after one handshake step.
void DtlsSession::advance() {
    if (!established_) {
        int r = SSL_do_handshake(ssl_);
        if (r == 1) {
            established_ = true;
        } else {
            int e = SSL_get_error(ssl_, r);
            // WANT_READ is the usual result between flights: OpenSSL needs the peer's next
            // datagram. Other errors end the session, but the output is still drained, so an alert
            // OpenSSL wrote goes out.
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                over_ = true;
                ERR_clear_error();
            }
            drain_output();
            return;
        }
    }
    // 16384 bytes is the largest plaintext of a DTLS 1.2 record, so each read yields one whole
    // record and message boundaries survive in received_.
    std::array<std::uint8_t, 16384> buffer{};
    for (;;) {
        int n = SSL_read(ssl_, buffer.data(), static_cast<int>(buffer.size()));
        if (n > 0) {
            received_.emplace_back(buffer.begin(), buffer.begin() + n);
            continue;
        }
        int e = SSL_get_error(ssl_, n);
        // ZERO_RETURN is the peer's orderly close. WANT_READ only means that the buffer is used
        // up, and the session stays open.
        if (e == SSL_ERROR_ZERO_RETURN || (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)) over_ = true;
        // The error queue belongs to the thread, not the session, and SSL_get_error looks at it: a
        // leftover entry could make another session's next call look failed.
        ERR_clear_error();
        break;
    }
    drain_output();
}

void DtlsSession::tick() {
    if (over_ || established_) return;
    // Returns 0 when no timer has run out and a positive number after a resend, so only a negative
    // result ends the session.
    if (DTLSv1_handle_timeout(ssl_) < 0) over_ = true;
    drain_output();
}

bool DtlsSession::write(Bytes message) {
    if (!established_ || over_ || message.empty()) return false;
    int n = SSL_write(ssl_, message.data(), static_cast<int>(message.size()));
    if (n <= 0) {
        ERR_clear_error();
        return false;
    }
    drain_output();
    return true;
}

void DtlsSession::drain_output() {
    // Each flush of a flight or record is taken as it stands: one datagram.
    char* data = nullptr;
    long size = BIO_get_mem_data(out_, &data);
    // The bytes are copied before the reset because data points into the buffer's own memory.
    if (size > 0) datagrams_.emplace_back(data, data + size);
    BIO_reset(out_);
}

std::vector<Datagram> DtlsSession::take_datagrams() { return std::exchange(datagrams_, {}); }
std::vector<Datagram> DtlsSession::take_received() { return std::exchange(received_, {}); }

}  // namespace console::webrtc
