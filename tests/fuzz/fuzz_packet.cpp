// libFuzzer entry for the online packet reader. It checks what the reader
// promises: any bytes are safe, and what it takes it writes back to the very
// same bytes.
#include "online/protocol.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    console::online::Packet p;
    console::online::Expect expect;
    if (size > 0) {
        // Let the input choose the reader's expectations too.
        expect.any_seq = data[0] & 1;
        expect.session = (data[0] & 2) ? 0x11223344 : 0;
        expect.last_seq = data[0] >> 2;
    }
    if (console::online::parse_packet(data, size, expect, p) == console::online::Verdict::Ok) {
        const auto again = console::online::encode_packet(p);
        if (size != again.size() || std::memcmp(again.data(), data, size) != 0) std::abort();
    }
    return 0;
}
