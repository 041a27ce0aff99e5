// Online play as a backend around the local one.
//
// Both machines run the whole game; the only thing on the wire is what the
// remotes did. At each scan the local player's input (what the latch would
// have made of everything the local backend queued) is sent as the input of
// the pass `delay` passes on (0 to 2, from the round trip). The other
// side's input for the pass in progress is played as it came or, while it
// has not, guessed; a wrong guess is put right by going back and playing
// the passes since again (online/rollback.h). A pass waits for the other
// side only when more than kRollbackWindow passes would be played on
// guesses, and then for at most kPeerTimeout.
//
// Only confirmed passes reach the outputs (core/confirmed.h), and the two
// sides compare, once a second, a digest of what decides the game at a
// confirmed pass.
//
// A host's window plays its title screen alone until a player joins, then
// starts over from pass 0 with them.
#include "online/online.h"

#include "console/frame.h"
#include "console/wpad.h"
#include "core/confirmed.h"
#include "core/ending.h"
#include "core/events.h"
#include "core/exit_status.h"
#include "core/modplay.h"
#include "core/run_ahead.h"
#include "core/savestate.h"
#include "core/state.h"
#include "core/video.h"
#include "core/wpad.h"
#include "online/join_link.h"
#include "online/link.h"
#include "online/link_gauge.h"
#include "online/admission.h"
#include "online/follower.h"
#include "online/host_addresses.h"
#include "online/site_server.h"
#include "online/invite.h"
#include "online/browser_transport.h"
#include "online/by_code.h"
#include "online/listener.h"
#include "online/match_book.h"
#include "online/port_mapping.h"
#include "online/rollback.h"
#include "online/session_script.h"
#include "online/stranger_log.h"
#include "online/ticket_store.h"
#include "script/escape.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace console::online {

