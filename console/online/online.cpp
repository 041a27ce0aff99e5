// Online play as a backend around the local one.
//
// Both machines run the whole game; the only thing on the wire is what the
// remotes did. At each scan the local player's input (what the latch would
// have made of everything the local backend queued) is sent as the input of
// the pass `delay` passes on, and both players' inputs for the pass in
// progress go to the latch. A pass whose input from the other side has not
// come waits for it, for at most kPeerTimeout.
#include "online/online.h"

#include "console/frame.h"
#include "console/wpad.h"
#include "core/ending.h"
#include "core/exit_status.h"
#include "core/video.h"
#include "core/wpad.h"
#include "online/link.h"
#include "online/session_script.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace console::online {

namespace {

using namespace core;

constexpr u16 kOnAndIdle = kConnectedBit;
// How far ahead of this side the other one may send input: its own delay
// and a little more; anything beyond is not kept.
constexpr s64 kAheadWindow = 256;

// What the latch makes of one pass's queue for the local player's remote:
// the buttons held at the scan, by the latch's own rule, so that a tap
// between two scans still counts once on both machines. The remote is on
// from the start and never idles out here; each side's latch does that
// itself.
struct Shadow {
    Remote remote{.connected = true};

    u16 take(std::vector<RemoteInput> items, s64 pass) {
        remote.queue = std::move(items);
        latch(remote, pass, 0);
        return static_cast<u16>((remote.connected ? kConnectedBit : 0) | remote.held);
    }
};

u64 fnv1a(u64 h, const void* data, size_t size) {
    const u8* p = static_cast<const u8*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
    return h;
}

class OnlineBackend final : public Backend {
public:
    OnlineBackend(std::unique_ptr<Backend> local, const Options& opts)
        : local_(std::move(local)), opts_(opts), host_(opts.online == Options::Online::Host) {}

    Link& link() { return link_; }

    void video_init() override {
        local_->video_init();
        HandshakeSetup setup{TARV_VERSION, opts_.video_hz, opts_.delay, &stop_signal};
        std::string error;
        const int status = host_ ? host_handshake(link_, setup, error)
                                 : join_handshake(link_, setup, error);
        if (status != 0) {
            if (!error.empty()) std::fprintf(stderr, "tarv: %s\n", error.c_str());
            ending_quietly_ = true;
            end_run(status);
        }
        delay_ = link_.delay;
        // Before the first input can arrive, both remotes are on and idle:
        // the host's from the start, the joiner's since it joined.
        local_words_.assign(static_cast<size_t>(delay_), kOnAndIdle);
        peer_words_.assign(static_cast<size_t>(delay_), kOnAndIdle);
        peer_known_ = delay_;
        last_heard_ = now_ns();
        std::fprintf(stderr, "tarv: online with %s, round trip %lld ms, input delay %d\n",
                     link_.peer.text().c_str(), static_cast<long long>(link_.rtt / kMillisecond), delay_);
    }

    void display_open() override {
        // Named before it opens, so that the window never shows another name.
        char title[96];
        std::snprintf(title, sizeof title, "TARV \xE2\x80\x94 online, RTT %lld ms, delay %d",
                      static_cast<long long>(link_.rtt / kMillisecond), delay_);
        local_->set_title(title);
        local_->display_open();
    }

    void display_attach(const u16* frame) override {
        frame_ = frame;
        local_->display_attach(frame);
    }
    void present(const u16* frame) override { local_->present(frame); }
    void set_title(const char* title) override { local_->set_title(title); }

    void poll_input() override;
    void wait_vsync() override;
    void shutdown(int status) override;

private:
    void send_inputs(Kind kind = Kind::Input);
    void receive();
    void take(const Packet& p);
    void wait_for_peer(s64 pass);
    void peer_gone(const char* why);
    void check_sync(s64 pass);
    void compare(u32 pass, u64 theirs);
    [[noreturn]] void desync(u32 pass, bool found_here);
    void feed(int chan, u16 word, s64 pass);

