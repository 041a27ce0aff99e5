// Joining or watching by a host's link rather than an address: the link's
// addresses tried in turn, the host's key pinned.
#pragma once

#include "online/link.h"

#include <string>

namespace console::online {

// The joiner's handshake with the host a link names (link is empty: the
// one address link.peer already holds). Each of the link's addresses, most
// likely first, is given the handshake's whole time in turn: a host that
// does not answer there, or answers with another key than the link's (not
// the host that made it), leaves the next address to try; any other answer
// (a refusal, a password that differs) is the host's and ends the trying.
// A status and message as join_handshake's.
int join_host(Link& link, HandshakeSetup setup, const std::string& invite_text, std::string& error);

}  // namespace console::online