namespace {

using namespace core;

constexpr u16 kOnAndIdle = kConnectedBit;
// How far ahead of this side the other one may send input: its own delay
// and a little more; anything beyond is not kept.
constexpr s64 kAheadWindow = 256;
// Keeping step: the passes over which this side's lead on the other's input
// is averaged, and the fewest passes between two passes given up to let the
// other side catch up.
constexpr int kLeadSamples = 30;
constexpr s64 kPassesBetweenSlips = 40;

// Where a pass lies in the match, as a player reads it over the picture:
// minutes and seconds, never a pass count.
std::string match_time(s64 pass) {
    const s64 seconds = std::max<s64>(pass, 0) / video_rate();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

// What the latch makes of one pass's queue for the local player's remote:
// the buttons held at the scan, by the latch's own rule, so that a tap
// between two scans still counts once on both machines. The remote is on
// from the start and never idles out here; each side's latch does that
// itself.
struct Shadow {
    Remote remote = [] {
        Remote r;
        r.connected = true;
        return r;
    }();

    u16 take(std::vector<RemoteInput> items, s64 pass) {
        remote.queue = std::move(items);
        latch(remote, pass, 0);
        return static_cast<u16>((remote.connected ? kConnectedBit : 0) | remote.held);
    }
};

// Why a wait for the other side ended early.
enum class WaitEnd { Came, Bye, Silent };

// The host's game before a player joins: the state of pass 0 is kept at its
// scan. A window plays its title screen alone meanwhile, and goes back to it
// once when the session begins; a host that waits at pass 0 hands it to
// rollback, which keeps a state of every pass from the first.
class StartOver final : public Rewind {
public:
    Savestate* slot_for(s64 pass) override {
        if (pass != 0 || kept_) return nullptr;
        kept_ = true;
        return &start_;
    }
    const Savestate* going_back() override {
        if (!wanted_) return nullptr;
        wanted_ = false;
        return &start_;
    }
    void came_back(s64 pass) override {
        // Back at pass 0 with the player: from here rollback keeps the states.
        Rollback* next = next_;
        set_rewind(nullptr);
        if (next) hand_over(*next, pass);
    }
    // Goes back to pass 0, then hands over to `next` (null: no states kept).
    void go_back(Rollback* next) {
        wanted_ = true;
        next_ = next;
    }
    // Rollback takes over from the scan of `pass` (0), whose state is kept.
    void hand_over(Rollback& rb, s64 pass) {
        if (Savestate* slot = rb.slot_for(pass)) *slot = start_;
        set_rewind(&rb);
        hold_from(pass);
    }
    bool ready() const { return kept_; }

private:
    Savestate start_;
    Rollback* next_ = nullptr;
    bool kept_ = false, wanted_ = false;
};

// The check between a desktop and a page: the clock and the remotes, each
// value hashed as 8 bytes of its own, so that a machine of 32-bit sizes and
// one of 64-bit ones come to the same number.
u64 portable_check(s64 pass, const std::array<Remote, WPAD_MAX_WIIMOTES>& remotes) {
    u64 h = 0xcbf29ce484222325ull;
    auto mix = [&h](u64 v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    };
    mix(static_cast<u64>(pass));
    for (const Remote& r : remotes) {
        mix(r.connected);
        mix(r.state);
        mix(r.held);
        mix(r.down);
        mix(static_cast<u64>(r.last_activity));
        mix(r.queue.size());
        for (const RemoteInput& item : r.queue) {
            mix(static_cast<u64>(item.kind));
            mix(item.buttons);
        }
    }
    return h;
}

class OnlineBackend final : public Backend {
public:
    OnlineBackend(std::unique_ptr<Backend> local, const Options& opts)
        : local_(std::move(local)), opts_(opts), host_(opts.online == Options::Online::Host) {
        // The password's one copy is kept where it is wiped at the end.
        password_ = std::make_unique<Password>(opts_.password);
        wipe(opts_.password);
        setup_.version = TARV_VERSION;
        setup_.video_hz = opts_.video_hz;
        setup_.delay = opts_.delay;
        setup_.stop = &stop_signal;
        // The pass at which a headless run ends by itself: it waits for the
        // other side's input, so that every pass it wrote is confirmed.
        if (opts.headless) {
            last_pass_ = opts.passes - 1;
            if (opts.stop_scan >= 0) last_pass_ = std::min(last_pass_, opts.stop_scan - 1);
        }
    }

    Link& link() { return link_; }
    void pin_host_key(const HostKey& key) { setup_.host_key = key; }
    // The page is a machine of another kind (WebAssembly's 32-bit
    // addresses, its own C library), where the game's variables lie
    // otherwise in memory: it compares the clock and the remotes
    // (portable_check) with its host, never those bytes.
    void across_machines() { across_ = true; }
    // The host's port takes browsers too: the link goes through them.
    void take_browsers(std::unique_ptr<Transport> browsers, const webrtc::LinkInfo& link) {
        browsers_ = std::move(browsers);
        browsers_link_ = link;
        link_.transport = browsers_.get();
    }
    // The page, from the host's own copy, unless --site names another.
    void serve_site();
    bool password_kept() const { return !password_ || password_->text().size() == opts_password_size_; }
    void set_password_size(size_t n) { opts_password_size_ = n; }
    // Met by a code: the link goes through its ICE transport.
    void take_code(ByCodeHold code) { code_ = std::move(code); }
    Transport*& transport() { return link_.transport; }

    // Hosting on every address: the router is asked to open the port, on a
    // thread of its own, while the host plays on.
    void map_port() {
        mapping_thread_ = std::thread([this] {
            mapped_ = mapping_.open(link_.socket.port());
            mapping_done_.store(true, std::memory_order_release);
        });
    }

    void video_init() override {
        // From here on, the local backend's input reaches the latch only
        // through this one: sent, and fed on both sides at the same pass.
        wpad_capture();
        local_->video_init();
        if (host_) {
            listener_ = std::make_unique<Listener>(link_, setup_, password_->text(), default_password_cost(),
                                                   strangers_);
            listener_->set_book(&book_);
            listener_->on_screen([this](const std::string& line) { local_->notice(NoticeKind::Message, line); });
            if (opts_.open_seat) listener_->open_seat();
            std::fprintf(stderr, "tarv: hosting on UDP port %d; waiting for a player to join\n", link_.socket.port());
            std::fprintf(stderr, "tarv: this host's key for this run: %s\n",
                         host_key_text(listener_->host_key()).c_str());
            if (browsers_) {
                invite_.ufrag = browsers_link_.ufrag;
                invite_.pwd = browsers_link_.password;
                invite_.fingerprint = browsers_link_.fingerprint;
                invite_.host_key = listener_->host_key();
                invite_.password = !password_->text().empty();
                tell_link(Address());
            }
            // The window plays its title screen while it waits; a headless
            // host, or a window that plays a script, waits at pass 0.
            if (!savestates_possible()) return;
            // Pass 0's state is kept either way (StartOver).
            set_rewind(&start_over_);
            if (!opts_.headless && opts_.input_path.empty()) {
                set_replaying(true);  // the passes alone are left out of the outputs
                lobby_ = true;
            }
            return;
        }
        std::string error;
        Stretched stretched;
        int status = 0;
        if (!stretch_password(password_->text(), default_password_cost(), stretched)) {
            error = "no memory to stretch the password";
            status = kStatusCannotRun;
        }
        // The password has done its work: its copies go.
        password_.reset();
        setup_.password = &stretched;
        ticket_path_ = ticket_path(opts_.online_address, opts_.online_port);
        setup_.ticket = load_ticket(ticket_path_);
        if (status == 0) status = join_host(link_, setup_, opts_.invite, error);
        setup_.password = nullptr;
        if (status != 0 && status < kStatusSignalBase && opts_.from_panel) {
            // The window plays on: the panel says why and the player may try again.
            local_->online_news({OnlineNews::Kind::Failed, error, "", {}});
            return;
        }
        if (status != 0) {
            if (!error.empty()) std::fprintf(stderr, "tarv: %s\n", error.c_str());
            ending_quietly_ = true;
            end_run(status);
        }
        keep_ticket();
        begin_session();
    }

    void display_open() override {
        // Named before it opens, so that the window never shows another name.
        if (in_session_) name_window();
        else local_->set_title("TARV \xE2\x80\x94 online, waiting for a player");
        local_->display_open();
        if (!in_session_) show_waiting();
    }

    // The check between the two sides hashes the game's state, never the
    // picture: a picture is drawn only when the local side looks at it.
    Picture picture(s64 pass) override { return follower_.picture(*local_, opts_.headless, pass); }

    void display_attach(const u16* frame) override {
        frame_ = frame;
        local_->display_attach(frame);
    }
    // Passes played again show nothing: the picture of the pass in progress
    // is what the player sees.
    void present(const u16* frame) override {
        // Nor the frame of a pass left undrawn while catching up.
        if (!played_again() && follower_.drawn(pass_index())) local_->present(frame);
    }
    void set_title(const char* title) override { local_->set_title(title); }
    void notice(NoticeKind kind, std::string_view text) override { local_->notice(kind, text); }

    void poll_input() override;
    void wait_vsync() override;
    void settle_outputs(int status) override;
    void shutdown(int status) override;

private:
    // A pass played again by rollback (the host's passes alone, before a
    // player joins, are left out of the outputs too, but shown and paced).
    bool played_again() const { return !lobby_ && replaying(); }
    void begin_session();
    void tell_check_words(const std::string& news);
    void keep_ticket();
    void name_window();
    void show_waiting();
    void listen();
    bool wait_for_player(s64 pass);
    void mapping_news();

    void take_local_input(s64 pass);
    void send_inputs(Kind kind = Kind::Input);
    void receive();
    void take(const Packet& p);
    bool must_wait(s64 pass) const;
    WaitEnd wait_for_peer(s64 pass);
    void peer_gone(WaitEnd why, s64 pass);
    void end_at(s64 at, int status);
    [[noreturn]] void finish_end(s64 at, int status);
    void fed_for_good(s64 pass);
    void after_replay(s64 pass);
    void note_confirmed(s64 from, s64 to);
    void check(s64 pass, u64 hash, u64 portable);
    void compare(u32 pass, u64 theirs);
    void desync(u32 pass, bool found_here);
    void keep_step(s64 pass);
    void tell_live(s64 pass);
    void settle();
    // A player coming back (online/match_book.h): the host answers its
    // asking for the match's words and names the pass its remote is its own
    // again from; the player follows the book to there.
    void answer_return(const Packet& want);
    void follow(s64 pass);
    void back_in(s64 pass);

    std::unique_ptr<Backend> local_;
    Options opts_;
    bool host_;
    // The link, once the host has its ICE credentials; its addresses again
    // when the router tells the outside one.
    void tell_link(const Address& outside);
    SiteServer site_server_;
    Invite invite_;
    std::string link_text_;
    Link link_;
    bool across_ = false;  // a page joins: see check_hash
    std::unique_ptr<Transport> browsers_;  // the host's, on link_.socket: gone before it
    webrtc::LinkInfo browsers_link_;  // what a page needs to reach them
    ByCodeHold code_;                   // through browsers_ or the socket: gone before them
    std::unique_ptr<Password> password_;
    size_t opts_password_size_ = 0;
    HandshakeSetup setup_;
    std::string ticket_path_;       // joiner: where the seat's ticket is kept
    StrangerLog strangers_;
    std::unique_ptr<Listener> listener_;  // the host's
    bool in_session_ = false;
    bool lobby_ = false;                   // the host's window plays alone until a player joins
    StartOver start_over_;
    PortMapping mapping_;
    std::thread mapping_thread_;
    std::atomic<bool> mapping_done_{false};
    bool mapping_told_ = false;
    PortMapping::Result mapped_;
    int delay_ = 1;
    const u16* frame_ = nullptr;
    s64 last_pass_ = -1;            // headless: the pass after which the run ends by itself

    Shadow shadow_;
    std::unique_ptr<Rollback> rb_;
    std::map<s64, u16> peer_ahead_;  // arrived out of order, beyond the passes held in a row
    s64 peer_acked_ = 0;            // passes of this side's input the other side holds
    s64 peer_newest_ = 0;           // one past the newest pass of input the other side sent
    Nanos last_heard_ = 0;
    bool peer_lost_ = false;        // host only: playing on without remote 2
    bool peer_said_bye_ = false;
    bool oldest_next_ = false;      // the next Input carries the oldest passes unacknowledged
    s64 peer_final_ = 0;            // with bye: passes of input the other side will ever send

    s64 end_at_ = -1;               // joiner: the run ends where the replay under way ends
    int end_status_ = 0;

    std::vector<Change> changes_;   // the confirmed session, for a fault report
    MatchBook book_;                // both remotes' words of every confirmed pass: the host's, for viewers
                                    // and a player coming back; that player's, as it comes
    bool returning_ = false;        // host: a player came back and catches up
    Nanos return_since_ = 0;        // host: when it came back
    s64 return_answered_ = -1;      // host: the pass its last question began at
    AddressToken return_token_{[] { return static_cast<u32>(std::random_device{}()); }};
    Bucket return_bucket_{120, 32};
    bool following_ = false;        // joiner: coming back, it plays the book
    bool host_gone_ = false;        // joiner, following: the host said goodbye
    s64 resume_ = -1;               // the pass the returning player's remote is its own again from
    s64 check_from_ = 0;            // desync checks of passes from here on (the player's since)
    Follower follower_;             // joiner, following: plays the book

    struct Check {
        u32 pass;
        u64 hash;
        u64 portable = 0;  // portable_check's, for a page
    };
    // Which of the two the sides compare: the game's variables between two
    // desktops, the portable check with a page. A page knows it is one; a
    // host whose player came through a browser's channel learns it from the
    // first check that matches one or the other (a desktop may sit behind
    // a channel too), and sends none of its own until then.
    enum class CheckKind { Same, Across, Unknown };
    CheckKind check_kind() const {
        if (across_) return CheckKind::Across;
        if (learnt_ != CheckKind::Unknown) return learnt_;
        return link_.peer.channel() ? CheckKind::Unknown : CheckKind::Same;
    }
    bool check_matches(const Check& c, u64 theirs) {
        switch (check_kind()) {
        case CheckKind::Same: return c.hash == theirs;
        case CheckKind::Across: return c.portable == theirs;
        case CheckKind::Unknown: break;
        }
        if (c.hash == theirs) learnt_ = CheckKind::Same;
        else if (c.portable == theirs) learnt_ = CheckKind::Across;
        return learnt_ != CheckKind::Unknown;
    }
    CheckKind learnt_ = CheckKind::Unknown;
    std::vector<Check> own_checks_;    // the last few
    std::vector<Check> their_checks_;  // not yet compared
    Check last_check_{kNoCheck, 0};
    s64 next_check_ = 0;               // with states: the next pass whose state is checked

    // Keeping step with the other side (keep_step).
    std::vector<int> leads_;
    size_t lead_at_ = 0;
    int lead_sum_ = 0;
    int peer_lead_ = 0;
    bool peer_lead_seen_ = false;
    s64 last_slip_ = 0;
    int slip_ = 0;                  // passes to give up at the next blank
    s64 slips_ = 0;

    // The live line (tell_live): where the last second began.
    Nanos live_at_ = 0;
    // The link as the session's packets measure it, for the live line and
    // the window's title.
    LinkGauge gauge_;
    Nanos shown_rtt_ = 0;  // the title's round trip: the handshake's until measured
    s64 live_rollbacks_ = 0, live_waits_ = 0, live_passes_ = 0;
    u64 live_sent_ = 0, live_received_ = 0;

    Nanos pace_origin_ = 0;
    s64 paced_pass_ = -1;
    Nanos last_send_ = 0;
    s64 passes_ = 0, waits_ = 0;
    Nanos wait_time_ = 0;
    bool ending_quietly_ = false;
    bool closing_ = false;          // in shutdown: the run is ending already
};

void OnlineBackend::poll_input() {
    const s64 pass = pass_index();
    if (!in_session_ && !wait_for_player(pass)) return;
    if (following_) {
        // Coming back: the match is played from the host's book up to the
        // pass where this player's remote is theirs again.
        if (resume_ < 0 || pass < resume_) {
            follow(pass);
            return;
        }
        back_in(pass);
    }
    // A pass played ahead to be shown (--run-ahead): both remotes as they
    // are played so far, and no more.
    if (rb_->poll_ahead(pass)) return;
    if (replaying()) {
        // A pass played again: the input as now known, and no more; the
        // local backend is not asked, the network not read.
        if (rb_->replay(pass)) after_replay(pass);
        return;
    }
    local_->poll_input();
    if (pass == 0) pace_origin_ = link_.begin;
    take_local_input(pass);
    send_inputs();
    receive();
    if (host_ && peer_lost_ && !returning_ && listener_->take_player()) {
        returning_ = true;
        resume_ = -1;
        return_since_ = now_ns();
        return_answered_ = -1;
        last_heard_ = now_ns();
        std::fprintf(stderr, "tarv: %s comes back as the other player; it catches up with the match\n",
                     link_.peer.text().c_str());
        tell_check_words("the other player is coming back; they catch up with the match first");
    } else if (host_ && peer_lost_ && returning_ && now_ns() - last_heard_ >= kPeerTimeout) {
        // Gone while it caught up: its place is free again.
        std::fputs("tarv: the player coming back went silent for 10 s\n", stderr);
        returning_ = false;
        listener_->forget_player(delay_);
    }

    while (true) {
        if (peer_said_bye_ && rb_->peer_received() >= peer_final_) {
            if (host_ && !peer_lost_) peer_gone(WaitEnd::Bye, pass);
            if (!host_ && pass >= peer_final_) {
                // The host is gone: the game ends where its input did.
                std::fputs("tarv: the host ended the session; the game ends here\n", stderr);
                local_->notice(NoticeKind::Message, "the host ended the session; the game ends here");
                end_at(peer_final_, kStatusDone);
                return;
            }
        }
        if (!must_wait(pass)) break;
        const WaitEnd why = wait_for_peer(pass);
        if (why != WaitEnd::Silent) continue;
        peer_gone(why, pass);
        if (!host_) return;  // the run ends where the replay arranged ends
    }

    keep_step(pass);
    tell_live(pass);
    // Without states, every pass is confirmed as it is played: its check is
    // taken before its input goes to the latch, where a state would be.
    if (!rb_->guessing() && pass > 0 && pass % video_rate() == 0 && !peer_lost_ && pass >= check_from_)
        check(pass, digest_now().shared_game(), portable_check(state().video.pass, state().wpad.remotes));
    ++passes_;
    if (rb_->play(pass) < 0) fed_for_good(pass);
}

void OnlineBackend::begin_session() {
    in_session_ = true;
    if (host_) local_->notice(NoticeKind::Link, "");
    delay_ = link_.delay;
    if (!host_ && link_.back) {
        // A match under way: played from the host's book first (follow).
        following_ = true;
        last_heard_ = now_ns();
        std::fprintf(stderr, "tarv: back in the match with %s, round trip %lld ms, input delay %d; catching up\n",
                     link_.peer.text().c_str(), static_cast<long long>(link_.rtt / kMillisecond), delay_);
        tell_check_words("back in the match; catching up with it first");
        return;
    }
    // Guesses need states to go back to; a program that cannot keep
    // them waits for the other side at every pass.
    rb_ = std::make_unique<Rollback>(host_ ? 0 : 1, savestates_possible());
    rb_->set_ahead(opts_.run_ahead);
    // Before the first input can arrive, both remotes are on and idle:
    // the host's from the start, the joiner's since it joined.
    for (int i = 0; i < delay_; ++i) {
        rb_->add_local(kOnAndIdle);
        rb_->add_peer(kOnAndIdle);
    }
    next_check_ = video_rate();
    last_heard_ = now_ns();
    std::fprintf(stderr, "tarv: online with %s, round trip %lld ms, input delay %d\n", link_.peer.text().c_str(),
                 static_cast<long long>(link_.rtt / kMillisecond), delay_);
    tell_check_words(std::string(host_ ? "a player joined from " : "joined the match at ") + link_.peer.text() +
                     "; round trip " + std::to_string(link_.rtt / kMillisecond) + " ms");
    if (!rb_->guessing()) return;
    // The lobby hands over to rollback when the game has started over; a
    // host that waited at pass 0 kept its state, and hands it over now; a
    // joiner begins before pass 0's scan.
    if (lobby_) return;
    if (host_ && start_over_.ready()) {
        start_over_.hand_over(*rb_, 0);
        return;
    }
    set_rewind(rb_.get());
    hold_from(0);
}

// Both sides show the same three words unless someone sits in between,
// making keys with each: the players can read them to each other.
void OnlineBackend::tell_check_words(const std::string& news) {
    if (link_.check_words.empty()) {
        local_->notice(NoticeKind::Message, news);
        return;
    }
    const std::string words = "check words: " + link_.check_words + " (the other side shows the same ones)";
    std::fprintf(stderr, "tarv: %s\n", words.c_str());
    local_->notice(NoticeKind::Message, news + "; " + words);
}

// The seat's ticket, kept for a comeback after a drop.
void OnlineBackend::keep_ticket() {
    if (host_ || !link_.ticket || link_.ticket == setup_.ticket) return;
    std::string reason;
    if (!save_ticket(ticket_path_, *link_.ticket, reason))
        std::fprintf(stderr, "tarv: cannot keep the seat's ticket in %s: %s; after a drop this player cannot take "
                     "the seat back\n", script::escaped(ticket_path_).c_str(), reason.c_str());
}

void OnlineBackend::name_window() {
    char title[96];
    std::snprintf(title, sizeof title, "TARV \xE2\x80\x94 online, RTT %lld ms, delay %d",
                  static_cast<long long>((shown_rtt_ > 0 ? shown_rtt_ : link_.rtt) / kMillisecond), delay_);
    local_->set_title(title);
}

void OnlineBackend::show_waiting() {
    std::string text = "waiting for a player on port " + std::to_string(link_.socket.port());
    if (mapping_told_ && mapped_.ok) text += "; from outside: " + mapped_.public_address.text();
    local_->notice(NoticeKind::Status, text);
}

void OnlineBackend::serve_site() {
    if (!opts_.site.empty()) return;
    const std::string dir = find_site();
    if (dir.empty()) {
        std::fprintf(stderr, "tarv: no copy of the page was installed with this program, so the link leads a browser "
                     "nowhere; desktops can use it (--join LINK); give --site URL for a copy served elsewhere\n");
        return;
    }
    std::string error;
    bool started = site_server_.load(dir, error);
    if (started) {
        const int port = link_.socket.port();
        std::vector<Address> at;
        if (link_.socket.on_every_address()) at = {Address::any(AF_INET6, port), Address::any(AF_INET, port)};
        else resolve(opts_.online_address, port, at, error);
        started = false;
        for (const Address& a : at) {
            if ((started = site_server_.start(a, error))) break;
        }
    }
    if (started) std::fprintf(stderr, "tarv: serving the page from %s on TCP port %d\n", dir.c_str(), site_server_.port());
    else std::fprintf(stderr, "tarv: %s, so the link leads a browser nowhere; desktops can use it (--join LINK)\n", error.c_str());
}

void OnlineBackend::tell_link(const Address& outside) {
    invite_.addresses = host_addresses(opts_.online_address, link_.socket.port(), outside);
    const std::string site = !opts_.site.empty() ? opts_.site : "http://" + invite_.addresses.front().text() + "/";
    link_text_ = invite_link(site, invite_);
    std::fprintf(stderr, "tarv: link: %s\n", link_text_.c_str());
    local_->notice(NoticeKind::Link, link_text_);
    OnlineNews news{OnlineNews::Kind::Hosting, "", link_text_, {}};
    for (const Address& a : invite_.addresses) news.addresses.push_back(a.text());
    local_->online_news(news);
}

// What the router said, once it has: on standard error, and on the screen
// while the host waits.
void OnlineBackend::mapping_news() {
    if (mapping_told_ || !mapping_done_.load(std::memory_order_acquire)) return;
    mapping_told_ = true;
    if (mapped_.ok) {
        std::fprintf(stderr, "tarv: the router opened the port (%s): players outside join with --join %s%s%s\n",
                     mapped_.method.c_str(), mapped_.public_address.text().c_str(),
                     mapped_.reason.empty() ? "" : "; ", mapped_.reason.c_str());
        if (!link_text_.empty()) tell_link(mapped_.public_address);
    } else {
        std::fprintf(stderr, "tarv: no router opened the port (%s); players outside reach this host only if "
                     "UDP port %d is forwarded to it\n", mapped_.reason.c_str(), link_.socket.port());
    }
    if (!in_session_) show_waiting();
}

// The host's ear between passes and during waits: newcomers, strangers,
// and the router's answer.
void OnlineBackend::listen() {
    receive();
    strangers_.tick();
    mapping_news();
}

// The host before its player: returns true when the pass is to be played
// in the session that has just begun.
bool OnlineBackend::wait_for_player(s64 pass) {
    if (lobby_) {
        // The title screen, played alone: remote 1's input goes to the latch.
        local_->poll_input();
        std::vector<RemoteInput> mine = wpad_take_captured(0);
        wpad_take_captured(1);  // remote 2 is the player's who joins
        for (const RemoteInput& item : mine) latch_queue(0, item);
        shadow_.take(std::move(mine), pass);  // so that what is held carries into the session
        listen();
        if (int signo = stop_signal()) end_run(kStatusSignalBase + signo);
        if (!start_over_.ready() || !listener_->take_player()) return false;
    } else {
        // Waiting at pass 0: a window keeps answering meanwhile.
        Nanos last_pump = 0;
        for (;;) {
            if (int signo = stop_signal()) end_run(kStatusSignalBase + signo);
            const Nanos now = now_ns();
            if (!opts_.headless && now - last_pump >= 16 * kMillisecond) {
                local_->poll_input();
                wpad_take_captured(0);
                wpad_take_captured(1);
                last_pump = now;
            }
            listen();
            if (listener_->take_player()) break;
            link_.net().wait_readable(5);
        }
    }
    begin_session();
    local_->notice(NoticeKind::Status, "");
    local_->online_news({OnlineNews::Kind::In, "", "", {}});  // the panel's link has done its work
    name_window();
    // Both begin pass 0 at the instant agreed.
    while (now_ns() < link_.begin) {
        if (int signo = stop_signal()) end_run(kStatusSignalBase + signo);
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<Nanos>(link_.begin - now_ns(), 5 * kMillisecond)));
    }
    if (!lobby_) return true;
    // The game starts over with the player: back to pass 0 once this poll
    // returns, from where both machines play the same passes.
    lobby_ = false;
    set_replaying(false);
    start_over_.go_back(rb_->guessing() ? rb_.get() : nullptr);
    return false;
}

