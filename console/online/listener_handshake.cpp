// The host's side of the handshake: the newcomer's Reveal and its proof,
// its ticket, the line of players, the pings and the Start, and the player
// the handshake ends with.

#include "online/listener_parts.h"

#include <algorithm>

namespace console::online {

namespace {

// The pings sent to measure the round trip, and the echoes that are enough.
constexpr int kPings = 16;
constexpr int kEchoesWanted = 12;
// A proved newcomer has this long to show its ticket, and to answer the
// pings, and again the Start; one in line must keep saying so this often.
constexpr Nanos kTicketTime = 2 * kSecond;
constexpr Nanos kPhaseTime = 3 * kSecond;
constexpr Nanos kInLineSilence = 2 * kSecond;

std::array<u8, 32> digest_of(const std::array<u8, kTicketSize>& ticket) {
    std::array<u8, 32> d{};
    crypto_generichash(d.data(), d.size(), ticket.data(), ticket.size(), nullptr, 0);
    return d;
}

}  // namespace

void Listener::from_newcomer(Newcomer& n, std::span<const u8> datagram) {
    if (datagram.size() == kHelloSize) {
        Packet p;
        if (parse_packet(datagram.data(), kPacketSize, Expect{}, p) != Verdict::Ok || p.kind != Kind::Hello) return;
        // Its Welcome was lost: the same again, no larger than the Hello.
        // Another session from the same address waits until this one is over.
        if (p.session == n.session && n.phase == Newcomer::Phase::Revealing)
            link_.net().send(n.from, n.welcome.data(), n.welcome.size());
        return;
    }
    if (datagram.size() == kRevealSize) {
        revealed(n, datagram);
        return;
    }
    if (datagram.size() != kSealedSize || !n.channel) return;
    std::optional<Packet> p = open_packet(*n.channel, datagram, n.unreadable);
    if (!p) return;
    const Nanos now = now_();
    n.last_heard = now;
    using Phase = Newcomer::Phase;
    if (p->kind == Kind::Echo && n.phase == Phase::Measuring) {
        // Only the echo of a ping of ours: its time is then one of our own.
        const auto sent = std::find(n.pinged_at.begin(), n.pinged_at.end(), static_cast<Nanos>(p->t0));
        if (p->t0 == 0 || sent == n.pinged_at.end()) return;
        const Nanos rtt = now - *sent;
        if (rtt < 0 || rtt > kPhaseTime) return;
        n.rtts.push_back(rtt);
        if (n.best < 0 || rtt < n.best) {
            n.best = rtt;
            n.offset = p->t1 - (static_cast<u64>(*sent) + static_cast<u64>(rtt / 2));
        }
    } else if (p->kind == Kind::StartAck && n.phase == Phase::Starting) {
        for (const Newcomer::Offer& o : n.offers)
            if (o.joiner_begin == p->t0) n.begin = o.host_begin;
    } else if (p->kind == Kind::Ticket && n.phase == Phase::Ticketing) {
        if (ticket_digest_ && sodium_memcmp(digest_of(p->ticket).data(), ticket_digest_->data(), 32) == 0) {
            n.phase = Phase::InLine;
            return;
        }
        refuse(n.from, n.session, Refusal::SeatKept, "its ticket is not the seat's");
        forget_newcomer(n, "");
    }
}

void Listener::revealed(Newcomer& n, std::span<const u8> datagram) {
    if (n.phase != Newcomer::Phase::Revealing) {
        // Its Reveal again: it waits its turn, or the first ping was lost
        // (the next one goes out at its time). Nothing to answer.
        if (std::equal(datagram.begin(), datagram.end(), n.reveal.begin(), n.reveal.end())) n.last_heard = now_();
        return;
    }
    Packet p;
    Expect expect;
    expect.session = n.session;
    if (parse_packet(datagram.data(), kPacketSize, expect, p) != Verdict::Ok || p.kind != Kind::Reveal) return;
    const std::optional<RevealBlock> block = read_reveal_block(datagram);
    // A share other than the one its Hello committed to, or none at all:
    // changed on the way, or a stranger's.
    if (!block || !commitment_holds(n.commitment, block->share)) return;
    SecretKey shared;
    if (!n.pake.finish(block->share, shared)) return;
    const Transcript transcript = transcript_of(n.hello_said, said(n.welcome), block->share);
    SessionKeys keys;
    derive_session_keys(Role::Host, shared, transcript, keys);
    if (!check_proof(keys, transcript, block->proof)) {
        // Another password (or a Reveal changed on the way: the joiner sends
        // it again, and one that checks still counts). One guess per share.
        if (!n.guessed) {
            n.guessed = true;
            ++counters_.wrong_passwords;
            if (wants_password_) guesses_.failed(n.from, now_());
            refusals_.note("refused the player at " + n.from.text() + ": its password differs from this host's");
            tell_screen("a player at " + n.from.text(), "its password differs from this host's");
        }
        Packet no = hello_like(Kind::Refuse, setup_);
        no.reason = Refusal::PasswordDiffers;
        no.session = n.session;
        no.seq = 1;
        const auto bytes = encode_packet(no);
        link_.net().send(n.from, bytes.data(), bytes.size());
        return;
    }
    n.channel.emplace(keys, n.session);
    n.reveal.assign(datagram.begin(), datagram.end());
    n.words = check_words(keys);
    n.order = ++proved_order_;
    n.last_heard = now_();
    ++counters_.proved;
    proved(n);
}

void Listener::proved(Newcomer& n) {
    if (n.seat == Seat::Viewer) {
        place_viewer(n);
        return;
    }
    if (player_) {
        refuse(n.from, n.session, Refusal::Busy, "a game is under way with another player");
        forget_newcomer(n, "");
        return;
    }
    if (back_ && !seat_open_ && ticket_digest_) {
        n.phase = Newcomer::Phase::Ticketing;
        n.phase_until = now_() + kTicketTime;
        return;
    }
    n.phase = Newcomer::Phase::InLine;
}

void Listener::send_sealed(Newcomer& n, Packet p) {
    p.session = n.session;
    const std::vector<u8> bytes = seal_packet(*n.channel, p);
    if (!bytes.empty()) link_.net().send(n.from, bytes.data(), bytes.size());
}

void Listener::forget_newcomer(const Newcomer& n, const std::string& why) {
    if (!why.empty()) {
        ++counters_.gave_up;
        notices_.note(std::string(n.seat == Seat::Viewer ? "the viewer at " : "the player at ") + n.from.text() + " " +
                      why);
    }
    newcomers_.erase(std::find_if(newcomers_.begin(), newcomers_.end(), [&](auto& x) { return x.get() == &n; }));
}

// Newcomers give up when their phase runs out, or go silent in line; the
// first in line moves on when nobody else is being measured or started.
void Listener::move_newcomers_on(Nanos now) {
    using Phase = Newcomer::Phase;
    Newcomer* active = nullptr;
    Newcomer* first_in_line = nullptr;
    for (size_t i = newcomers_.size(); i-- > 0;) {
        Newcomer& n = *newcomers_[i];
        if ((n.phase == Phase::Revealing || n.phase == Phase::Ticketing) && now >= n.phase_until) {
            if (n.phase == Phase::Ticketing) {
                // Told why only while it still speaks: after a stall of the
                // host's own, the address may be another's by now.
                if (now - n.last_heard < kTicketTime)
                    refuse(n.from, n.session, Refusal::SeatKept, "it shows no ticket for the seat kept");
                forget_newcomer(n, "");
            } else {
                forget_newcomer(n, n.guessed ? "gave up after a wrong password" : "went silent during the handshake");
            }
            continue;
        }
        if (n.phase == Phase::InLine && now - n.last_heard >= kInLineSilence) {
            forget_newcomer(n, "went silent while it waited its turn");
            continue;
        }
        if (n.phase == Phase::Measuring || n.phase == Phase::Starting) active = &n;
        if (n.phase == Phase::InLine && (!first_in_line || n.order < first_in_line->order)) first_in_line = &n;
    }
    if (!active && first_in_line && !player_) {
        active = first_in_line;
        active->phase = Phase::Measuring;
        active->phase_until = now + kPhaseTime;
    }
    if (active && active->begin == 0) move_on(*active, now);
}

// The pings, the delay and the Start of the player whose turn it is.
void Listener::move_on(Newcomer& n, Nanos now) {
    using Phase = Newcomer::Phase;
    if (n.phase == Phase::Measuring) {
        // The round trip: the fastest ping also gives the joiner's clock.
        const bool enough = static_cast<int>(n.rtts.size()) >= kEchoesWanted ||
                            (n.pings == kPings && now >= n.next_ping + kSecond) || now >= n.phase_until;
        if (!enough) {
            if (n.pings < kPings && now >= n.next_ping) {
                Packet ping;
                ping.kind = Kind::Ping;
                ping.t0 = static_cast<u64>(now);
                n.pinged_at.push_back(now);
                send_sealed(n, ping);
                ++n.pings;
                n.next_ping = now + 20 * kMillisecond;
            }
            return;
        }
        // Silent since its last Echo for as long as the phase (the host was
        // held up meanwhile, or it left): no Starts for an address that may
        // no longer read them.
        if (n.rtts.empty() || now - n.last_heard >= kPhaseTime) {
            forget_newcomer(n, "went silent during the handshake");
            return;
        }
        std::sort(n.rtts.begin(), n.rtts.end());
        n.worst = n.rtts.back();
        n.rtt = n.rtts[n.rtts.size() / 2];
        n.delay = back_ ? back_delay_
                  : setup_.delay ? setup_.delay
                  : n.wish       ? n.wish
                                 : choose_delay(n.rtts.front(), n.worst, setup_.video_hz);
        n.phase = Phase::Starting;
        n.phase_until = now + kPhaseTime;
        randombytes_buf(n.ticket.data(), n.ticket.size());
    }
    // When to begin: late enough for the Start to arrive, and its answer.
    if (now >= n.phase_until) {
        forget_newcomer(n, "went silent during the handshake");
        return;
    }
    if (n.offers.empty() || now >= n.offers.back().host_begin) {
        const Nanos host_begin = now + 100 * kMillisecond + 2 * n.worst;
        n.offers.push_back({static_cast<u64>(host_begin) + n.offset, host_begin});
        n.next_start = now;
    }
    if (now >= n.next_start) {
        Packet start;
        start.kind = Kind::Start;
        start.t0 = n.offers.back().joiner_begin;
        start.delay = static_cast<u8>(n.delay);
        start.rtt_us = static_cast<u32>(std::clamp<Nanos>(n.rtt / 1000, 0, 0xFFFFFFFF));
        start.back = back_;
        // The seat's ticket goes with each Start: the joiner keeps it to
        // take the seat back if it is dropped.
        Packet ticket;
        ticket.kind = Kind::Ticket;
        ticket.ticket = n.ticket;
        send_sealed(n, ticket);
        send_sealed(n, start);
        n.next_start = now + 30 * kMillisecond;
    }
}

bool Listener::take_player() {
    if (player_) return false;
    const auto it = std::find_if(newcomers_.begin(), newcomers_.end(), [](auto& n) { return n->begin != 0; });
    if (it == newcomers_.end()) return false;
    Newcomer& n = **it;
    link_.peer = n.from;
    link_.session = n.session;
    link_.channel = std::move(n.channel);
    link_.delay = n.delay;
    link_.rtt = n.rtt;
    link_.begin = n.begin;
    link_.check_words = n.words;
    ticket_digest_ = digest_of(n.ticket);
    seat_open_ = false;
    dropped_peer_ = Address{};
    newcomers_.erase(it);
    player_ = true;
    // The others who wanted the seat hear that it is taken.
    for (size_t i = newcomers_.size(); i-- > 0;) {
        if (newcomers_[i]->seat != Seat::Player) continue;
        if (newcomers_[i]->channel && now_() - newcomers_[i]->last_heard < kInLineSilence)
            refuse(newcomers_[i]->from, newcomers_[i]->session, Refusal::Busy, "a game is under way with another player");
        newcomers_.erase(newcomers_.begin() + static_cast<long>(i));
    }
    return true;
}

void Listener::forget_player(int delay) {
    dropped_peer_ = link_.peer;
    link_.channel.reset();
    link_.peer = Address{};
    player_ = false;
    back_ = true;
    back_delay_ = delay;
}

}  // namespace console::online
