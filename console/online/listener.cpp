#include "online/listener.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace console::online {

namespace {

constexpr int kPings = 16;
constexpr int kEchoesWanted = 12;
// A newcomer has this long to make its keys (stretching a password takes
// up to a second on a slow machine) and say so; then this long to answer
// the pings, and again the Start.
constexpr Nanos kKeysTime = 5 * kSecond;
// ... but gives way to another newcomer after this long.
constexpr Nanos kKeysStall = 2 * kSecond;
constexpr Nanos kPhaseTime = 3 * kSecond;

bool matches(const Packet& p, const HandshakeSetup& s) {
    return version_text(p.version) == s.version && p.video_hz == s.video_hz;
}

}  // namespace

// A proved address whose handshake is under way: its keys, and the round
// trips measured so far.
struct Listener::Newcomer {
    Address from;
    u32 session = 0;
    u8 wish = 0;               // the delay its Hello asked for
    std::vector<u8> welcome;   // sent again when its Hello comes again
    std::optional<SecureChannel> channel;
    u64 unreadable = 0;

    // Pings go out once the joiner has its keys and says so: a round trip
    // measured while it stretched the password would be far too long.
    enum class Phase { Keys, Measuring, Starting } phase = Phase::Keys;
    Nanos welcomed = 0, phase_until = 0;
    std::vector<Nanos> rtts;
    Nanos best = -1, offset = 0, next_ping = 0;
    int pings = 0;

    struct Offer {
        u64 joiner_begin;
        Nanos host_begin;
    };
    std::vector<Offer> offers;
    Nanos worst = 0, next_start = 0;
    int delay = 1;
    Nanos rtt = 0;
    Nanos begin = 0;  // agreed: the handshake is over
};

// A viewer that has its keys: what it asked for last, and when it was heard.
// A viewer's or returning player's keys, being made with the password's
// stretch on a thread of its own.
struct Listener::Stretch {
    Address from;
    Packet hello;
    std::array<u8, kPacketSize> plain{};  // the Welcome, before its block
    WelcomeBlock block;
    Transcript transcript{};
    std::future<std::optional<SessionKeys>> keys;
};

struct Listener::Viewer {
    Address from;
    u32 session = 0;
    std::vector<u8> welcome;  // sent again when its Hello comes again
    std::optional<SecureChannel> channel;
    u64 unreadable = 0;
    Nanos welcomed = 0, last_heard = 0;
    bool heard = false;    // a sealed packet came: it made its keys
    bool pending = false;  // its last Want is not answered yet
    s64 from_pass = 0;     // the pass its last Want began at
    int packets = 1;       // the packets it took at most
};

Listener::Listener(Link& link, const HandshakeSetup& setup, StrangerLog& log, NowFn now)
    : link_(link), setup_(setup), log_(log), now_(now), jar_(now), gate_(jar_) {
    link_.host = true;
    refusals_.name_untold("player refused", "players refused");
}

Listener::~Listener() = default;

void Listener::flush() { refusals_.flush(); }

void Listener::pump(const SessionSink& sink, int budget) {
    finish_stretch();
    u8 buf[kLargestDatagram];
    Address from;
    for (int i = 0; i < budget; ++i) {
        const long n = link_.socket.receive(buf, sizeof buf, from);
        if (n < 0) break;
        // Longer than the buffer: no packet of ours; read as its first bytes,
        // it would be refused for its size anyway.
        const std::span<const u8> datagram(buf, std::min(static_cast<size_t>(n), sizeof buf));
        if (player_ && from == link_.peer) {
            if (datagram.size() == kHelloSize) continue;  // a late Hello of its handshake
            if (std::optional<Packet> p = link_.open(datagram)) {
                sink(*p);
            } else {
                ++counters_.session_dropped;
            }
            continue;
        }
        if (newcomer_ && from == newcomer_->from) {
            from_newcomer(datagram);
            continue;
        }
        const auto v = std::find_if(viewers_.begin(), viewers_.end(), [&](auto& x) { return x->from == from; });
        if (v != viewers_.end()) {
            from_viewer(**v, datagram);
            continue;
        }
        from_stranger(from, datagram);
    }
    answer_viewers();
}