void OnlineBackend::take_local_input(s64 pass) {
    // The local player's remote: on the joiner, every local layout and
    // controller drives remote 2; on the host, remote 1.
    std::vector<RemoteInput> first = wpad_take_captured(0);
    std::vector<RemoteInput> second = wpad_take_captured(1);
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
    // Following the book, the word goes nowhere; what is held carries on.
    if (rb_ && !following_ && rb_->local_end() == pass + delay_) rb_->add_local(word);
}

bool OnlineBackend::must_wait(s64 pass) const {
    if (peer_lost_) return false;
    const s64 known = rb_->peer_known();
    // Without states, or at the last pass of a run, the other side's own
    // input; else at most kRollbackWindow passes may be played on guesses,
    // so that no rollback plays more than that again.
    if (!rb_->guessing() || pass == last_pass_) return known <= pass;
    return pass - known >= kRollbackWindow;
}

// After the input of `pass` went to the latch and no pass is to be played
// again: what is confirmed now reaches the outputs.
void OnlineBackend::fed_for_good(s64 pass) {
    const s64 before = rb_->confirmed_before();
    const s64 now = rb_->confirm_up_to(pass);
    note_confirmed(before, now);
    if (!rb_->guessing()) return;
    // The check of a pass is the state at its scan, once every pass before
    // it is confirmed.
    for (; next_check_ <= std::min(now, pass); next_check_ += video_rate()) {
        if (peer_lost_ || next_check_ < check_from_) continue;
        if (const Savestate* s = rb_->state_at(next_check_))
            check(next_check_, state_digest(*s).shared_game(), portable_check(s->machine.pass, s->machine.remotes));
    }
    confirm_before(now);
}

