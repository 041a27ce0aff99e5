// Meeting by a code: a host gets a short code, the joiner gives it, and the
// two sides tell each other their ICE candidates (ice_transport.h) through
// an MQTT broker, a server of no one's in particular (mosquitto).
//
// Everything told is sealed with a key stretched from the code, and the
// topics are named by a hash of that key: the broker sees a name, sizes and
// times, never an address, a credential or an input, and can forge nothing.
// The code is also the password of the game's own handshake, so a broker
// that guessed it offline at the stretch's cost still has to get past that
// handshake, one online guess at a time. The host's notice is retained on
// the broker and cleared by its last will, so a host that vanished leaves
// nothing behind for a joiner to wait on.
#pragma once

#include "online/ice_transport.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace console::online {

// Easy to read aloud and to copy: no 0/O, 1/I/L, 2/Z, 5/S, 6/G, 8/B, U/V.
inline constexpr std::string_view kCodeAlphabet = "ACDEFHJKMNPRTWXY3479";
// Two groups of five: 20^10, about 43 bits.
inline constexpr int kCodeGroup = 5, kCodeGroups = 2;

std::string make_code();
// The code as typed (either case, with or without the dash, spaces around):
// its one spelling, or false with what is wrong.
bool read_code(std::string_view text, std::string& code, std::string& error);
// Written like a code, to tell it from a host's name.
bool looks_like_code(std::string_view text);

// What the code opens: the key that seals, the topics it names.
struct RoomKey {
    std::array<u8, 32> seal{};
    std::string room;  // "tarv/1/<hash>"
};
// Stretched (Argon2id): false without the memory for it.
bool room_key(const std::string& code, RoomKey& out);
// Sealed for this topic: moved to another, it does not open.
std::vector<u8> seal_message(const RoomKey& key, const std::string& topic, std::string_view text);
bool open_message(const RoomKey& key, const std::string& topic, std::span<const u8> sealed, std::string& text);

// The TURN REST scheme: a user name "EXPIRY:tarv" and its password, the
// HMAC-SHA1 of the name under the secret the relay shares, in base64.
void turn_credentials(const std::string& secret, long long expiry_unix, std::string& user, std::string& password);

// Where the servers are, from the command line or the settings file.
struct RendezvousPlace {
    std::string broker_host;
    int broker_port = 1883;
    std::string turn;         // [USER:PASSWORD@]HOST[:PORT], empty: the broker's host without a relay
    std::string turn_secret;  // the relay's shared secret, for credentials that expire
};

// Hosting by code: the host's notice on the broker, and every joiner's
// candidates answered with a stream of the ICE transport. Lines for the
// user go to standard error (the code, each peer's path, the broker coming
// and going).
class CodeHost {
public:
    ~CodeHost();
    // Connects, publishes the notice; the code is `code`. The transport
    // takes the socket's datagrams too.
    static std::unique_ptr<CodeHost> start(const RendezvousPlace& place, const std::string& code, Transport& socket,
                                           std::string& error);
    Transport& transport();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Joining by code: the broker asked, the candidates exchanged, the checks
// done. The transport reaches the host at `peer`; 0, or an exit status with
// the message in error (a wrong or expired code, no broker, no path).
struct CodeJoin {
    std::unique_ptr<IceTransport> transport;
    Address peer;
    IcePath path = IcePath::Direct;
};
int join_by_code(const RendezvousPlace& place, const std::string& code, int (*stop)(), CodeJoin& out,
                 std::string& error);

}  // namespace console::online
