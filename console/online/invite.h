// The link a host gives a friend: the page's address, then after '#' all
// that a page or a desktop needs to reach this host and know it is this
// one, without a server in between:
//   http://192.0.2.7:47474/#v=1&k=HOSTKEY&f=FINGERPRINT&u=UFRAG&w=PWD&a=192.0.2.7:47474,[2001:db8::7]:47474&pw=1
// k: the host's key for this run, base64url (a joiner drops any Welcome not
//    signed with it, so a link cannot be answered by someone else);
// f: the SHA-256 of the host's DTLS certificate, base64url;
// u, w: the host's ICE user fragment and password, percent-encoded;
// a: every address the host may be reached at, most likely first;
// pw=1: the host asks for a password (never the password itself).
// What follows '#' never reaches a web server: the site serving the page
// learns nothing of it.
#pragma once

#include "online/keys.h"
#include "online/udp_socket.h"

#include <string>
#include <string_view>
#include <vector>

namespace console::online {

struct Invite {
    std::vector<Address> addresses;  // each with its port, most likely first
    std::string ufrag, pwd;          // the host's ICE credentials (webrtc::LinkInfo)
    std::string fingerprint;         // "AB:CD:..." (32 bytes), as webrtc::LinkInfo has it
    HostKey host_key{};
    bool password = false;           // the host asks for a password
};

// A link holds at most this many addresses, and is at most this long.
inline constexpr size_t kInviteMostAddresses = 16;
inline constexpr size_t kInviteLongest = 4096;

// What follows the '#'. Every field must be set: an address at least, ICE
// credentials of ICE's characters, a fingerprint of 32 bytes.
std::string invite_fragment(const Invite& invite);
// The site (an http or https URL; a '/' is added when it has no path) and
// the fragment.
std::string invite_link(const std::string& site, const Invite& invite);
// A whole link or only what follows its '#'. False, with a one-line message
// naming what is wrong, for anything that is not a whole link of ours;
// fields it does not know are left for a later version to give a meaning.
bool parse_invite(std::string_view text, Invite& out, std::string& error);

// Whether a command line's word is a link rather than an address.
bool looks_like_invite(std::string_view text);

}  // namespace console::online