// The replay has come back to the pass in progress (or to where the run
// ends).
void OnlineBackend::after_replay(s64 pass) {
    if (end_at_ >= 0 && pass == end_at_) finish_end(end_at_, end_status_);
    set_replaying(false);
    sound_reconcile(rb_->replayed_from());
    // A menu shows the last pass's picture before it scans: the one on show
    // is that of the guess; the one played again takes its place now.
    if (!opts_.headless && frame_) local_->present(frame_);
    fed_for_good(pass);
}

void OnlineBackend::note_confirmed(s64 from, s64 to) {
    for (s64 p = from; p < to; ++p) {
        if (host_) book_.add(rb_->word(0, p), rb_->word(1, p));
        for (int chan = 0; chan < 2; ++chan) {
            const u16 word = rb_->word(chan, p);
            const u16 before = p > rb_->first() ? rb_->word(chan, p - 1) : rb_->before_first(chan);
            if (word != before) changes_.push_back({p, chan + 1, word});
        }
    }
}

// The passes a player coming back is from the host's confirmed passes when
// the host names the pass its remote is its own again from.
constexpr s64 kNearEnough = 6;

// Host: the returning player asks for the match's words from a pass on; it
// is answered from the book, at most as many packets as it asked for. Once
// it is near the host's confirmed passes, the host names the pass S from
// which remote 2 is its own again: a pass after the one in progress, by as
// many passes as the one-way trip takes and two more, so that the Resume
// reaches the player before the host plays S; the player cannot play S - 1
// without it. Until the player's input comes, the host plays from S on
// guesses, as with any player; remote 2 stays off for the passes before S.
void OnlineBackend::answer_return(const Packet& want) {
    const s64 bound = book_.end();
    s64 at = std::min<s64>(want.first, bound);
    // As a viewer's (listener.h): a question that gives back no token of
    // late draws one packet, one that does not move on two, the rest as far
    // as the bucket goes.
    const Nanos now = now_ns();
    int count = want.count;
    if (static_cast<s64>(want.first) <= return_answered_) count = std::min(count, 2);
    if (!return_token_.fresh(want.token, now) && now - return_since_ >= 3 * kSecond) count = 1;
    else count = return_bucket_.take(count, now);
    return_answered_ = want.first;
    for (int k = 0; k < count; ++k) {
        Packet w;
        w.kind = Kind::Words;
        w.first = static_cast<u32>(at);
        w.bound = static_cast<u32>(bound);
        w.token = return_token_.current(now);
        w.count = static_cast<u8>(book_.runs_from(at, w.runs.data(), kRunsPerPacket));
        for (int i = 0; i < w.count; ++i) at += w.runs[i].length;
        link_.send(w);
        if (at >= bound) break;
    }
    if (resume_ < 0 && bound - static_cast<s64>(want.first) <= kNearEnough && rb_->peer_off()) {
        const s64 period = kSecond / video_rate();
        const s64 trip = (link_.rtt / 2 + period - 1) / period;
        rb_->peer_back_from(pass_index() + 1 + trip + 2);
        resume_ = rb_->peer_received();
        // The player's first passes are idle, as at any session's start.
        for (int i = 0; i < delay_; ++i) rb_->add_peer(kOnAndIdle);
        peer_lost_ = false;
        peer_said_bye_ = false;
        peer_final_ = 0;
        peer_acked_ = resume_;
        peer_newest_ = 0;
        peer_ahead_.clear();
        leads_.clear();
        lead_at_ = 0;
        lead_sum_ = 0;
        peer_lead_seen_ = false;
        gauge_ = LinkGauge{};  // new keys: the sequence numbers start again
        their_checks_.clear();
        last_check_ = {kNoCheck, 0};
        learnt_ = CheckKind::Unknown;  // whoever comes back may be another kind of machine
        check_from_ = resume_;
        last_heard_ = now_ns();
        const std::string text = "the other player is back: Wii Remote 2 is theirs again from pass " +
                                 std::to_string(resume_);
        std::fprintf(stderr, "tarv: %s\n", text.c_str());
        local_->notice(NoticeKind::Message,
                       "the other player is back: Wii Remote 2 is theirs again from " + match_time(resume_));
    }
    if (resume_ >= 0) {
        Packet r;
        r.kind = Kind::Resume;
        r.first = static_cast<u32>(resume_);
        link_.send(r);
    }
}

