// The host's ear: every datagram that comes to the host's socket passes
// here, from the moment the host starts to the end of its run, and the host
// never blocks on it.
//
// What it does with a datagram depends on who sent it, and nothing else:
// - from the player in the session: opened with the session's keys and
//   handed to the session, or dropped and counted;
// - from a newcomer whose handshake is under way: its Reveal, then (sealed
//   with its keys) its Echoes, its ticket and its StartAck; its Hello again
//   when the Welcome was lost;
// - from a viewer: its questions, sealed;
// - from anyone else, a stranger: only a Hello is read, and the gate answers
//   it (a Retry with a cookie, smaller than the Hello, at most one per Hello)
//   until it brings its cookie back. Nothing else a stranger sends is read.
//
// Only a Hello with a cookie that checks (a proved address) makes a
// newcomer, and a newcomer costs the host one share of the key exchange and
// a signature: the password was stretched once, at the start, on a thread
// of its own. Newcomers are budgeted (kMaxNewcomers in all, kNewcomersPerHost
// from one host); a Hello from the address of one under way, even with a new
// session, changes nothing for it. A newcomer's Reveal proves that it holds
// the keys (and so the password): only then is it a player in line or a
// viewer with a place. Players are let in by the order in which they proved
// themselves; the seat of a player who was dropped is kept for the one who
// holds its ticket, unless the host opened it.
//
// Everything strangers can make the host say goes through a log of at most
// a line a second (stranger_log.h).
#pragma once

#include "online/admission.h"
#include "online/cookie_jar.h"
#include "online/link.h"
#include "online/match_book.h"
#include "online/stranger_log.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace console::online {

class Listener {
public:
    // The link is the host's: its socket is read here, and a newcomer whose
    // handshake is over becomes its peer (take_player). The password (empty:
    // none) is stretched once, on a thread of its own, from here on; it must
    // outlive the stretch (until password_ready()).
    Listener(Link& link, const HandshakeSetup& setup, std::string_view password, const PasswordCost& cost,
             StrangerLog& log, NowFn now = now_ns);
    ~Listener();

    using SessionSink = std::function<void(const Packet&)>;
    // Reads what waits on the socket, at most `budget` datagrams; the
    // session's packets go to `sink`.
    void pump(const SessionSink& sink, int budget = 256);
    // Moves each newcomer's handshake on (pings, starts, giving up): call it
    // every pass and while waiting.
    void step();

    // A newcomer whose handshake is over: it becomes the link's peer, with
    // its keys, and begins pass 0 at link.begin. True once per player.
    bool take_player();
    bool has_player() const { return player_; }
    // The player is gone: its keys go, and what it still sends is counted as
    // that player's, never read. A player may come back with its ticket (or
    // anyone, once the seat is open): it is told so in its Start, with the
    // session's input delay, and catches up with the match.
    void forget_player(int delay);
    // The seat of a player who was dropped is taken by whoever comes first,
    // ticket or not.
    void open_seat() { seat_open_ = true; }
    // At the end of the run: what went untold is said.
    void flush();

    // The password is stretched (or there is none): players who give one
    // can be taken.
    bool password_ready();
    // The host's key for this run, which its Welcomes are signed with.
    const HostKey& host_key() const { return identity_.key(); }

    // Where viewers' asking is answered from: the host's confirmed passes.
    void set_book(const MatchBook* book) { book_ = book; }
    // Where the refusals of proved players are said to the host's player
    // (the screen): at most one line in kScreenInterval, so that a
    // stranger's flood of handshakes cannot fill it; the log still counts
    // them all.
    using ScreenFn = std::function<void(const std::string&)>;
    void on_screen(ScreenFn screen) { screen_ = std::move(screen); }
    static constexpr Nanos kScreenInterval = 5 * kSecond;
    // The host's game ends where its book does: the answers say so.
    void set_final() { final_ = true; }
    // At the end: each viewer is sent what it lacks, as far as a packet or
    // two go, with the end; true while a viewer heard from lately lacks some.
    bool viewers_behind() const;
    void send_to_viewers_at_end();
    int viewers() const { return static_cast<int>(viewers_.size()); }

