// The host's ear: every datagram that comes to the host's socket passes
// here, from the moment the host starts to the end of its run, and the host
// never blocks on it.
//
// What it does with a datagram depends on who sent it, and nothing else:
// - from the player in the session: opened with the session's keys and
//   handed to the session, or dropped and counted;
// - from a newcomer whose handshake is under way: opened with that
//   newcomer's keys (its Echoes and its StartAck), or its Hello again when
//   the Welcome was lost;
// - from anyone else, a stranger: only a Hello is read, and the gate answers
//   it (a Retry with a cookie, at most the size of the Hello, at most one per
//   Hello) until it brings its cookie back. Nothing else a stranger sends is
//   read, and what the host says about strangers goes through the stranger
//   log: at most a line a second.
// Only a Hello with a cookie that checks (a proved address) makes a newcomer:
// keys, the password stretched, the Welcome, a few pings, the Start. A
// newcomer that goes silent is forgotten.
//
// One newcomer is taken at a time as a player. A player's Hello that proves
// itself while a game is under way with a player is refused, with a Refuse
// no larger than the Hello; while another newcomer's handshake is under way
// it is left unanswered until that one is over (or has stalled for 2 s).
//
// Viewers (a Hello saying so) are taken at any time, up to kMaxViewers, each
// with keys of its own; the next one is refused (Full). A viewer only asks
// for the match's words ("from pass X on"); its asking is answered here,
// from the match book, within a budget of packets per pump shared by all
// viewers, so that the game never waits for a viewer. A viewer keeps its
// place until it says goodbye or is silent for kPeerTimeout.
#pragma once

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
    // handshake is over becomes its peer (take_player). The setup holds the
    // password, stretched for each newcomer.
    Listener(Link& link, const HandshakeSetup& setup, StrangerLog& log, NowFn now = now_ns);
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
    // The player is gone: its keys go, and what it still sends is a
    // stranger's, which cannot end or change anything. A player may come
    // back (a Hello that proves itself as a player's): it is told so in its
    // Start, with the session's input delay, and catches up with the match.
    void forget_player(int delay);
    // At the end of the run: what went untold is said.
    void flush();

    // Where viewers' asking is answered from: the host's confirmed passes.
    void set_book(const MatchBook* book) { book_ = book; }
    // The host's game ends where its book does: the answers say so.
    void set_final() { final_ = true; }
    // At the end: each viewer is sent what it lacks, as far as a packet or
    // two go, with the end; true while a viewer heard from lately lacks some.
    bool viewers_behind() const;
    void send_to_viewers_at_end();
    int viewers() const { return static_cast<int>(viewers_.size()); }
    // Words packets a pump may send to viewers, all of them together.
    static constexpr int kViewerBudget = 24;

    struct Counters {
        u64 strangers = 0;        // datagrams from strangers that were not Hellos, or not well formed ones
        u64 refused = 0;          // proved Hellos refused (busy, mismatch, password)
        u64 waiting = 0;          // proved Hellos left unanswered while another handshake was under way
        u64 newcomers = 0;        // handshakes begun
        u64 gave_up = 0;          // newcomers that went silent
        u64 session_dropped = 0;  // datagrams from the player that did not open
        u64 viewers = 0;          // viewers taken
        u64 viewers_dropped = 0;  // datagrams from viewers that did not open
        u64 words_sent = 0;       // Words packets sent to viewers
        u64 viewer_bytes_sent = 0, viewer_bytes_received = 0;
    };
    const Counters& counters() const { return counters_; }
    const Gate::Counters& gate() const { return gate_.counters(); }

private:
    struct Newcomer;
    struct Viewer;
    void from_viewer(Viewer& v, std::span<const u8> datagram);
    void admit_viewer(const Address& from, std::span<const u8> hello, const Packet& p, const HelloBlock& block);
    void answer_viewers();
    void answer(Viewer& v, int& budget);
    void forget_viewer(size_t i, const char* why);
    bool make_welcome(const Address& from, std::span<const u8> hello, const Packet& p, const HelloBlock& block,
                      std::vector<u8>& welcome, SessionKeys& keys);
    void welcome(const Address& from, std::span<const u8> hello, const Packet& p, const HelloBlock& block,
                 bool on_a_thread);
    bool refused_for_room(const Address& from, const Packet& p);
    void take_newcomer(const Address& from, const Packet& p, std::vector<u8> welcome, const SessionKeys& keys);
    void take_viewer(const Address& from, const Packet& p, std::vector<u8> welcome, const SessionKeys& keys);
    struct Stretch;
    void start_stretch(const Address& from, std::span<const u8> hello, const Packet& p, const HelloBlock& block);
    void finish_stretch();
    void from_stranger(const Address& from, std::span<const u8> datagram);
    void from_newcomer(std::span<const u8> datagram);
    void admit(const Address& from, std::span<const u8> hello, const Packet& p, const HelloBlock& block);
    void refuse(const Address& from, const Packet& hello, Refusal why, const std::string& line);
    void forget_newcomer(const std::string& why);
    void send_sealed(Newcomer& n, Packet p);

    Link& link_;
    const HandshakeSetup& setup_;
    StrangerLog& log_;
    StrangerLog refusals_;  // of proved players: as rate-limited, counted apart
    NowFn now_;
    CookieJar jar_;
    Gate gate_;
    std::unique_ptr<Newcomer> newcomer_;
    bool player_ = false;
    bool back_ = false;     // the next player comes back into the match under way
    int back_delay_ = 0;
    u32 last_refused_ = 0;  // the session last refused: its repeated Hellos are told once
    std::vector<std::unique_ptr<Viewer>> viewers_;
    std::unique_ptr<Stretch> stretch_;  // keys being made on a thread of their own
    size_t next_viewer_ = 0;  // who is answered first at the next pump: each in turn
    const MatchBook* book_ = nullptr;
    bool final_ = false;
    Counters counters_;
};

}  // namespace console::online