// Joiner coming back, a pass before the one its remote is its own again
// from: played with the book's words. This side's keys go nowhere yet, but
// what they hold carries into the session.
void OnlineBackend::follow(s64 pass) {
    const Nanos started = now_ns();
    Nanos last_pump = started;
    local_->poll_input();
    take_local_input(pass);
    receive();
    follower_.ask(link_, book_, kNearEnough);
    bool shown = false;
    // A pass is played once its words came, and either the next pass's too
    // (so it is not the last before the host named S) or S is known.
    while (!(book_.end() > pass + 1 || (resume_ >= 0 && book_.end() > pass))) {
        const Nanos now = now_ns();
        if (host_gone_ || now - last_heard_ >= kPeerTimeout) {
            const char* text = host_gone_ ? "the host ended the session; the game ends here"
                                          : "no word from the host for 10 s; the game ends here";
            std::fprintf(stderr, "tarv: %s\n", text);
            local_->notice(NoticeKind::Message, text);
            ending_quietly_ = true;
            end_outputs_before(pass);
            end_run(host_gone_ ? kStatusDone : kStatusCannotRun);
        }
        if (!shown && now - started >= kWaitShown) {
            shown = true;
            local_->notice(NoticeKind::Status, "waiting for the other player");
            std::fputs("tarv: waiting for the other player\n", stderr);
        }
        if (int signo = stop_signal()) end_run(kStatusSignalBase + signo);
        if (!opts_.headless && now - last_pump >= 16 * kMillisecond) {
            local_->poll_input();  // what it captures goes with the next pass
            last_pump = now;
        }
        link_.net().wait_readable(5);
        receive();
        follower_.ask(link_, book_, kNearEnough);
    }
    if (shown) local_->notice(NoticeKind::Status, "");
    if (follower_.play(book_, pass, kNearEnough)) {
        // The clock goes on from here, not from where catching up began.
        pace_origin_ = now_ns() - (pass + 1) * (kSecond / video_rate());
    }
    if (resume_ < 0 || pass != resume_ - 1) return;
    const auto [first, second] = book_.at(pass);
    // The session takes over at the next scan, whose state rollback keeps.
    rb_ = std::make_unique<Rollback>(1, savestates_possible(), resume_);
    rb_->set_ahead(opts_.run_ahead);
    rb_->set_before_first(first, second);
    for (int i = 0; i < delay_; ++i) rb_->add_local(kOnAndIdle);
    if (rb_->guessing()) {
        set_rewind(rb_.get());
        hold_from(resume_);
    }
}

// Joiner coming back, at the pass its remote is its own again from.
void OnlineBackend::back_in(s64 pass) {
    following_ = false;
    follower_.stop();
    check_from_ = pass;
    next_check_ = (pass + video_rate() - 1) / video_rate() * video_rate();
    peer_acked_ = pass;
    last_heard_ = now_ns();
    const std::string text = "back in the match: Wii Remote 2 is yours again from pass " + std::to_string(pass);
    std::fprintf(stderr, "tarv: %s\n", text.c_str());
    local_->notice(NoticeKind::Message, "back in the match: Wii Remote 2 is yours again from " + match_time(pass));
}

void OnlineBackend::end_at(s64 at, int status) {
    // Passes before `at` played on wrong guesses are played again first, so
    // that the outputs end with the game as it was.
    const s64 wrong = rb_->guessing() ? rb_->first_wrong(at) : -1;
    if (wrong < 0) finish_end(at, status);
    end_at_ = at;
    end_status_ = status;
    rb_->go_back(wrong, at);
}

void OnlineBackend::finish_end(s64 at, int status) {
    if (rb_->guessing()) confirm_before(at);
    end_outputs_before(at);
    ending_quietly_ = true;
    end_run(status);
}

void OnlineBackend::send_inputs(Kind kind) {
    // Once given up for gone, the other side hears nothing more: if it is
    // still there, it times out too rather than play on alone.
    if (peer_lost_) return;
    Packet p;
    p.kind = kind;
    const s64 newest = rb_->local_end();  // one past
    // A player who comes back begins in the middle of the match: until the
    // other side holds the first pass of this side's input, the words go
    // from there, so that none of the first passes falls out of the window.
    const bool from_first = rb_->first() > 0 && peer_acked_ <= rb_->first();
    // More passes than a packet holds wait for the other side's word (a
    // burst of losses, a long round trip): every other packet carries the
    // oldest of them, so that the other side's gap fills and it never waits
    // for a pass no packet carries any more; the rest carry the newest.
    const bool behind = newest - peer_acked_ > kInputsPerPacket;
    oldest_next_ = behind && !oldest_next_;
    // A side that never acknowledges (not this program) may leave the oldest
    // of them forgotten already: only words still held go.
    const s64 first = std::max(rb_->local_first(), from_first || oldest_next_
                                                       ? peer_acked_
                                                       : std::max<s64>(peer_acked_, newest - kInputsPerPacket));
    p.first = static_cast<u32>(std::min(first, newest));
    p.count = static_cast<u8>(std::min<s64>(newest - p.first, kInputsPerPacket));
    for (int i = 0; i < p.count; ++i) p.inputs[i] = rb_->local_at(p.first + i);
    p.ack = static_cast<u32>(rb_->peer_received());
    const CheckKind ck = check_kind();
    p.check_pass = ck == CheckKind::Unknown && kind != Kind::Desync ? kNoCheck : last_check_.pass;
    p.check_hash = ck == CheckKind::Across ? last_check_.portable : last_check_.hash;
    p.ahead = leads_.size() == kLeadSamples
                  ? static_cast<s8>(std::clamp<long>(std::lround(static_cast<double>(lead_sum_) / kLeadSamples), -100, 100))
                  : kNoLead;
    link_.send(p);
    last_send_ = now_ns();
    gauge_.sent(newest, last_send_);
}

