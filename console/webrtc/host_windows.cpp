// Windows: no browsers' host yet. It needs OpenSSL's DTLS and usrsctp, which
// are not built for Windows here; the host says so when it starts, and
// online play goes on for desktops (online/online.cpp tells the player).
// Nothing of DTLS or SCTP is ever made, so what the host holds is empty.
#include "webrtc/host.h"

#include <stdexcept>

namespace console::webrtc {

DtlsContext::~DtlsContext() = default;
DtlsSession::~DtlsSession() = default;
SctpAssociation::~SctpAssociation() = default;

Host::Host(Callbacks callbacks, Limits limits) : callbacks_(std::move(callbacks)), limits_(limits) {
    throw std::runtime_error("the Windows build has no WebRTC: OpenSSL and usrsctp are not built for it");
}

Host::~Host() = default;

void Host::feed(const Endpoint&, Bytes, Time) {}
void Host::tick(Time) {}
bool Host::send(const Endpoint&, Bytes) { return false; }
void Host::drop(const Endpoint&) {}
Host::Counters Host::counters() const { return counters_; }

}  // namespace console::webrtc
