// Meeting by a code itself (online/rendezvous.h says how): the network
// module's, with libmosquitto for the broker and the ICE transport.
#pragma once

#include "net/ice_transport.h"
#include "online/rendezvous.h"

#include <memory>
#include <string>

namespace console::net {

using online::open_message;
using online::RendezvousPlace;
using online::room_key;
using online::RoomKey;
using online::seal_message;

void turn_credentials(const std::string& secret, long long expiry_unix, std::string& user, std::string& password);

class CodeHost {
public:
    ~CodeHost();
    static std::unique_ptr<CodeHost> start(const RendezvousPlace& place, const std::string& code, Transport& socket,
                                           std::string& error);
    Transport& transport();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

struct CodeJoin {
    std::unique_ptr<IceTransport> transport;
    Address peer;
    IcePath path = IcePath::Direct;
};
int join_by_code(const RendezvousPlace& place, const std::string& code, int (*stop)(), CodeJoin& out,
                 std::string& error);

}  // namespace console::net