void OnlineBackend::receive() {
    // Only a genuine new packet of the session's peer, opened with its keys,
    // reaches the session; the window of sequence numbers keeps the order
    // that matters (no replay, nothing too old).
    auto session = [&](const Packet& p) {
        if (host_ && p.kind == Kind::Want && returning_) {
            last_heard_ = now_ns();
            answer_return(p);
            return;
        }
        if (!host_ && following_ && p.kind == Kind::Bye) {
            host_gone_ = true;  // the host ended before this player was back
            return;
        }
        if (!host_ && following_ && (p.kind == Kind::Words || p.kind == Kind::Resume)) {
            last_heard_ = now_ns();
            if (p.kind == Kind::Resume) {
                // A pass still to be played from the book, as only the host's
                // own passes are in it.
                if (resume_ < 0 && static_cast<s64>(p.first) >= book_.end()) resume_ = p.first;
                return;
            }
            follower_.take_words(book_, p);
            return;
        }
        if (!rb_) {
            last_heard_ = now_ns();  // the host's input from the pass named, before it is reached
            return;
        }
        if (p.kind != Kind::Input && p.kind != Kind::Bye && p.kind != Kind::Desync) {
            // A late handshake packet: the joiner's Start was answered at the
            // time; the answer may have been lost, so give it again.
            if (!host_ && p.kind == Kind::Start) {
                Packet ack = p;
                ack.kind = Kind::StartAck;
                link_.send(ack);
            }
            return;
        }
        last_heard_ = now_ns();
        take(p);
    };
    if (host_) {
        // Bounded: a flood costs one look per datagram, at most 256 a call.
        listener_->pump(session);
        listener_->step();
        return;
    }
    u8 buf[kLargestDatagram];
    Address from;
    for (int i = 0; i < 256; ++i) {
        const long n = link_.net().receive(buf, sizeof buf, from);
        if (n < 0) break;
        const std::span<const u8> datagram(buf, std::min(static_cast<size_t>(n), sizeof buf));
        if (!(from == link_.peer)) {
            strangers_.note("dropped a packet from " + from.text() + ", which is not the host");
            continue;
        }
        if (datagram.size() == kHelloSize) continue;  // a late Welcome of the handshake
        if (std::optional<Packet> p = link_.open(datagram)) session(*p);
    }
    strangers_.tick();
}

void OnlineBackend::take(const Packet& p) {
    gauge_.received(p.seq, p.ack, now_ns());
    const s64 horizon = rb_->local_end() + kAheadWindow;
    for (int i = 0; i < p.count; ++i) {
        const s64 pass = static_cast<s64>(p.first) + i;
        if (pass >= rb_->peer_received() && pass < horizon) peer_ahead_[pass] = p.inputs[i];
    }
    for (auto it = peer_ahead_.begin(); it != peer_ahead_.end() && it->first <= rb_->peer_received();) {
        if (it->first == rb_->peer_received()) rb_->add_peer(it->second);
        it = peer_ahead_.erase(it);
    }
    peer_newest_ = std::max<s64>(peer_newest_, static_cast<s64>(p.first) + p.count);
    if (p.ahead != kNoLead) {
        peer_lead_ = p.ahead;
        peer_lead_seen_ = true;
    }

    peer_acked_ = std::clamp<s64>(p.ack, peer_acked_, rb_->local_end());
    if (p.check_pass != kNoCheck) compare(p.check_pass, p.check_hash);
    if (p.kind == Kind::Bye) {
        peer_said_bye_ = true;
        peer_final_ = static_cast<s64>(p.first) + p.count;
    }
    if (p.kind == Kind::Desync) desync(p.check_pass, false);
}

WaitEnd OnlineBackend::wait_for_peer(s64 pass) {
    const Nanos started = now_ns();
    Nanos last_pump = started;
    bool shown = false;
    ++waits_;
    WaitEnd why = WaitEnd::Came;
    while (must_wait(pass)) {
        const Nanos now = now_ns();
        if (!shown && now - started >= kWaitShown) {
            // Said on the screen, and on standard error for a window that
            // cannot show it.
            shown = true;
            local_->notice(NoticeKind::Status, "waiting for the other player");
            std::fputs("tarv: waiting for the other player\n", stderr);
        }
        if (peer_said_bye_ && rb_->peer_received() >= peer_final_) {
            why = WaitEnd::Bye;
            break;
        }
        if (now - last_heard_ >= kPeerTimeout) {
            why = WaitEnd::Silent;
            break;
        }
        if (int signo = stop_signal()) end_run(kStatusSignalBase + signo);
        // The other side may be waiting for input of ours that was lost.
        if (now - last_send_ >= 20 * kMillisecond) send_inputs();
        // A window keeps answering meanwhile (it can be closed, it redraws);
        // what its remotes do now is captured, and goes with the next pass.
        if (!opts_.headless && now - last_pump >= 16 * kMillisecond) {
            local_->poll_input();
            last_pump = now;
        }
        link_.net().wait_readable(5);
        receive();
    }
    if (shown) local_->notice(NoticeKind::Status, "");
    const Nanos waited = now_ns() - started;
    wait_time_ += waited;
    // A side that had to wait was ahead of the other: its own clock moves
    // back by as much, so that the two keep step instead of waiting at every
    // pass.
    pace_origin_ += waited;
    return why;
}

// The other side said goodbye and all its input came, or went silent.
void OnlineBackend::peer_gone(WaitEnd why, s64 pass) {
    if (!host_) {
        const char* text = "no word from the host for 10 s; the game ends here";
        std::fprintf(stderr, "tarv: %s\n", text);
        local_->notice(NoticeKind::Message, text);
        end_at(std::min(rb_->peer_known(), pass), kStatusCannotRun);
        return;
    }
    // From the first pass of theirs that did not come, their remote is off:
    // passes played on guesses beyond it are played again so.
    rb_->peer_off_from(why == WaitEnd::Bye ? peer_final_ : rb_->peer_received());
    const std::string text =
        std::string(why == WaitEnd::Bye ? "the other player left" : "no word from the other player for 10 s") +
        "; playing on with Wii Remote 2 switched off from pass " + std::to_string(rb_->peer_off_pass());
    std::fprintf(stderr, "tarv: %s\n", text.c_str());
    local_->notice(NoticeKind::Message,
                   std::string(why == WaitEnd::Bye ? "the other player left" : "no word from the other player for 10 s") +
                       "; Wii Remote 2 is off from " + match_time(rb_->peer_off_pass()) +
                       ". They can come back with the same link or command.");
    peer_lost_ = true;
    returning_ = false;
    resume_ = -1;
    // Forgotten: its keys go, so nothing it still sends (a late Desync) is
    // read. A player may come back.
    listener_->forget_player(delay_);
}