void Listener::from_stranger(const Address& from, std::span<const u8> datagram) {
    // Only a Hello is read; its protocol part first, by the protocol's reader.
    Packet p;
    if (datagram.size() != kHelloSize ||
        parse_packet(datagram.data(), kPacketSize, Expect{}, p) != Verdict::Ok || p.kind != Kind::Hello) {
        ++counters_.strangers;
        log_.note("dropped a packet from " + from.text() + " that is not a Hello");
        return;
    }
    const Gate::Answer a = gate_.answer(from, datagram);
    switch (a.what) {
    case Gate::Answer::Drop:
        ++counters_.strangers;
        log_.note("dropped a Hello from " + from.text() + " that does not read");
        return;
    case Gate::Answer::Retry: link_.socket.send(from, a.reply.data(), a.reply.size()); return;
    case Gate::Answer::Proved:
        // The Hello again of one whose keys are being made: answered once they are.
        if (stretch_ && stretch_->from == from && stretch_->hello.session == p.session) return;
        admit(from, datagram, p, a.block);
        return;
    }
}

void Listener::refuse(const Address& from, const Packet& hello, Refusal why, const std::string& line) {
    ++counters_.refused;
    Packet no = hello_like(Kind::Refuse, setup_);
    no.reason = why;
    no.session = hello.session;
    no.seq = 1;
    const auto bytes = encode_packet(no);  // smaller than the Hello it answers
    link_.socket.send(from, bytes.data(), bytes.size());
    if (last_refused_ == hello.session) return;
    last_refused_ = hello.session;
    refusals_.note("refused the player at " + from.text() + ": " + line);
}

void Listener::admit(const Address& from, std::span<const u8> hello, const Packet& p, const HelloBlock& block) {
    // The address is proved: only now is anything kept or worked out for it.
    if (!matches(p, setup_)) {
        refuse(from, p, Refusal::Mismatch,
               "it runs " + describe(p.version, p.video_hz) + ", this is " +
                   describe(version_field(setup_.version), setup_.video_hz));
        return;
    }
    const bool wanted = !setup_.password.empty();
    if (block.password != wanted) {
        refuse(from, p, wanted ? Refusal::PasswordWanted : Refusal::NoPasswordTaken,
               wanted ? "it gave no password, and this host takes only players with its password"
                      : "it gave a password, and this host takes none");
        return;
    }
    if (p.seat == Seat::Viewer) {
        admit_viewer(from, hello, p, block);
        return;
    }
    if (player_) {
        refuse(from, p, Refusal::Busy, "a game is under way with another player");
        return;
    }
    if (newcomer_) {
        // One handshake at a time. One whose joiner has not shown its keys
        // for a while gives way (a stranger that proved its address and went
        // silent must not keep players out); else this Hello goes
        // unanswered, and is answered when it comes again.
        if (newcomer_->phase != Newcomer::Phase::Keys || now_() - newcomer_->welcomed < kKeysStall) {
            ++counters_.waiting;
            return;
        }
        forget_newcomer("went silent during the handshake");
    }

    // A player coming back arrives while the host's game goes on: its
    // password is stretched on a thread of its own.
    welcome(from, hello, p, block, back_ && wanted);
}

void Listener::welcome(const Address& from, std::span<const u8> hello, const Packet& p, const HelloBlock& block,
                       bool on_a_thread) {
    if (on_a_thread) {
        start_stretch(from, hello, p, block);
        return;
    }
    std::vector<u8> datagram;
    SessionKeys keys;
    if (!make_welcome(from, hello, p, block, datagram, keys)) return;
    if (p.seat == Seat::Viewer)
        take_viewer(from, p, std::move(datagram), keys);
    else
        take_newcomer(from, p, std::move(datagram), keys);
}

