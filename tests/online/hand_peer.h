// The test itself as one side of an online session, speaking the protocol
// by hand on 127.0.0.1 (with the program's own pieces for the keys and the
// sealing), and as a stranger sending whatever it likes.
#pragma once

#include "online/keys.h"
#include "online/link.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace online_test {

using Bytes = std::vector<u8>;

// A UDP socket on 127.0.0.1 (or 127.0.0.`last`), port `port` (0: any free
// one); it sends to 127.0.0.1.
class Udp {
public:
    explicit Udp(int port = 0, int last = 1);
    ~Udp();
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;
    int port() const { return port_; }
    void send_to(int port, const Bytes& data) const;
    // One datagram within timeout_ms, with the port it came from.
    std::optional<Bytes> receive(int timeout_ms, int* from_port = nullptr) const;

private:
    int fd_ = -1;
    int port_ = 0;
};

inline u64 steady_ns() {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A Hello as the program sends it: the packet with its block.
Bytes hello_datagram(u32 session, const console::online::HelloBlock& block, const std::string& version = TARV_VERSION,
                     int video_hz = 60, console::online::Seat seat = console::online::Seat::Player);
// A Hello block with a fresh commitment to nothing in particular: enough to
// draw a Retry or, with its cookie, a Welcome.
console::online::HelloBlock some_hello_block();

// The joiner's side of the key exchange, as the program makes it: its Hello
// commits to its share; reveal() answers the host's Welcome.
class ClientKeys {
public:
    ClientKeys(u32 session, const std::string& password = "", const std::string& version = TARV_VERSION,
               console::online::Seat seat = console::online::Seat::Player,
               const console::online::PasswordCost& cost = console::online::default_password_cost());
    Bytes hello() const;  // with the cookie, once one came
    // The Reveal for this Welcome, with the keys; nothing when the Welcome
    // is not a well-formed, signed one with a share.
    std::optional<Bytes> reveal(const Bytes& welcome);
    // The Reveal with its proof changed: what a joiner with another password sends.
    Bytes wrong_reveal() const;

    u32 session;
    console::online::HelloBlock block;
    console::online::Seat seat;
    std::string version;
    console::online::Stretched password;
    console::online::PakeSide pake;
    console::online::SessionKeys keys;
    std::string words;
    Bytes last_reveal;
};

// The test as the joiner of a real host at host_port.
class HandJoiner {
public:
    HandJoiner(int host_port, std::string password = "");
    // Hello, Retry, Hello with the cookie, Welcome, keys, pings, Start:
    // true when the Start is agreed (begin and delay are then set).
    bool join(int seconds = 10);
    void send(console::online::Packet p);  // sealed
    // The next packet of the session within timeout_ms, opened.
    std::optional<console::online::Packet> receive(int timeout_ms);
    // The Input that holds `word` for every pass up to `newest`.
    console::online::Packet input(long newest, u16 word) const;

    Udp udp;
    int host_port;
    u32 session = 0;
    int delay = 0;
    u64 begin = 0;  // on this machine's steady clock
    std::string password;
    std::optional<console::online::SecureChannel> channel;
    u64 unreadable = 0;
    std::string words;  // the check words
    std::optional<std::array<u8, console::online::kTicketSize>> ticket;  // the seat's, once given
    std::optional<std::array<u8, console::online::kTicketSize>> show_ticket;  // shown to the host after the Reveal
};

// The test as the host of a real joiner: it waits for a Hello on its own
// port, welcomes it (without a Retry, which a host may skip) and starts.
class HandHost {
public:
    HandHost() = default;
    // True once the joiner's Hello came and was welcomed.
    bool welcome(int seconds = 10);
    void send(console::online::Packet p);  // sealed
    std::optional<console::online::Packet> receive(int timeout_ms);

    Udp udp;
    int joiner_port = 0;
    u32 session = 0;
    std::optional<console::online::SecureChannel> channel;
    u64 unreadable = 0;
    std::string words;
    console::online::HostIdentity identity = console::online::HostIdentity::generate();
    // The first Welcome goes out with one bit changed, as a bad link would.
    bool spoil_first_welcome = false;
};

}  // namespace online_test
