// Viewers: their places, their questions, what the answers may cost, and
// when a viewer gives its place up.

#include "online/listener_parts.h"

#include <algorithm>
#include <string>

namespace console::online {

namespace {

// A viewer must begin asking this soon after its place is given.
constexpr Nanos kViewerStart = 3 * kSecond;
// A viewer that asks without moving on for this long, while the book holds
// more, gives its place up.
constexpr Nanos kViewerStall = 5 * kSecond;
// After its place is given, a viewer's questions need no token for this long.
constexpr Nanos kViewerProved = 3 * kSecond;
// A viewer's questions that move on from the last one draw what they ask
// for (within the bucket); one that asks again from the same pass, at most this.
constexpr int kAgainPackets = 2;

}  // namespace

void Listener::place_viewer(Newcomer& n) {
    const int same = static_cast<int>(
        std::count_if(viewers_.begin(), viewers_.end(), [&](const auto& v) { return v->from.same_host(n.from); }));
    if (static_cast<int>(viewers_.size()) >= kMaxViewers || same >= kViewersPerHost) {
        const bool all = static_cast<int>(viewers_.size()) >= kMaxViewers;
        refuse(n.from, n.session, all ? Refusal::Full : Refusal::FullForItsHost,
               all
                   ? "every viewer's place is taken (" + std::to_string(kMaxViewers) + ")"
                   : "its host has " + std::to_string(kViewersPerHost) + " places already");
        forget_newcomer(n, "");
        return;
    }
    auto v = std::make_unique<Viewer>();
    v->from = n.from;
    v->session = n.session;
    v->channel = std::move(n.channel);
    v->welcomed = v->last_heard = v->moved_on = now_();
    // The first sealed packet tells the viewer that its place is given.
    Packet ping;
    ping.kind = Kind::Ping;
    ping.session = v->session;
    const std::vector<u8> bytes = seal_packet(*v->channel, ping);
    if (!bytes.empty()) link_.net().send(v->from, bytes.data(), bytes.size());
    const std::string words = n.words;
    const Address from = n.from;
    forget_newcomer(n, "");
    viewers_.push_back(std::move(v));
    ++counters_.viewers;
    counters_.most_viewers = std::max<u64>(counters_.most_viewers, viewers_.size());
    notices_.note(from.text() + " watches (" + std::to_string(viewers()) + " of " + std::to_string(kMaxViewers) +
                  " viewers); check words: " + words);
}

void Listener::from_viewer(Viewer& v, std::span<const u8> datagram) {
    if (datagram.size() == kRevealSize) {
        // Its Reveal again: the packet that said its place is given was lost.
        Packet ping;
        ping.kind = Kind::Ping;
        ping.session = v.session;
        const std::vector<u8> bytes = seal_packet(*v.channel, ping);
        if (!bytes.empty()) link_.net().send(v.from, bytes.data(), bytes.size());
        return;
    }
    if (datagram.size() != kSealedSize) {
        ++counters_.viewers_dropped;
        return;
    }
    std::optional<Packet> p = open_packet(*v.channel, datagram, v.unreadable);
    if (!p) {
        ++counters_.viewers_dropped;
        return;
    }
    const Nanos now = now_();
    counters_.viewer_bytes_received += datagram.size();
    v.last_heard = now;
    if (p->kind == Kind::Want) {
        if (!v.heard || p->first > v.from_pass) v.moved_on = now;
        v.heard = true;
        v.pending = true;
        v.from_pass = p->first;
        v.packets = p->count;
        v.fresh = v.token.fresh(p->token, now) || now - v.welcomed < kViewerProved;
    } else if (p->kind == Kind::Bye) {
        for (size_t i = 0; i < viewers_.size(); ++i)
            if (viewers_[i].get() == &v) forget_viewer(i, "stopped watching");
    }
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

// What a question draws: what it asks for, as far as the viewer's bucket
// goes when it moved on from its last question, two packets when it asks
// again from the same pass (a lost answer), and one packet, no larger than
// the question, when it gave back no token of late: it may no longer be at
// that address.
void Listener::answer(Viewer& v, int& budget) {
    v.pending = false;
    const Nanos now = now_();
    int wanted = v.packets;
    if (v.from_pass <= v.answered_from) wanted = std::min(wanted, kAgainPackets);
    wanted = std::min(wanted, budget);
    const int allowed = v.fresh ? v.bucket.take(wanted, now) : std::min(wanted, 1);
    if (allowed <= 0) return;
    v.answered_from = v.from_pass;
    const s64 bound = book_ ? book_->end() : 0;
    s64 at = std::min(v.from_pass, bound);
    for (int k = 0; k < allowed; ++k) {
        Packet w;
        w.kind = Kind::Words;
        w.session = v.session;
        w.first = static_cast<u32>(at);
        w.bound = static_cast<u32>(bound);
        w.final = final_;
        w.token = v.token.current(now);
        w.count = static_cast<u8>(book_ ? book_->runs_from(at, w.runs.data(), kRunsPerPacket) : 0);
        for (int i = 0; i < w.count; ++i) at += w.runs[i].length;
        const std::vector<u8> bytes = seal_packet(*v.channel, w);
        if (!bytes.empty() && link_.net().send(v.from, bytes.data(), bytes.size()))
            counters_.viewer_bytes_sent += bytes.size();
        ++counters_.words_sent;
        --budget;
        if (at >= bound) break;
    }
}

void Listener::forget_viewer(size_t i, const std::string& why) {
    notices_.note("the viewer at " + viewers_[i]->from.text() + " " + why);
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
        v->answered_from = -1;
        answer(*v, budget);
    }
}

// Viewers give their places up: one that never asked after kViewerStart,
// one that asks without moving on while there is more, one silent for
// kPeerTimeout.
void Listener::free_viewers(Nanos now) {
    const s64 bound = book_ ? book_->end() : 0;
    for (size_t i = viewers_.size(); i-- > 0;) {
        const Viewer& v = *viewers_[i];
        if (!v.heard && now - v.welcomed >= kViewerStart) forget_viewer(i, "went silent during the handshake");
        else if (v.heard && now - v.last_heard >= kPeerTimeout) forget_viewer(i, "went silent for 10 s");
        else if (v.heard && v.from_pass < bound && now - v.moved_on >= kViewerStall)
            forget_viewer(i, "asked without moving on for 5 s");
    }
}

}  // namespace console::online