void Listener::take_newcomer(const Address& from, const Packet& p, std::vector<u8> welcome, const SessionKeys& keys) {
    auto n = std::make_unique<Newcomer>();
    n->from = from;
    n->session = p.session;
    n->wish = p.delay;
    n->welcome = std::move(welcome);
    n->channel.emplace(keys, p.session);
    link_.socket.send(from, n->welcome.data(), n->welcome.size());
    n->welcomed = now_();
    n->phase_until = n->welcomed + kKeysTime;
    newcomer_ = std::move(n);
    ++counters_.newcomers;
    std::fprintf(stderr, "tarv: %s joined\n", from.text().c_str());
}

bool Listener::make_welcome(const Address& from, std::span<const u8> hello, const Packet& p, const HelloBlock& block,
                            std::vector<u8>& welcome_out, SessionKeys& keys) {
    const KeyPair own = KeyPair::generate();
    Packet welcome = hello_like(Kind::Welcome, setup_);
    welcome.session = p.session;
    welcome.seq = 1;
    WelcomeBlock wb;
    wb.key = own.public_key();
    wb.password = !setup_.password.empty();
    const auto plain = encode_packet(welcome);
    std::vector<u8> datagram = with_block(plain, wb);
    const Transcript transcript = transcript_of(said(hello), said(datagram));
    if (!derive_keys(Role::Host, own, block.key, transcript, setup_.password, setup_.cost, keys)) {
        ++counters_.strangers;
        log_.note("dropped a Hello from " + from.text() + " whose key is no key");
        return false;
    }
    wb.proof = make_proof(keys, transcript);
    welcome_out = with_block(plain, wb);
    return true;
}

// The keys of a viewer, or of a player coming back, with a password: the
// stretch (Argon2id, up to a second) runs on a thread of its own, so that
// the game goes on meanwhile. One at a time; another's Hello is answered
// when it comes again after this one.
void Listener::start_stretch(const Address& from, std::span<const u8> hello, const Packet& p,
                             const HelloBlock& block) {
    if (stretch_) {
        ++counters_.waiting;
        return;
    }
    auto s = std::make_unique<Stretch>();
    s->from = from;
    s->hello = p;
    const KeyPair own = KeyPair::generate();
    Packet welcome = hello_like(Kind::Welcome, setup_);
    welcome.session = p.session;
    welcome.seq = 1;
    s->block.key = own.public_key();
    s->block.password = true;
    s->plain = encode_packet(welcome);
    s->transcript = transcript_of(said(hello), said(with_block(s->plain, s->block)));
    try {
        s->keys = std::async(std::launch::async, [own, theirs = block.key, transcript = s->transcript,
                                                  password = setup_.password, cost = setup_.cost] {
            std::optional<SessionKeys> keys(std::in_place);
            if (!derive_keys(Role::Host, own, theirs, transcript, password, cost, *keys)) keys.reset();
            return keys;
        });
    } catch (const std::system_error&) {
        return;  // no thread to be had now: the Hello comes again
    }
    stretch_ = std::move(s);
}

