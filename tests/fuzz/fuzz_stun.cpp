// libFuzzer entry for the host's STUN checks. Any bytes are safe; a request
// that passes gets an answer that is itself sound STUN: its integrity and
// fingerprint check out and it names the address the request came from.
#include "webrtc/stun.h"

#include <cstdlib>

using namespace console::webrtc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // RFC 5769's sample credentials, so that the seed passes.
    static const std::string ufrag = "evtj", password = "VOkJxbRl1RmTxUk/WvJxBt";
    static const Endpoint from = Endpoint::parse("2001:db8::1", 32853);
    Bytes bytes(data, size);
    stun_mapped_address(bytes);
    stun_integrity_matches(bytes, password);
    stun_fingerprint_matches(bytes);
    if (auto request = check_binding_request(bytes, ufrag, password)) {
        auto answer = answer_binding_request(*request, from, password);
        if (!stun_integrity_matches(answer, password) || !stun_fingerprint_matches(answer) ||
            stun_mapped_address(answer) != from)
            std::abort();
    }
    return 0;
}
