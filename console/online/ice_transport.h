// Datagrams through ICE (libnice): each peer met through the rendezvous is a
// stream of one agent, whose candidates are this machine's own addresses,
// what a STUN server sees of it (server-reflexive) and an address on a TURN
// relay; the checks pick the best pair that works, so two machines in one
// house meet by their local addresses and others through the relay when
// their routers let nothing else through.
//
// A peer is seen as one Address, the remote candidate first chosen, kept
// for the stream's life: the listener and the session take it as they take
// a desktop on the UDP socket (the same cookie, password and keys), and a
// change of pair under way is ICE's business, not theirs.
//
// What the sides exchange is text a page's script writes as easily (the
// lines of RTCIceCandidate.candidate, and the ufrag and pwd of its
// description):
//
//   ice-ufrag 3xqM...
//   ice-pwd 8Rtw...
//   candidate:1 1 UDP 2013266431 10.0.1.2 40311 typ host
//   candidate:2 1 UDP 1677721855 198.51.100.7 40311 typ srflx raddr 10.0.1.2 rport 40311
#pragma once

#include "online/udp_socket.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace console::online {

// The servers ICE asks: a STUN server (coturn answers STUN on its TURN
// port) and a TURN relay with its credentials; numeric addresses, empty
// for none.
struct IceServers {
    std::string stun_address;
    int stun_port = 3478;
    std::string turn_address;
    int turn_port = 3478;
    std::string turn_user, turn_password;
};

// How a peer was reached.
enum class IcePath { Direct, Relayed };
const char* path_words(IcePath path);  // "directly", "through the relay"

class IceTransport final : public Transport {
public:
    // The joiner's agent controls the checks, the host's follows. Datagrams
    // to addresses of no stream go to `others` (the host's UDP socket, with
    // its browsers), and theirs are read too; null: none. Throws
    // std::runtime_error when the agent cannot start.
    IceTransport(bool controlling, const IceServers& servers, Transport* others);
    // One the network module made (online/net_module.h), for join_by_code.
    struct Impl;
    explicit IceTransport(std::unique_ptr<Impl> impl);
    ~IceTransport() override;
    IceTransport(const IceTransport&) = delete;
    IceTransport& operator=(const IceTransport&) = delete;

    // Called on the agent's thread: the stream's own description, once its
    // candidates are gathered; the peer, once the checks found a pair.
    using Gathered = std::function<void(unsigned stream, const std::string& description)>;
    using Connected = std::function<void(unsigned stream, const Address& peer, IcePath path)>;
    using Failed = std::function<void(unsigned stream)>;
    void on_events(Gathered gathered, Connected connected, Failed failed);

    // A new stream, gathering; 0 when the agent would not make one.
    unsigned add_stream();
    // The other side's description: false, with the reason, when it does
    // not read (its line named).
    bool set_remote(unsigned stream, const std::string& description, std::string& error);
    void remove_stream(unsigned stream);

    bool send(const Address& to, const u8* data, size_t size) override;
    long receive(u8* data, size_t capacity, Address& from) override;
    bool wait_readable(int timeout_ms) override;

    // Datagrams waiting at most, as the browsers' transport keeps them.
    static constexpr size_t kMostWaiting = 256;

private:
    std::unique_ptr<Impl> impl_;
    Transport* others_;
};

}  // namespace console::online