    std::unique_ptr<Backend> local_;
    Options opts_;
    bool host_;
    Link link_;
    int delay_ = 1;
    const u16* frame_ = nullptr;

    Shadow shadow_;
    std::vector<u16> local_words_;  // this side's input, by pass
    std::vector<u16> peer_words_;   // the other side's, by pass, for passes below peer_known_
    std::vector<u16> peer_ahead_;   // arrived out of order: pass peer_known_ + i, 0 where missing
    std::vector<bool> peer_ahead_have_;
    s64 peer_known_ = 0;            // passes of the other side's input held, from 0 on
    s64 peer_acked_ = 0;            // passes of this side's input the other side holds
    u32 peer_seq_ = 0;
    bool peer_seq_seen_ = false;
    Nanos last_heard_ = 0;
    bool peer_lost_ = false;        // host only: playing on without remote 2
    bool peer_said_bye_ = false;
    s64 peer_final_ = 0;            // with bye: passes of input the other side will ever send

    u16 fed_[2] = {0, 0};           // what the latch was last given, per remote
    std::vector<Change> changes_;   // the session, for a fault report

    struct Check {
        u32 pass;
        u64 hash;
    };
    std::vector<Check> own_checks_;    // the last few
    std::vector<Check> their_checks_;  // not yet compared
    Check last_check_{kNoCheck, 0};