void Listener::finish_stretch() {
    if (!stretch_ || stretch_->keys.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    const std::unique_ptr<Stretch> s = std::move(stretch_);
    const std::optional<SessionKeys> keys = s->keys.get();
    if (!keys) {
        ++counters_.strangers;
        log_.note("dropped a Hello from " + s->from.text() + " whose key is no key");
        return;
    }
    s->block.proof = make_proof(*keys, s->transcript);
    std::vector<u8> welcome = with_block(s->plain, s->block);
    if (s->hello.seat == Seat::Viewer) {
        if (!refused_for_room(s->from, s->hello)) take_viewer(s->from, s->hello, std::move(welcome), *keys);
    } else if (!player_ && !newcomer_) {
        // Else another player came first: this one's Hello, when it comes
        // again, is refused.
        take_newcomer(s->from, s->hello, std::move(welcome), *keys);
    }
}

void Listener::admit_viewer(const Address& from, std::span<const u8> hello, const Packet& p,
                            const HelloBlock& block) {
    if (refused_for_room(from, p)) return;
    welcome(from, hello, p, block, !setup_.password.empty());
}

bool Listener::refused_for_room(const Address& from, const Packet& p) {
    if (static_cast<int>(viewers_.size()) < kMaxViewers) return false;
    refuse(from, p, Refusal::Full, "a viewer, and every viewer's place is taken (" + std::to_string(kMaxViewers) + ")");
    return true;
}

void Listener::take_viewer(const Address& from, const Packet& p, std::vector<u8> welcome, const SessionKeys& keys) {
    auto v = std::make_unique<Viewer>();
    v->from = from;
    v->session = p.session;
    v->welcome = std::move(welcome);
    v->channel.emplace(keys, p.session);
    link_.socket.send(from, v->welcome.data(), v->welcome.size());
    v->welcomed = v->last_heard = now_();
    viewers_.push_back(std::move(v));
    ++counters_.viewers;
    std::fprintf(stderr, "tarv: %s watches (%d of %d viewers)\n", from.text().c_str(), viewers(), kMaxViewers);
}

void Listener::from_viewer(Viewer& v, std::span<const u8> datagram) {
    if (datagram.size() == kSealedSize) {
        std::optional<Packet> p = open_packet(*v.channel, datagram, v.unreadable);
        if (!p) {
            ++counters_.viewers_dropped;
            return;
        }
        counters_.viewer_bytes_received += datagram.size();
        v.heard = true;
        v.last_heard = now_();
        if (p->kind == Kind::Want) {
            v.pending = true;
            v.from_pass = p->first;
            v.packets = p->count;
        } else if (p->kind == Kind::Bye) {
            for (size_t i = 0; i < viewers_.size(); ++i)
                if (viewers_[i].get() == &v) forget_viewer(i, "stopped watching");
        }
        return;
    }
    Packet p;
    if (datagram.size() == kHelloSize && parse_packet(datagram.data(), kPacketSize, Expect{}, p) == Verdict::Ok &&
        p.kind == Kind::Hello) {
        // Its Welcome was lost (the same session), or it started again.
        const Gate::Answer a = gate_.answer(v.from, datagram);
        if (a.what == Gate::Answer::Retry) link_.socket.send(v.from, a.reply.data(), a.reply.size());
        if (a.what != Gate::Answer::Proved) return;
        if (p.session == v.session) {
            link_.socket.send(v.from, v.welcome.data(), v.welcome.size());
            return;
        }
        const Address from = v.from;
        for (size_t i = 0; i < viewers_.size(); ++i)
            if (viewers_[i].get() == &v) forget_viewer(i, "started again");
        admit(from, datagram, p, a.block);
        return;
    }
    ++counters_.viewers_dropped;
}

// Each viewer whose asking waits is answered in turn, as far as the budget
// goes; the rest are answered at the next pump.
void Listener::answer_viewers() {
    if (viewers_.empty()) return;
    int budget = kViewerBudget;
    const size_t n = viewers_.size();
    for (size_t k = 0; k < n && budget > 0; ++k) {
        Viewer& v = *viewers_[(next_viewer_ + k) % n];
        if (v.pending) answer(v, budget);
    }
    next_viewer_ = (next_viewer_ + 1) % n;
}

void Listener::answer(Viewer& v, int& budget) {
    v.pending = false;
    const s64 bound = book_ ? book_->end() : 0;
    s64 at = std::min(v.from_pass, bound);
    for (int k = 0; k < v.packets && budget > 0; ++k) {
        Packet w;
        w.kind = Kind::Words;
        w.session = v.session;
        w.first = static_cast<u32>(at);
        w.bound = static_cast<u32>(bound);
        w.final = final_;
        w.count = static_cast<u8>(book_ ? book_->runs_from(at, w.runs.data(), kRunsPerPacket) : 0);
        for (int i = 0; i < w.count; ++i) at += w.runs[i].length;
        const std::vector<u8> bytes = seal_packet(*v.channel, w);
        if (!bytes.empty() && link_.socket.send(v.from, bytes.data(), bytes.size()))
            counters_.viewer_bytes_sent += bytes.size();
        ++counters_.words_sent;
        --budget;
        if (at >= bound) break;
    }
}

void Listener::forget_viewer(size_t i, const char* why) {
    std::fprintf(stderr, "tarv: the viewer at %s %s\n", viewers_[i]->from.text().c_str(), why);
    viewers_.erase(viewers_.begin() + static_cast<long>(i));
    if (next_viewer_ >= viewers_.size()) next_viewer_ = 0;
}

bool Listener::viewers_behind() const {
    const s64 bound = book_ ? book_->end() : 0;
    const Nanos now = now_();
    for (const auto& v : viewers_)
        if (v->heard && now - v->last_heard < kSecond / 2 && v->from_pass < bound) return true;
    return false;
}

void Listener::send_to_viewers_at_end() {
    for (auto& v : viewers_) {
        if (!v->heard) continue;
        int budget = 2;
        v->packets = 2;
        answer(*v, budget);
    }
}

void Listener::from_newcomer(std::span<const u8> datagram) {
    Newcomer& n = *newcomer_;
    if (datagram.size() == kSealedSize) {
        std::optional<Packet> p = open_packet(*n.channel, datagram, n.unreadable);
        if (!p) return;
        if (p->kind == Kind::Echo && n.phase == Newcomer::Phase::Keys) {
            n.phase = Newcomer::Phase::Measuring;
            n.phase_until = now_() + kPhaseTime;
        } else if (p->kind == Kind::Echo && n.phase == Newcomer::Phase::Measuring && p->t0 != 0) {
            const Nanos at = now_();
            const Nanos rtt = at - static_cast<Nanos>(p->t0);
            if (rtt < 0 || rtt > kPhaseTime) return;
            n.rtts.push_back(rtt);
            if (n.best < 0 || rtt < n.best) {
                n.best = rtt;
                n.offset = static_cast<Nanos>(p->t1) - (static_cast<Nanos>(p->t0) + rtt / 2);
            }
        } else if (p->kind == Kind::StartAck && n.phase == Newcomer::Phase::Starting) {
            for (const Newcomer::Offer& o : n.offers)
                if (o.joiner_begin == p->t0) n.begin = o.host_begin;
        }
        return;
    }
    Packet p;
    if (datagram.size() < kPacketSize || parse_packet(datagram.data(), kPacketSize, Expect{}, p) != Verdict::Ok)
        return;
    if (p.kind == Kind::Hello && datagram.size() == kHelloSize) {
        // Its Welcome was lost, or the joiner started again with another
        // session: either way, nothing changes before the cookie checks.
        const Gate::Answer a = gate_.answer(n.from, datagram);
        if (a.what == Gate::Answer::Retry) link_.socket.send(n.from, a.reply.data(), a.reply.size());
        if (a.what != Gate::Answer::Proved) return;
        if (p.session == n.session) {
            link_.socket.send(n.from, n.welcome.data(), n.welcome.size());
        } else {
            const Address from = n.from;
            newcomer_.reset();
            admit(from, datagram, p, a.block);
        }
        return;
    }
    if (p.kind == Kind::Refuse && p.reason == Refusal::PasswordDiffers && p.session == n.session &&
        datagram.size() == kPacketSize) {
        ++counters_.refused;
        refusals_.note("refused the player at " + n.from.text() + ": its password differs from this host's");
        newcomer_.reset();
    }
}

void Listener::send_sealed(Newcomer& n, Packet p) {
    p.session = n.session;
    const std::vector<u8> bytes = seal_packet(*n.channel, p);
    if (!bytes.empty()) link_.socket.send(n.from, bytes.data(), bytes.size());
}

void Listener::forget_newcomer(const std::string& why) {
    ++counters_.gave_up;
    log_.note("the player at " + newcomer_->from.text() + " " + why);
    newcomer_.reset();
}

void Listener::step() {
    refusals_.tick();
    finish_stretch();
    // Viewers gone silent give their places up: one that never made its
    // keys after kKeysTime, one that stopped asking after kPeerTimeout.
    const Nanos at = now_();
    for (size_t i = viewers_.size(); i-- > 0;) {
        const Viewer& v = *viewers_[i];
        if (!v.heard && at - v.welcomed >= kKeysTime) forget_viewer(i, "went silent during the handshake");
        else if (v.heard && at - v.last_heard >= kPeerTimeout) forget_viewer(i, "went silent for 10 s");
    }
    if (!newcomer_ || newcomer_->begin != 0) return;
    Newcomer& n = *newcomer_;
    const Nanos now = now_();
    if (n.phase == Newcomer::Phase::Keys) {
        if (now >= n.phase_until) forget_newcomer("went silent during the handshake");
        return;
    }
    if (n.phase == Newcomer::Phase::Measuring) {
        // The round trip: the fastest ping also gives the joiner's clock.
        const bool enough = static_cast<int>(n.rtts.size()) >= kEchoesWanted ||
                            (n.pings == kPings && now >= n.next_ping + kSecond) || now >= n.phase_until;
        if (!enough) {
            if (n.pings < kPings && now >= n.next_ping) {
                Packet ping;
                ping.kind = Kind::Ping;
                ping.t0 = static_cast<u64>(now);
                send_sealed(n, ping);
                ++n.pings;
                n.next_ping = now + 20 * kMillisecond;
            }
            return;
        }
        if (n.rtts.empty()) {
            forget_newcomer("went silent during the handshake");
            return;
        }
        std::sort(n.rtts.begin(), n.rtts.end());
        n.worst = n.rtts.back();
        n.rtt = n.rtts[n.rtts.size() / 2];
        n.delay = back_ ? back_delay_
                  : setup_.delay ? setup_.delay
                  : n.wish       ? n.wish
                                 : choose_delay(n.rtts.front(), n.worst, setup_.video_hz);
        n.phase = Newcomer::Phase::Starting;
        n.phase_until = now + kPhaseTime;
    }
    // When to begin: late enough for the Start to arrive, and its answer.
    if (now >= n.phase_until) {
        forget_newcomer("went silent during the handshake");
        return;
    }
    if (n.offers.empty() || now >= n.offers.back().host_begin) {
        const Nanos host_begin = now + 100 * kMillisecond + 2 * n.worst;
        n.offers.push_back({static_cast<u64>(host_begin + n.offset), host_begin});
        n.next_start = now;
    }
    if (now >= n.next_start) {
        Packet start;
        start.kind = Kind::Start;
        start.t0 = n.offers.back().joiner_begin;
        start.delay = static_cast<u8>(n.delay);
        start.rtt_us = static_cast<u32>(n.rtt / 1000);
        start.back = back_;
        send_sealed(n, start);
        n.next_start = now + 30 * kMillisecond;
    }
}

bool Listener::take_player() {
    if (!newcomer_ || newcomer_->begin == 0 || player_) return false;
    Newcomer& n = *newcomer_;
    link_.peer = n.from;
    link_.session = n.session;
    link_.channel = std::move(n.channel);
    link_.delay = n.delay;
    link_.rtt = n.rtt;
    link_.begin = n.begin;
    newcomer_.reset();
    player_ = true;
    return true;
}

void Listener::forget_player(int delay) {
    link_.channel.reset();
    link_.peer = Address{};
    player_ = false;
    back_ = true;
    back_delay_ = delay;
}

}  // namespace console::online