    // Handshakes under way at once, in all and from one host.
    static constexpr int kMaxNewcomers = 16;
    static constexpr int kNewcomersPerHost = 2;
    // Viewers' places taken from one host.
    static constexpr int kViewersPerHost = 4;
    // Words packets a pump may send to viewers, all of them together.
    static constexpr int kViewerBudget = 24;
    // What one viewer's questions may draw: packets a second, and at once.
    static constexpr double kViewerRate = 60, kViewerBurst = 16;

    struct Counters {
        u64 strangers = 0;        // datagrams from strangers that were not Hellos, or not well formed ones
        u64 refused = 0;          // proved Hellos refused (busy, mismatch, password, seat kept, guesses)
        u64 crowded = 0;          // proved Hellos left unanswered: too many handshakes under way
        u64 newcomers = 0;        // handshakes begun
        u64 proved = 0;           // newcomers whose Reveal proved their keys
        u64 wrong_passwords = 0;  // Reveals whose proof failed: another password
        u64 gave_up = 0;          // newcomers that went silent
        u64 session_dropped = 0;  // datagrams from the player that did not open
        u64 from_dropped = 0;     // datagrams from the address of the player who was dropped
        u64 viewers = 0;          // viewers taken
        u64 most_viewers = 0;     // at once
        u64 viewers_dropped = 0;  // datagrams from viewers that did not open
        u64 words_sent = 0;       // Words packets sent to viewers
        u64 viewer_bytes_sent = 0, viewer_bytes_received = 0;
    };
    const Counters& counters() const { return counters_; }
    const Gate::Counters& gate() const { return gate_.counters(); }

private:
    struct Newcomer;
    struct Viewer;
    Newcomer* newcomer_at(const Address& from);
    Viewer* viewer_at(const Address& from);
    void from_stranger(const Address& from, std::span<const u8> datagram);
    void admit(const Address& from, std::span<const u8> hello, const Packet& p, const HelloBlock& block);
    void from_newcomer(Newcomer& n, std::span<const u8> datagram);
    void revealed(Newcomer& n, std::span<const u8> datagram);
    void proved(Newcomer& n);
    void place_viewer(Newcomer& n);
    void from_viewer(Viewer& v, std::span<const u8> datagram);
    void answer_viewers();
    void answer(Viewer& v, int& budget);
    void forget_viewer(size_t i, const std::string& why);
    void refuse(const Address& from, u32 session, Refusal why, const std::string& line);
    void forget_newcomer(const Newcomer& n, const std::string& why);
    void send_sealed(Newcomer& n, Packet p);
    void move_on(Newcomer& n, Nanos now);
    void move_newcomers_on(Nanos now);
    void free_viewers(Nanos now);
    int from_host(const Address& from) const;

    Link& link_;
    const HandshakeSetup& setup_;
    StrangerLog& log_;
    StrangerLog refusals_;  // of proved players: as rate-limited, counted apart
    StrangerLog notices_;   // of newcomers and viewers: as rate-limited
    NowFn now_;
    ScreenFn screen_;
    Nanos screen_at_ = 0;  // when the screen was last told of a refusal
    bool screen_told_ = false;
    void tell_screen(const std::string& who, const std::string& why);
    CookieJar jar_;
    Gate gate_;
    HostIdentity identity_;
    std::future<std::optional<Stretched>> stretching_;
    std::optional<Stretched> password_;
    bool wants_password_ = false;
    GuessLimit guesses_;
    std::vector<std::unique_ptr<Newcomer>> newcomers_;
    u64 proved_order_ = 0;
    bool player_ = false;
    bool back_ = false;     // the next player comes back into the match under way
    int back_delay_ = 0;
    bool seat_open_ = false;
    std::optional<std::array<u8, 32>> ticket_digest_;  // of the seat's ticket
    Address dropped_peer_;
    u32 last_refused_ = 0;  // the session last refused: its repeated Hellos are told once
    std::vector<std::unique_ptr<Viewer>> viewers_;
    size_t next_viewer_ = 0;  // who is answered first at the next pump: each in turn
    const MatchBook* book_ = nullptr;
    bool final_ = false;
    Counters counters_;
};

}  // namespace console::online