// Keeping step: each side measures by how many passes it is ahead of the
// newest input the other sent, and says so in every packet. The one-way
// trip counts the same on both sides; what is left, halved, is how far this
// side's clock is ahead of the other's. More than a pass, and this side
// gives as many whole passes up (its next blank comes that many periods
// later), at most once in kPassesBetweenSlips (the time both measures take
// to see it), so that the other side's guesses stay short.
// Once a second of the match, the live line of the second just gone, for the
// window to show while the player asks (F3): the round trip, jitter and loss
// as the session's own packets measure them (link_gauge.h), and the title's
// round trip with it.
void OnlineBackend::tell_live(s64 pass) {
    if (opts_.headless || pass % video_rate() != 0) return;
    const Nanos now = now_ns();
    const Rollback::Figures& f = rb_->figures();
    const LinkGauge::Figures link = gauge_.second(now);
    if (live_at_ > 0 && now > live_at_) {
        const double seconds = static_cast<double>(now - live_at_) / kSecond;
        const s64 passes = std::max<s64>(passes_ - live_passes_, 1);
        char trip[64];
        if (link.measured)
            std::snprintf(trip, sizeof trip, "round trip %lld ms, jitter %lld ms, loss %.0f%%",
                          static_cast<long long>(link.rtt / kMillisecond),
                          static_cast<long long>(link.jitter / kMillisecond), 100 * link.loss);
        else
            std::snprintf(trip, sizeof trip, "round trip %lld ms (at the start)",
                          static_cast<long long>(link_.rtt / kMillisecond));
        char text[200];
        std::snprintf(text, sizeof text,
                      "online: %s, %.1f rollbacks/s, input delay %d, waited %lld%% of passes, "
                      "%.1f KB/s out, %.1f KB/s in",
                      trip, static_cast<double>(f.rollbacks - live_rollbacks_) / seconds, delay_,
                      static_cast<long long>(100 * (waits_ - live_waits_) / passes),
                      static_cast<double>(link_.bytes_sent - live_sent_) / 1000.0 / seconds,
                      static_cast<double>(link_.bytes_received - live_received_) / 1000.0 / seconds);
        local_->notice(NoticeKind::Live, text);
        if (link.measured && link.rtt / kMillisecond != shown_rtt_ / kMillisecond) {
            shown_rtt_ = link.rtt;
            name_window();
        }
    }
    live_at_ = now;
    live_rollbacks_ = f.rollbacks;
    live_waits_ = waits_;
    live_passes_ = passes_;
    live_sent_ = link_.bytes_sent;
    live_received_ = link_.bytes_received;
}

void OnlineBackend::keep_step(s64 pass) {
    if (!rb_->guessing() || peer_lost_ || peer_newest_ == 0) return;
    const int lead = static_cast<int>(std::clamp<s64>(pass - (peer_newest_ - 1 - delay_), -1000, 1000));
    if (leads_.size() < kLeadSamples) {
        leads_.push_back(lead);
    } else {
        lead_sum_ -= leads_[lead_at_];
        leads_[lead_at_] = lead;
        lead_at_ = (lead_at_ + 1) % kLeadSamples;
    }
    lead_sum_ += lead;
    if (leads_.size() < kLeadSamples || !peer_lead_seen_ || pass - last_slip_ < kPassesBetweenSlips) return;
    const double ahead = (static_cast<double>(lead_sum_) / kLeadSamples - peer_lead_) / 2.0;
    if (ahead < 1.0) return;
    // All at once, up to half the window: one longer hitch rather than many.
    slip_ = static_cast<int>(std::min(ahead, kRollbackWindow / 2.0));
    last_slip_ = pass;
    slips_ += slip_;
    leads_.clear();
    lead_at_ = 0;
    lead_sum_ = 0;
}

