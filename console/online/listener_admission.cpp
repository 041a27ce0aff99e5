// A stranger's Hello, and what a proved address must pass before it costs
// the host a share of the exchange: the version, the password, the seat,
// the guesses lately, the handshakes under way.

#include "online/listener_parts.h"

#include <algorithm>
#include <memory>
#include <string>

namespace console::online {

namespace {

// A newcomer has this long to reveal its share after its Welcome (its
// password was stretched before its first Hello).
constexpr Nanos kRevealTime = 3 * kSecond;

bool matches(const Packet& p, const HandshakeSetup& s) {
    return version_text(p.version) == s.version && p.video_hz == s.video_hz;
}

}  // namespace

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
    case Gate::Answer::Retry: link_.net().send(from, a.reply.data(), a.reply.size()); return;
    case Gate::Answer::Proved: admit(from, datagram, p, a.block); return;
    }
}

void Listener::refuse(const Address& from, u32 session, Refusal why, const std::string& line) {
    ++counters_.refused;
    Packet no = hello_like(Kind::Refuse, setup_);
    no.reason = why;
    no.session = session;
    no.seq = 1;
    const auto bytes = encode_packet(no);  // smaller than the Hello or the Reveal it answers
    link_.net().send(from, bytes.data(), bytes.size());
    if (last_refused_ == session) return;
    last_refused_ = session;
    const bool viewer = why == Refusal::Full || why == Refusal::FullForItsHost;
    refusals_.note(std::string(viewer ? "refused the viewer at " : "refused the player at ") +
                   from.text() + ": " + line);
    tell_screen(std::string(viewer ? "a viewer at " : "a player at ") + from.text(), line);
}

void Listener::tell_screen(const std::string& who, const std::string& why) {
    if (!screen_) return;
    const Nanos now = now_();
    if (screen_told_ && now - screen_at_ < kScreenInterval) return;
    screen_told_ = true;
    screen_at_ = now;
    screen_(who + " could not join: " + why);
}

void Listener::admit(const Address& from, std::span<const u8> hello, const Packet& p, const HelloBlock& block) {
    // The address is proved: only now is anything kept or worked out for it.
    if (!matches(p, setup_)) {
        refuse(from, p.session, Refusal::Mismatch,
               "it runs " + describe(p.version, p.video_hz) + ", this is " +
                   describe(version_field(setup_.version), setup_.video_hz));
        return;
    }
    if (block.password != wants_password_) {
        refuse(from, p.session, wants_password_ ? Refusal::PasswordWanted : Refusal::NoPasswordTaken,
               wants_password_ ? "it gave no password, and this host takes only players with its password"
                               : "it gave a password, and this host takes none");
        return;
    }
    const bool viewer = p.seat == Seat::Viewer;
    if (!viewer && player_) {
        refuse(from, p.session, Refusal::Busy, "a game is under way with another player");
        return;
    }
    if (viewer && static_cast<int>(viewers_.size()) >= kMaxViewers) {
        refuse(from, p.session, Refusal::Full,
               "every viewer's place is taken (" + std::to_string(kMaxViewers) + ")");
        return;
    }
    const Nanos now = now_();
    if (wants_password_ && !guesses_.allowed(from, now)) {
        refuse(from, p.session, Refusal::TooManyGuesses, "too many wrong passwords were tried lately");
        return;
    }
    // Until the password is stretched no share can be made; the Hello comes again.
    if (!password_ready()) return;
    if (static_cast<int>(newcomers_.size()) >= kMaxNewcomers || from_host(from) >= kNewcomersPerHost) {
        ++counters_.crowded;
        log_.note("left a Hello from " + from.text() + " unanswered: too many handshakes under way");
        return;
    }

    auto n = std::make_unique<Newcomer>();
    n->from = from;
    n->session = p.session;
    n->wish = p.delay;
    n->seat = p.seat;
    n->commitment = block.commitment;
    if (!n->pake.start(*password_, block.nonce, p.session)) return;
    Packet welcome = hello_like(Kind::Welcome, setup_);
    welcome.session = p.session;
    welcome.seq = 1;
    WelcomeBlock wb;
    wb.share = n->pake.share();
    wb.host_key = identity_.key();
    wb.password = wants_password_;
    const auto plain = encode_packet(welcome);
    n->hello_said = said(hello);
    wb.signature = identity_.sign(signed_part(n->hello_said, with_block(plain, wb)));
    n->welcome = with_block(plain, wb);
    link_.net().send(from, n->welcome.data(), n->welcome.size());
    n->welcomed = n->last_heard = now;
    n->phase_until = now + kRevealTime;
    newcomers_.push_back(std::move(n));
    ++counters_.newcomers;
}

int Listener::from_host(const Address& from) const {
    return static_cast<int>(
        std::count_if(newcomers_.begin(), newcomers_.end(), [&](const auto& n) { return n->from.same_host(from); }));
}

}  // namespace console::online
