// A browser's side, as much as the host's tests need: binding requests as
// an ICE agent sends them, and a DTLS client over memory buffers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace webrtc_test {

using Bytes = std::vector<std::uint8_t>;

// A binding request with USERNAME "host:browser", PRIORITY,
// ICE-CONTROLLING, USE-CANDIDATE, MESSAGE-INTEGRITY keyed with `password`
// and FINGERPRINT: what a browser sends an ICE-lite host.
Bytes binding_request(const std::string& host_ufrag, const std::string& browser_ufrag, const std::string& password,
                      std::uint32_t transaction_seed);

class DtlsClient {
public:
    DtlsClient();
    ~DtlsClient();
    // Feeds one datagram from the server (none at the start) and returns
    // the datagrams the client sends.
    std::vector<Bytes> step(std::span<const std::uint8_t> datagram = {});
    bool done() const;
    // The SHA-256 of the server's certificate, "AB:CD:..", once done.
    std::string server_fingerprint() const;
    std::vector<Bytes> write(std::span<const std::uint8_t> message);

private:
    std::vector<Bytes> drain();
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
};

}  // namespace webrtc_test