// Once a second, both sides hash what decides the game at a confirmed pass.
// A difference means the two games have gone apart.
void OnlineBackend::check(s64 pass, u64 h, u64 portable) {
    last_check_ = {static_cast<u32>(pass), h, portable};
    own_checks_.push_back(last_check_);
    if (own_checks_.size() > 16) own_checks_.erase(own_checks_.begin());
    for (size_t i = 0; i < their_checks_.size();) {
        if (their_checks_[i].pass == last_check_.pass) {
            if (!check_matches(last_check_, their_checks_[i].hash)) desync(last_check_.pass, true);
            their_checks_.erase(their_checks_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void OnlineBackend::compare(u32 pass, u64 theirs) {
    for (const Check& c : own_checks_) {
        if (c.pass != pass) continue;
        if (!check_matches(c, theirs)) desync(pass, true);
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
    // While the run ends it cannot end again; the check that differs is said.
    if (closing_) {
        std::fprintf(stderr, "tarv: the two games went apart at pass %u (the desync check differs)\n", pass);
        return;
    }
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
    // On the screen, with both sides' sessions, which a report needs
    // together; a window stays a few seconds for it to be read.
    char theirs[64];
    std::snprintf(theirs, sizeof theirs, "tarv-desync-%08x-%s.txt", link_.session, host_ ? "join" : "host");
    local_->notice(NoticeKind::Status, "the two games went apart at " + match_time(pass) +
                                           "; the sessions are in " + (host_ ? name : theirs) + " (host) and " +
                                           (host_ ? theirs : name) + " (joiner)");
    set_replaying(false);
    if (!opts_.headless && frame_) {
        for (int i = 0; i < 4 * video_rate(); ++i) {
            local_->present(frame_);
            local_->wait_vsync();
        }
    }
    ending_quietly_ = true;
    end_run(kStatusCannotRun);
}

void OnlineBackend::wait_vsync() {
    // A pass played ahead takes no time; the window shows the last one's
    // picture at once.
    if (playing_ahead_now()) {
        local_->wait_vsync();
        return;
    }
    if (follower_.catching()) {
        // Catching up with a match: no blank is waited for.
        if (opts_.headless) local_->wait_vsync();
        if (int signo = stop_signal()) end_run(kStatusSignalBase + signo);
        return;
    }
    if (played_again()) {
        // No waiting while passes are played again; the headless console's
        // blank is where a pass's picture and sound are taken, held until
        // the pass is confirmed.
        if (opts_.headless) local_->wait_vsync();
        return;
    }
    local_->wait_vsync();
    const s64 pass = pass_index();
    if (slip_ > 0) {
        // Passes given up to let the other side catch up: the window shows
        // this pass's picture as many periods longer.
        if (opts_.headless)
            pace_origin_ += slip_ * (kSecond / video_rate());
        else
            for (int i = 0; i < slip_; ++i) local_->wait_vsync();
        slip_ = 0;
    }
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
        // Listen meanwhile, so that input is taken as it comes and a Desync
        // or Bye is seen in time: a packet or a signal ends the wait.
        if (left > 2 * kMillisecond) {
            link_.net().wait_readable(static_cast<int>(std::min<Nanos>(left / kMillisecond - 1, 5)));
            receive();
        } else {
            std::this_thread::sleep_for(std::chrono::nanoseconds(left));
        }
    }
}

// The run ends on this side's account (a window closed, a signal, the
// game's exit) with passes played on guesses: the other side's input for
// them is waited for a moment, so that the outputs hold every pass played
// as it was confirmed; those it contradicts, or that it never brings, are
// left out.
void OnlineBackend::settle() {
    set_replaying(false);
    const s64 played = std::min(pass_index(), rb_->fed_through()) + 1;  // one past the last pass fed
    const Nanos until = now_ns() + kSecond;
    while (now_ns() < until && !peer_lost_ && rb_->peer_known() < played) {
        if (peer_said_bye_ && rb_->peer_received() >= peer_final_) break;
        send_inputs(Kind::Bye);
        link_.net().wait_readable(20);
        receive();
    }
    s64 good = std::min(rb_->peer_known(), played);
    if (peer_said_bye_ && !host_) good = std::min(good, peer_final_);
    const s64 wrong = rb_->first_wrong(played);
    if (wrong >= 0) good = std::min(good, wrong);
    fed_for_good(good - 1);
    if (good < played) {
        end_outputs_before(good);
        std::fprintf(stderr,
                     "tarv: the outputs end before pass %lld: the other side's input for it %s before the end\n",
                     static_cast<long long>(good), wrong == good ? "came otherwise than guessed" : "did not come");
    }
}

void OnlineBackend::settle_outputs(int status) {
    closing_ = true;
    if (lobby_ && replaying()) {
        // Ended before a player came: the game's own exit is logged as in
        // any run (the passes played alone were left out).
        set_replaying(false);
        if (!state().ending.on_console_account) log_event("exit", std::to_string(status));
    }
    if (!ending_quietly_ && in_session_ && link_.channel && rb_ && rb_->guessing()) settle();
    local_->settle_outputs(status);
}

void OnlineBackend::shutdown(int status) {
    closing_ = true;
    if (!ending_quietly_ && in_session_ && link_.channel && rb_ && !peer_lost_) {
        // The other side may still need our last passes: repeat them until it
        // has them all or says goodbye itself, for a second at most.
        const Nanos until = now_ns() + kSecond;
        while (now_ns() < until && !peer_said_bye_ && peer_acked_ < rb_->local_end()) {
            send_inputs(Kind::Bye);
            link_.net().wait_readable(20);
            receive();
        }
        send_inputs(Kind::Bye);
    }
    if (host_ && returning_ && peer_lost_ && link_.channel) {
        // A player still catching up hears that the match ends.
        Packet bye;
        bye.kind = Kind::Bye;
        for (int i = 0; i < 3; ++i) link_.send(bye);
    }
    if (listener_) {
        // Viewers learn where the game ends; those that are following get
        // the last words for a moment (never one stopped or gone).
        listener_->set_final();
        listener_->send_to_viewers_at_end();
        const Nanos until = now_ns() + kSecond / 2;
        while (now_ns() < until && listener_->viewers_behind()) {
            link_.net().wait_readable(10);
            receive();
        }
    }
    // A run that ended on a fault said so in its one line.
    if (passes_ > 0 && !ending_quietly_) {
        const double seconds = static_cast<double>(passes_) / video_rate();
        const Rollback::Figures& f = rb_->figures();
        std::fprintf(stderr,
                     "tarv: online session: %lld passes, %lld waited for the other side (%.2f%%, %.0f ms in "
                     "all), input delay %d, %lld rollbacks (%.2f/s) playing %lld passes again, the longest %lld, "
                     "%.0f us a pass played again, %lld passes given up to keep step, sent %.2f KB/s, received "
                     "%.2f KB/s\n",
                     static_cast<long long>(passes_), static_cast<long long>(waits_),
                     100.0 * static_cast<double>(waits_) / static_cast<double>(passes_),
                     static_cast<double>(wait_time_) / kMillisecond, delay_, static_cast<long long>(f.rollbacks),
                     static_cast<double>(f.rollbacks) / seconds, static_cast<long long>(f.replayed),
                     static_cast<long long>(f.longest), f.per_pass_us(), static_cast<long long>(slips_),
                     static_cast<double>(link_.bytes_sent) / 1000.0 / seconds,
                     static_cast<double>(link_.bytes_received) / 1000.0 / seconds);
    }
    if (link_.channel) {
        const SecureChannel::Counters& c = link_.channel->counters();
        const u64 failed = c.malformed + c.foreign + c.replayed + c.forged + link_.unreadable;
        if (failed > 0) {
            // Each kind under its own words, so that a wrong-session packet is
            // not taken for a plain one; those of none are left out.
            const std::pair<u64, const char*> kinds[] = {{c.forged, "forged or changed"},
                                                         {c.replayed, "replayed or too old"},
                                                         {c.malformed, "not sealed"},
                                                         {c.foreign, "of another session"},
                                                         {link_.unreadable, "that did not read"}};
            std::string counted;
            for (const auto& [count, words] : kinds)
                if (count > 0) counted += (counted.empty() ? "" : ", ") + std::to_string(count) + " " + words;
            std::fprintf(stderr,
                         "tarv: %llu packets from the other side's address failed their check and were dropped "
                         "(%s)\n",
                         static_cast<unsigned long long>(failed), counted.c_str());
        }
    }
    strangers_.flush();
    if (listener_) listener_->flush();
    // The router's mapping goes at the end of the run, after a signal too.
    if (mapping_thread_.joinable()) mapping_thread_.join();
    mapping_.close();
    local_->shutdown(status);
}

}  // namespace

std::unique_ptr<core::Backend> make_online_backend(std::unique_ptr<core::Backend> local, const core::Options& opts,
                                                   core::StartFailure& failure) {
    if (opts.online == Options::Online::Watch) return make_watch_backend(std::move(local), opts, failure);
    // Met by a code, the code is the password: the options played with are
    // this copy, wiped of it once the backend has taken its own.
    Options with_code = opts;
    const bool by_code = meets_by_code(with_code, failure);
    if (!by_code && failure.status != 0) return nullptr;
    auto online = std::make_unique<OnlineBackend>(std::move(local), with_code);
    online->set_password_size(with_code.password.size());
    wipe(with_code.password);
    Link& link = online->link();
    const bool host = opts.online == Options::Online::Host;
    std::string error;
    if (by_code && !host) {
        ByCodeHold joined = join_by_code(with_code, link, failure);
        if (!joined) return nullptr;
        online->take_code(std::move(joined));
    } else if (host ? !open_for_hosting(link.socket, opts.online_address, opts.online_port, error)
                    : !open_for_joining(link.socket, opts.online_address, opts.online_port, link.peer, error)) {
        failure = {kStatusCannotRun, std::string(host ? "--host: " : "--join: ") + error};
        return nullptr;
    }
    if (!crypto_ready()) {
        failure = {kStatusCannotRun, "online play: the cryptography library cannot start"};
        return nullptr;
    }
    if (!online->password_kept()) {
        failure = {kStatusCannotRun, "--password: no memory to keep the password in"};
        return nullptr;
    }
    if (host) {
        webrtc::LinkInfo info;
        std::string why;
        if (auto browsers = open_browsers(
                link.socket, [](const std::string& line) { std::fprintf(stderr, "tarv: browsers: %s\n", line.c_str()); },
                info, why)) {
            // What a page needs to reach this host, besides its address and
            // port. A secret to share as the password is: the ICE password
            // alone lets a browser as far as the handshake.
            std::fprintf(stderr, "tarv: browsers join with ufrag=%s pwd=%s fingerprint=%s\n", info.ufrag.c_str(),
                         info.password.c_str(), info.fingerprint.c_str());
            online->take_browsers(std::move(browsers), info);
            online->serve_site();
        } else {
            std::fprintf(stderr, "tarv: browsers cannot join this host (%s); desktops can\n", why.c_str());
        }
    }
    if (by_code && host) {
        ByCodeHold code = host_by_code(with_code, link.net(), online->transport(), failure);
        if (!code) return nullptr;
        online->take_code(std::move(code));
    }
    // Only a host on every address asks the router: one on a named address
    // (127.0.0.1, a LAN address) is not meant to be reached from outside.
    if (host && link.socket.on_every_address()) online->map_port();
    return online;
}

std::unique_ptr<core::Backend> make_online_backend(std::unique_ptr<core::Backend> local, const core::Options& opts,
                                                   const Reach& reach, core::StartFailure& failure) {
    if (opts.online == Options::Online::Watch) return make_watch_backend(std::move(local), opts, reach, failure);
    if (opts.online != Options::Online::Join || !reach.transport) {
        failure = {kStatusCannotRun, "online play: only a joiner or a viewer comes in through a channel"};
        return nullptr;
    }
    auto online = std::make_unique<OnlineBackend>(std::move(local), opts);
    online->set_password_size(opts.password.size());
    online->pin_host_key(reach.host_key);
    online->across_machines();
    Link& link = online->link();
    link.transport = reach.transport;
    link.peer = reach.host;
    if (!crypto_ready()) {
        failure = {kStatusCannotRun, "online play: the cryptography library cannot start"};
        return nullptr;
    }
    if (!online->password_kept()) {
        failure = {kStatusCannotRun, "--password: no memory to keep the password in"};
        return nullptr;
    }
    return online;
}

}  // namespace console::online
