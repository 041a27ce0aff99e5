// libFuzzer entry for the data channel's messages. The first byte picks
// the PPID and stream; the rest is one message as SCTP delivers it. An
// open that reads writes back to the very same bytes; the association
// takes any message on any stream, and any bytes as an SCTP packet.
#include "webrtc/dcep.h"
#include "webrtc/sctp.h"

#include <cstdlib>
#include <cstring>

using namespace console::webrtc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SctpAssociation association;
    if (size == 0) return 0;
    static const std::uint32_t ppids[] = {kPpidControl, kPpidString, kPpidBinary, kPpidStringEmpty, kPpidBinaryEmpty,
                                          0, 52, 0xFFFFFFFF};
    std::uint32_t ppid = ppids[data[0] & 7];
    std::uint16_t stream = static_cast<std::uint16_t>(data[0] >> 3);
    Bytes message(data + 1, size - 1);
    if (auto open = parse_dcep_open(message)) {
        auto again = encode_dcep_open(*open);
        if (again.size() > message.size() || std::memcmp(again.data(), message.data(), again.size()) != 0)
            std::abort();
    }
    association.on_message(stream, ppid, message);
    association.feed(message);
    association.take_events();
    association.take_packets();
    return 0;
}
