// The host's door: a player is let in only once it has shown that it
// receives what is sent to its address, as DTLS and QUIC do it.
//
// The first Hello from an address is answered with a Retry holding a cookie,
// a MAC over that address, the present time slot and what the Hello said,
// under a secret key that the host draws anew every slot. The joiner sends
// its Hello again with the cookie; only a Hello with a cookie that checks is
// let through. Until then the host keeps nothing: no state, no memory per
// address. Each answer is smaller than the Hello it answers, and there is
// at most one per Hello, so a forged source address cannot turn the host
// into an amplifier.
#pragma once

#include "console/types.h"
#include "online/handshake_blocks.h"
#include "online/keys.h"
#include "online/udp_socket.h"

#include <functional>
#include <span>
#include <vector>

namespace console::online {

// A steady clock in nanoseconds; tests give their own.
using NowFn = std::function<s64()>;
s64 steady_now_ns();

class CookieJar {
public:
    // A cookie holds from the slot it was made in to the end of the next:
    // between one and two periods.
    static constexpr s64 kDefaultPeriod = 10'000'000'000;  // 10 s
    explicit CookieJar(NowFn now = steady_now_ns, s64 period_ns = kDefaultPeriod);

    // For a Hello datagram (with its block at the end, the cookie in it
    // ignored) from this address.
    Cookie make(const Address& from, std::span<const u8> hello);
    bool check(const Address& from, std::span<const u8> hello, const Cookie& cookie);

private:
    struct Slot {
        s64 number = -1;
        SecretKey secret;
    };
    void rotate();
    Cookie mac(const Slot& slot, const Address& from, std::span<const u8> hello) const;

    NowFn now_;
    s64 period_;
    Slot current_, previous_;
};

// What the host does with a Hello from an address not yet proved.
class Gate {
public:
    explicit Gate(CookieJar& jar) : jar_(jar) {}

    struct Answer {
        enum What { Drop, Retry, Proved } what = Drop;
        std::vector<u8> reply;  // Retry: the datagram to send back, once
        HelloBlock block;       // Proved: the joiner's key and flags
    };
    // `hello` is a datagram whose protocol part the protocol's reader took
    // as a Hello. A Hello without a cookie, or with one that no longer
    // checks (made too long ago), is answered with a fresh one.
    Answer answer(const Address& from, std::span<const u8> hello);

    struct Counters {
        u64 retries = 0, proved = 0, malformed = 0, bad_cookies = 0;
        u64 bytes_in = 0, bytes_out = 0;  // of the Hellos answered with a Retry, and of the Retries
    };
    const Counters& counters() const { return counters_; }

private:
    CookieJar& jar_;
    Counters counters_;
};

}  // namespace console::online
