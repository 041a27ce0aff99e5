/*
 * Runs the joiner's handshake against a link's addresses one after another, over the one Link it
 * is given. The link's host key is put into the setup before the first try. Success, or an answer
 * that settles the matter, returns at once; the reasons of the other tries gather into one
 * message.
 */
#include "online/join_link.h"

#include "core/exit_status.h"
#include "online/invite.h"

#include <cstdio>

namespace console::online {

int join_host(Link& link, HandshakeSetup setup, const std::string& invite_text, std::string& error) {
    if (invite_text.empty()) return join_handshake(link, setup, error);
    Invite invite;
    if (!parse_invite(invite_text, invite, error)) return core::kStatusBadInput;
    setup.host_key = invite.host_key;
    std::string tried;
    for (size_t i = 0; i < invite.addresses.size(); ++i) {
        const Address& at = invite.addresses[i];
        // Only the first address can skip the opening, when link.peer already holds it.
        if (i > 0 || !(link.peer == at)) {
            std::string host = at.text();
            host = host.substr(0, host.rfind(':'));
            // Takes the brackets off, so [2001:db8::7] is handed on as 2001:db8::7.
            if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
            std::string why;
            if (!open_for_joining(link.socket, host, at.port(), link.peer, why)) {
                tried += (tried.empty() ? "" : "; ") + why;
                continue;
            }
        }
        if (invite.addresses.size() > 1)
            std::fprintf(stderr, "tarv: the link's address %zu of %zu: %s\n", i + 1, invite.addresses.size(),
                         at.text().c_str());
        std::string why;
        const int status = join_handshake(link, setup, why);
        if (status == 0) return 0;
        if (!link.unanswered) {
            error = why;
            return status;
        }
        if (i + 1 < invite.addresses.size()) std::fprintf(stderr, "tarv: %s; the link has more addresses\n", why.c_str());
        tried += (tried.empty() ? "" : "; ") + why;
        // Asked between tries, so that a signal ends the whole list and not just one address.
        if (int signo = setup.stop ? setup.stop() : 0) return core::kStatusSignalBase + signo;
    }
    error = invite.addresses.size() > 1 ? "the link's host answered at none of its addresses: " + tried : tried;
    return core::kStatusCannotRun;
}

}  // namespace console::online
