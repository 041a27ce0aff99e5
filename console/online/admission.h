// Budgets for what strangers can make the host do: guesses of the
// password, the answers a viewer may draw, and the token that shows an
// address still reads what is sent to it.
//
// Every budget here counts time on the host's steady clock and takes the
// clock's readings as they come; none of it reads a number from the wire.
#pragma once

#include "console/types.h"
#include "online/udp_socket.h"

#include <deque>
#include <functional>

namespace console::online {

using Nanos = s64;

// Wrong passwords: at most kPerHost in kWindow from one host (udp_socket.h's
// same_host), and kInAll from everyone together. Each wrong guess costs its
// guesser a whole handshake; these keep one host to 7,200 guesses a day and
// everyone together to 43,200 (a password of four random words is out of
// reach of both), and each one is said to the host.
class GuessLimit {
public:
    static constexpr int kPerHost = 5;
    static constexpr int kInAll = 30;
    static constexpr Nanos kWindow = 60'000'000'000;  // a minute

    bool allowed(const Address& from, Nanos now);
    void failed(const Address& from, Nanos now);
    u64 refused() const { return refused_; }

private:
    void forget_before(Nanos now);
    struct Guess {
        Address from;
        Nanos at;
    };
    std::deque<Guess> guesses_;
    u64 refused_ = 0;
};

// A bucket that fills at `rate` a second up to `burst`: what a viewer's
// questions may draw from the host.
class Bucket {
public:
    Bucket(double rate, double burst) : rate_(rate), burst_(burst), level_(burst) {}
    // Up to `wanted` whole units, taken; what was had.
    int take(int wanted, Nanos now);

private:
    double rate_, burst_, level_;
    Nanos last_ = 0;
    bool started_ = false;
};

// A token that an address gets in what the host sends it and gives back in
// what it sends: a packet that gives back one of the last two shows that
// its sender reads what is sent to that address now, not only once. The
// token changes every kPeriod.
class AddressToken {
public:
    static constexpr Nanos kPeriod = 2'000'000'000;
    explicit AddressToken(std::function<u32()> draw);
    u32 current(Nanos now);
    bool fresh(u32 token, Nanos now);

private:
    void turn(Nanos now);
    std::function<u32()> draw_;
    u32 current_ = 0, previous_ = 0;
    Nanos since_ = 0;
    bool started_ = false;
};

}  // namespace console::online
