/*
 * Builds ICE connectivity checks byte by byte and drives an OpenSSL DTLS client that touches no
 * socket. binding_request appends attributes to one buffer, rewriting the length field before the
 * HMAC and again before the CRC, since both cover it. DtlsClient reads the server's bytes from in_
 * and writes its own to out_; step and write end in drain, which hands that output over. A caller
 * starts with an empty step, then carries datagrams both ways until done.
 */
#include "peer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <zlib.h>

namespace webrtc_test {

namespace {

void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v >> 16));
    put16(b, static_cast<std::uint16_t>(v));
}
// The length field holds the unpadded size: a 9-byte value is written with length 9, then 3 zeros.
// Padding by the whole buffer's size works because the header is 20 bytes, itself a multiple of 4.
void attribute(Bytes& b, std::uint16_t type, const Bytes& value) {
    put16(b, type);
    put16(b, static_cast<std::uint16_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    while (b.size() % 4) b.push_back(0);
}
void set_length(Bytes& b, std::size_t end) {
    b[2] = static_cast<std::uint8_t>((end - 20) >> 8);
    b[3] = static_cast<std::uint8_t>(end - 20);
}

}  // namespace

Bytes binding_request(const std::string& host_ufrag, const std::string& browser_ufrag, const std::string& password,
                      std::uint32_t seed) {
    Bytes m;
    put16(m, 0x0001);
    put16(m, 0);
    put32(m, 0x2112A442);
    // The multiplier is odd, so even with 32-bit wraparound different seeds give different
    // transaction IDs.
    for (int i = 0; i < 3; ++i) put32(m, seed * 2654435761u + static_cast<std::uint32_t>(i));
    std::string user = host_ufrag + ":" + browser_ufrag;
    attribute(m, 0x0006, Bytes(user.begin(), user.end()));
    attribute(m, 0x0024, {0x6e, 0x00, 0x01, 0xff});
    attribute(m, 0x802A, {1, 2, 3, 4, 5, 6, 7, 8});
    attribute(m, 0x0025, {});
    // The integrity and fingerprint by RFC 5389's rules, with OpenSSL's HMAC
    // and zlib's CRC rather than the host's own.
    set_length(m, m.size() + 24);
    unsigned char mac[20];
    unsigned int size = 0;
    HMAC(EVP_sha1(), password.data(), static_cast<int>(password.size()), m.data(), m.size(), mac, &size);
    attribute(m, 0x0008, Bytes(mac, mac + 20));
    // The length counts the attribute about to be added. With a 9-byte user name the message is 60
    // bytes before the MAC, so the HMAC sees 84 - 20 = 64 and the CRC 92 - 20 = 72.
    set_length(m, m.size() + 8);
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, m.data(), static_cast<uInt>(m.size()))) ^ 0x5354554Eu;
    Bytes fp;
    put32(fp, crc);
    attribute(m, 0x8028, fp);
    return m;
}

DtlsClient::DtlsClient() {
    ctx_ = SSL_CTX_new(DTLS_client_method());
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    // Accepts whatever certificate the server presents, self-signed included; the caller can
    // compare server_fingerprint instead.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    ssl_ = SSL_new(ctx_);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    // An empty buffer must read as "try again", not as end of file, or a handshake waiting for its
    // next datagram would fail.
    BIO_set_mem_eof_return(in_, -1);
    BIO_set_mem_eof_return(out_, -1);
    // ssl_ owns both buffers from here, so the destructor frees only ssl_ and ctx_.
    SSL_set_bio(ssl_, in_, out_);
    SSL_set_mtu(ssl_, 1200);
    SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
    SSL_set_connect_state(ssl_);
    if (ctx_ == nullptr || ssl_ == nullptr) throw std::runtime_error("no DTLS client");
}

DtlsClient::~DtlsClient() {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
}

std::vector<Bytes> DtlsClient::step(std::span<const std::uint8_t> datagram) {
    if (!datagram.empty()) BIO_write(in_, datagram.data(), static_cast<int>(datagram.size()));
    if (!SSL_is_init_finished(ssl_)) {
        SSL_do_handshake(ssl_);
    } else {
        unsigned char buffer[2048];
        // Decrypted data is discarded; reading goes on until in_ has no more to give.
        while (SSL_read(ssl_, buffer, sizeof buffer) > 0) {
        }
    }
    return drain();
}

bool DtlsClient::done() const { return SSL_is_init_finished(ssl_) == 1; }

std::string DtlsClient::server_fingerprint() const {
    X509* cert = SSL_get1_peer_certificate(ssl_);
    if (cert == nullptr) return "";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    X509_digest(cert, EVP_sha256(), digest, &size);
    X509_free(cert);
    std::string out;
    char pair[4];
    for (unsigned int i = 0; i < size; ++i) {
        snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
        out += pair;
    }
    return out;
}

std::vector<Bytes> DtlsClient::write(std::span<const std::uint8_t> message) {
    SSL_write(ssl_, message.data(), static_cast<int>(message.size()));
    return drain();
}

// Copies the bytes before the reset, which empties the buffer that data points into. out_ keeps no
// datagram boundaries, so all pending output comes back as one element, or an empty vector if
// there is none.
std::vector<Bytes> DtlsClient::drain() {
    std::vector<Bytes> out;
    char* data = nullptr;
    long size = BIO_get_mem_data(out_, &data);
    if (size > 0) out.emplace_back(data, data + size);
    BIO_reset(out_);
    return out;
}

}  // namespace webrtc_test
