// The host's ear: each datagram goes to the one it is from, a stranger, a
// newcomer, a viewer or the player (listener.h); listener_parts.h names
// the other files of the listener.

#include "online/listener_parts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace console::online {

Listener::Listener(Link& link, const HandshakeSetup& setup, std::string_view password, const PasswordCost& cost,
                   StrangerLog& log, NowFn now)
    : link_(link), setup_(setup), log_(log), refusals_(now, log.sink()), notices_(now, log.sink()), now_(now),
      jar_(now), gate_(jar_), identity_(HostIdentity::generate()) {
    link_.host = true;
    refusals_.name_untold("player refused", "players refused");
    notices_.name_untold("note of handshakes", "notes of handshakes");
    wants_password_ = !password.empty();
    if (!wants_password_) {
        password_.emplace();
        return;
    }
    try {
        stretching_ = std::async(std::launch::async, [password, cost] {
            std::optional<Stretched> s(std::in_place);
            if (!stretch_password(password, cost, *s)) s.reset();
            return s;
        });
    } catch (const std::system_error&) {
        // No thread to be had: stretched here, once.
        Stretched s;
        if (stretch_password(password, cost, s)) password_ = s;
    }
}

Listener::~Listener() {
    if (stretching_.valid()) stretching_.wait();
}

bool Listener::password_ready() {
    if (password_) return true;
    if (!stretching_.valid() || stretching_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    password_ = stretching_.get();
    if (!password_) {
        std::fputs("tarv: no memory to stretch the password: players with it cannot be taken\n", stderr);
        // Nobody gets in rather than everybody: a host with a password takes
        // no player without it.
        password_.emplace();
        password_->present = true;
        randombytes_buf(password_->key.bytes.data(), password_->key.bytes.size());
    }
    return true;
}

void Listener::flush() {
    refusals_.flush();
    notices_.flush();
    // What the rate-limited notes may have left out, in one line.
    if (counters_.viewers > 0)
        std::fprintf(stderr, "tarv: viewers: %llu taken, %llu at once at most\n",
                     static_cast<unsigned long long>(counters_.viewers),
                     static_cast<unsigned long long>(counters_.most_viewers));
}

Listener::Newcomer* Listener::newcomer_at(const Address& from) {
    for (auto& n : newcomers_)
        if (n->from == from) return n.get();
    return nullptr;
}

Listener::Viewer* Listener::viewer_at(const Address& from) {
    for (auto& v : viewers_)
        if (v->from == from) return v.get();
    return nullptr;
}

void Listener::pump(const SessionSink& sink, int budget) {
    password_ready();
    u8 buf[kLargestDatagram];
    Address from;
    for (int i = 0; i < budget; ++i) {
        const long n = link_.net().receive(buf, sizeof buf, from);
        if (n < 0) break;
        // Longer than the buffer: no packet of ours; read as its first bytes,
        // it would be refused for its size anyway.
        const std::span<const u8> datagram(buf, std::min(static_cast<size_t>(n), sizeof buf));
        if (player_ && from == link_.peer) {
            // Its handshake's late packets are no session packets.
            if (datagram.size() == kHelloSize || datagram.size() == kRevealSize) continue;
            if (std::optional<Packet> p = link_.open(datagram)) {
                sink(*p);
            } else {
                ++counters_.session_dropped;
            }
            continue;
        }
        if (Newcomer* c = newcomer_at(from)) {
            from_newcomer(*c, datagram);
            continue;
        }
        if (Viewer* v = viewer_at(from)) {
            from_viewer(*v, datagram);
            continue;
        }
        // The player who was dropped: what it still sends is its own, not a
        // stranger's, and never read; only a Hello (it comes back) is.
        if (!player_ && !dropped_peer_.empty() && from == dropped_peer_ && datagram.size() != kHelloSize) {
            ++counters_.from_dropped;
            continue;
        }
        from_stranger(from, datagram);
    }
    answer_viewers();
}

void Listener::step() {
    refusals_.tick();
    notices_.tick();
    password_ready();
    const Nanos now = now_();
    free_viewers(now);
    move_newcomers_on(now);
}

}  // namespace console::online
