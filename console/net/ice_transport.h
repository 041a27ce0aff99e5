// The ICE transport itself (online/ice_transport.h says what it does and
// what the sides exchange): the network module's, with libnice.
#pragma once

#include "online/ice_transport.h"

#include <memory>
#include <string>

namespace console::net {

using online::Address;
using online::IcePath;
using online::IceServers;
using online::path_words;
using online::Transport;

class IceTransport final : public Transport {
public:
    // Throws std::runtime_error when the agent cannot start.
    IceTransport(bool controlling, const IceServers& servers, Transport* others);
    ~IceTransport() override;
    IceTransport(const IceTransport&) = delete;
    IceTransport& operator=(const IceTransport&) = delete;

    using Gathered = online::IceTransport::Gathered;
    using Connected = online::IceTransport::Connected;
    using Failed = online::IceTransport::Failed;
    void on_events(Gathered gathered, Connected connected, Failed failed);

    unsigned add_stream();
    bool set_remote(unsigned stream, const std::string& description, std::string& error);
    void remove_stream(unsigned stream);

    bool send(const Address& to, const u8* data, size_t size) override;
    long receive(u8* data, size_t capacity, Address& from) override;
    bool wait_readable(int timeout_ms) override;

    static constexpr size_t kMostWaiting = online::IceTransport::kMostWaiting;

    // For the agent's callbacks (C, on its thread).
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    Transport* others_;
};

}  // namespace console::net