    Nanos pace_origin_ = 0;
    s64 paced_pass_ = -1;
    Nanos last_send_ = 0;
    s64 passes_ = 0, waits_ = 0;
    Nanos wait_time_ = 0;
    bool ending_quietly_ = false;
};

void OnlineBackend::poll_input() {
    const s64 pass = pass_index();
    local_->poll_input();
    if (pass == 0) pace_origin_ = link_.begin;

    // The local player's remote: on the joiner, every local layout and
    // controller drives remote 2; on the host, remote 1.
    std::vector<RemoteInput> first = wpad_take_queue(0);
    std::vector<RemoteInput> second = wpad_take_queue(1);
    std::vector<RemoteInput> mine;
    if (host_) {
        mine = std::move(first);
    } else {
        // Remote 1's layouts connect on their own at start; only their
        // buttons count here, the joiner's remote being on since it joined.
        for (const RemoteInput& item : first)
            if (item.kind == RemoteInput::Report) mine.push_back(item);
        mine.insert(mine.end(), second.begin(), second.end());
    }
    const u16 word = shadow_.take(std::move(mine), pass);
    if (static_cast<s64>(local_words_.size()) == pass + delay_) local_words_.push_back(word);
    send_inputs();

    receive();
    if (!peer_lost_ && peer_known_ <= pass) wait_for_peer(pass);

    check_sync(pass);

    const u16 theirs = peer_known_ > pass ? peer_words_[static_cast<size_t>(pass)] : u16{0};
    feed(0, host_ ? local_words_[static_cast<size_t>(pass)] : theirs, pass);
    feed(1, host_ ? theirs : local_words_[static_cast<size_t>(pass)], pass);
    ++passes_;
}

void OnlineBackend::feed(int chan, u16 word, s64 pass) {
    const u16 before = fed_[chan];
    if (word == before) return;
    fed_[chan] = word;
    changes_.push_back({pass, chan + 1, word});
    if (!(word & kConnectedBit)) {
        wpad_disconnect(chan);
        return;
    }
    if (!(before & kConnectedBit)) wpad_connect(chan);
    const u32 was = before & kConnectedBit ? before & kButtonBits : 0;
    if ((word & kButtonBits) != was) wpad_report(chan, word & kButtonBits);
}

void OnlineBackend::send_inputs(Kind kind) {
    // Once given up for gone, the other side hears nothing more: if it is
    // still there, it times out too rather than play on alone.
    if (peer_lost_) return;
    Packet p;
    p.kind = kind;
    const s64 newest = static_cast<s64>(local_words_.size());  // one past
    const s64 first = std::max<s64>(peer_acked_, newest - kInputsPerPacket);
    p.first = static_cast<u32>(std::min(first, newest));
    p.count = static_cast<u8>(newest - p.first);
    for (int i = 0; i < p.count; ++i) p.inputs[i] = local_words_[p.first + i];
    p.ack = static_cast<u32>(peer_known_);
    p.check_pass = last_check_.pass;
    p.check_hash = last_check_.hash;
    link_.send(p);
    last_send_ = now_ns();
}

void OnlineBackend::receive() {
    u8 buf[kPacketSize + 1];
    Address from;
    // Bounded: a flood costs one look per datagram, at most this many a call.
    for (int i = 0; i < 256; ++i) {
        const long n = link_.socket.receive(buf, sizeof buf, from);
        if (n < 0) return;
        // Only the joined peer is listened to.
        if (!(from == link_.peer)) continue;
        Expect expect;
        expect.session = link_.session;
        expect.last_seq = peer_seq_;
        expect.any_seq = !peer_seq_seen_;
        Packet p;
        if (parse_packet(buf, static_cast<size_t>(n), expect, p) != Verdict::Ok) continue;
        // Only what was taken counts: a flood of rejected datagrams is not traffic of the game.
        link_.bytes_received += static_cast<u64>(n);
        if (p.kind != Kind::Input && p.kind != Kind::Bye && p.kind != Kind::Desync) {
            // A late handshake packet: the joiner's Start was answered at the
            // time; the answer may have been lost, so give it again.
            if (!host_ && p.kind == Kind::Start) {
                Packet ack = p;
                ack.kind = Kind::StartAck;
                link_.send(ack);
            }
            continue;
        }
        peer_seq_ = p.seq;
        peer_seq_seen_ = true;
        last_heard_ = now_ns();
        take(p);
    }
}

void OnlineBackend::take(const Packet& p) {
    const s64 horizon = static_cast<s64>(local_words_.size()) + kAheadWindow;
    for (int i = 0; i < p.count; ++i) {
        const s64 pass = static_cast<s64>(p.first) + i;
        if (pass < peer_known_ || pass >= horizon) continue;
        const size_t at = static_cast<size_t>(pass - peer_known_);
        if (peer_ahead_.size() <= at) {
            peer_ahead_.resize(at + 1, 0);
            peer_ahead_have_.resize(at + 1, false);
        }
        peer_ahead_[at] = p.inputs[i];
        peer_ahead_have_[at] = true;
    }
    size_t run = 0;
    while (run < peer_ahead_.size() && peer_ahead_have_[run]) peer_words_.push_back(peer_ahead_[run++]);
    peer_ahead_.erase(peer_ahead_.begin(), peer_ahead_.begin() + static_cast<long>(run));
    peer_ahead_have_.erase(peer_ahead_have_.begin(), peer_ahead_have_.begin() + static_cast<long>(run));
    peer_known_ += static_cast<s64>(run);

    peer_acked_ = std::clamp<s64>(p.ack, peer_acked_, static_cast<s64>(local_words_.size()));
    if (p.check_pass != kNoCheck) compare(p.check_pass, p.check_hash);
    if (p.kind == Kind::Bye) {
        peer_said_bye_ = true;
        peer_final_ = static_cast<s64>(p.first) + p.count;
    }
    if (p.kind == Kind::Desync) desync(p.check_pass, false);
}

void OnlineBackend::wait_for_peer(s64 pass) {
    const Nanos started = now_ns();
    Nanos last_pump = started;
    ++waits_;
    while (peer_known_ <= pass) {
        const Nanos now = now_ns();
        if (peer_said_bye_ && peer_known_ >= peer_final_) {
            peer_gone(host_ ? "the other player left" : "the host ended the session");
            break;
        }
        if (now - last_heard_ >= kPeerTimeout) {
            peer_gone(host_ ? "no word from the other player for 3 s" : "no word from the host for 3 s");
            break;
        }
        if (int signo = stop_signal()) end_run(kStatusSignalBase + signo);
        // The other side may be waiting for input of ours that was lost.
        if (now - last_send_ >= 20 * kMillisecond) send_inputs();
        // A window keeps answering meanwhile (it can be closed, it redraws);
        // what its remotes do now waits in the queue for the next pass.
        if (!opts_.headless && now - last_pump >= 16 * kMillisecond) {
            local_->poll_input();
            last_pump = now;
        }
        link_.socket.wait_readable(5);
        receive();
    }
    const Nanos waited = now_ns() - started;
    wait_time_ += waited;
    // A side that had to wait was ahead of the other: its own clock moves
    // back by as much, so that the two keep step instead of waiting at every
    // pass.
    pace_origin_ += waited;
}

void OnlineBackend::peer_gone(const char* why) {
    if (!host_) {
        std::fprintf(stderr, "tarv: %s; the game ends here\n", why);
        ending_quietly_ = true;
        end_run(peer_said_bye_ ? kStatusDone : kStatusCannotRun);
    }
    std::fprintf(stderr, "tarv: %s; playing on with Wii Remote 2 switched off\n", why);
    peer_lost_ = true;
}

// Once a second, both sides hash what decides the game: the picture the last
// pass drew and what the latch gave it. A difference means the two games
// have gone apart.
void OnlineBackend::check_sync(s64 pass) {
    if (pass <= 0 || pass % video_rate() != 0 || peer_lost_) return;
    u64 h = 0xcbf29ce484222325ULL;
    if (frame_) h = fnv1a(h, frame_, kFramePixels * sizeof(u16));
    for (s32 chan = 0; chan < 2; ++chan) {
        const u32 latch[2] = {WPAD_ButtonsHeld(chan), WPAD_ButtonsDown(chan)};
        u32 type = 0;
        const s32 probe = WPAD_Probe(chan, &type);
        h = fnv1a(h, latch, sizeof latch);
        h = fnv1a(h, &probe, sizeof probe);
    }
    last_check_ = {static_cast<u32>(pass), h};
    own_checks_.push_back(last_check_);
    if (own_checks_.size() > 16) own_checks_.erase(own_checks_.begin());
    for (size_t i = 0; i < their_checks_.size();) {
        if (their_checks_[i].pass == last_check_.pass) {
            if (their_checks_[i].hash != h) desync(last_check_.pass, true);
            their_checks_.erase(their_checks_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void OnlineBackend::compare(u32 pass, u64 theirs) {
    for (const Check& c : own_checks_) {
        if (c.pass != pass) continue;
        if (c.hash != theirs) desync(pass, true);
        return;
    }
    // Not reached here yet: kept until it is, the newest few only.
    if (!own_checks_.empty() && pass < own_checks_.back().pass) return;
    for (const Check& c : their_checks_)
        if (c.pass == pass) return;
    their_checks_.push_back({pass, theirs});
    if (their_checks_.size() > 16) their_checks_.erase(their_checks_.begin());
}

void OnlineBackend::desync(u32 pass, bool found_here) {
    char name[64];
    std::snprintf(name, sizeof name, "tarv-desync-%08x-%s.txt", link_.session, host_ ? "host" : "join");
    std::string reason;
    const bool written = write_session_script(
        name, changes_,
        std::string("tarv online session, seen from the ") + (host_ ? "host" : "joiner") +
            "; the games went apart by pass " + std::to_string(pass),
        reason);
    if (found_here) {
        // Tell the other side, a few times since any packet may be lost.
        last_check_.pass = pass;
        for (int i = 0; i < 5; ++i) send_inputs(Kind::Desync);
    }
    std::fprintf(stderr, "tarv: the two games went apart at pass %u (the desync check differs); %s%s\n", pass,
                 written ? "this side's session is in " : "cannot write the session to ",
                 written ? name : (std::string(name) + ": " + reason).c_str());
    ending_quietly_ = true;
    end_run(kStatusCannotRun);
}

void OnlineBackend::wait_vsync() {
    local_->wait_vsync();
    const s64 pass = pass_index();
    // The headless console's clock runs free; online, it keeps the video
    // rate so that both sides go at the same pace.
    if (!opts_.headless || pass < 0 || pass == paced_pass_) return;
    paced_pass_ = pass;
    const Nanos period = kSecond / video_rate();
    Nanos due = pace_origin_ + (pass + 1) * period;
    const Nanos now = now_ns();
    if (now > due + period) {  // after a stall the clock skips ahead, as the window's does
        pace_origin_ += now - due;
        due = now;
    }
    while (now_ns() < due) {
        if (int signo = stop_signal()) end_run(kStatusSignalBase + signo);
        const Nanos left = due - now_ns();
        // Listen meanwhile, so that a Desync or Bye is seen in time.
        if (left > 2 * kMillisecond) {
            link_.socket.wait_readable(static_cast<int>(std::min<Nanos>(left / kMillisecond - 1, 5)));
            receive();
        } else {
            std::this_thread::sleep_for(std::chrono::nanoseconds(left));
        }
    }
}

void OnlineBackend::shutdown(int status) {
    if (!ending_quietly_ && link_.session != 0) {
        // The other side may still need our last passes: repeat them until it
        // has them all or says goodbye itself, for a second at most.
        const Nanos until = now_ns() + kSecond;
        while (now_ns() < until && !peer_said_bye_ && peer_acked_ < static_cast<s64>(local_words_.size())) {
            send_inputs(Kind::Bye);
            link_.socket.wait_readable(20);
            receive();
        }
        send_inputs(Kind::Bye);
    }
    // A run that ended on a fault said so in its one line.
    if (passes_ > 0 && !ending_quietly_) {
        const double seconds = static_cast<double>(passes_) / video_rate();
        std::fprintf(stderr,
                     "tarv: online session: %lld passes, %lld waited for the other side (%.2f%%, %.0f ms in "
                     "all), input delay %d, sent %.2f KB/s, received %.2f KB/s\n",
                     static_cast<long long>(passes_), static_cast<long long>(waits_),
                     100.0 * static_cast<double>(waits_) / static_cast<double>(passes_),
                     static_cast<double>(wait_time_) / kMillisecond, delay_,
                     static_cast<double>(link_.bytes_sent) / 1000.0 / seconds,
                     static_cast<double>(link_.bytes_received) / 1000.0 / seconds);
    }
    local_->shutdown(status);
}

}  // namespace

std::unique_ptr<core::Backend> make_online_backend(std::unique_ptr<core::Backend> local, const core::Options& opts,
                                                   core::StartFailure& failure) {
    auto online = std::make_unique<OnlineBackend>(std::move(local), opts);
    Link& link = online->link();
    Address local_address, peer;
    std::string error;
    if (opts.online == Options::Online::Host) {
        local_address.sa.sin_family = AF_INET;
        local_address.sa.sin_port = htons(static_cast<u16>(opts.online_port));
        if (!opts.online_address.empty() && !resolve(opts.online_address, opts.online_port, local_address, error)) {
            failure = {kStatusCannotRun, "--host: " + error};
            return nullptr;
        }
    } else {
        if (!resolve(opts.online_address, opts.online_port, peer, error)) {
            failure = {kStatusCannotRun, "--join: " + error};
            return nullptr;
        }
        link.peer = peer;
        local_address.sa.sin_family = AF_INET;
    }
    if (!link.socket.open(local_address, error)) {
        failure = {kStatusCannotRun, std::string(opts.online == Options::Online::Host ? "--host: " : "--join: ") + error};
        return nullptr;
    }
    return online;
}

}  // namespace console::online
