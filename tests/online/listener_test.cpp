// The host's ear driven packet by packet: a real Listener over a transport
// in memory, on a clock the test moves, with clients that make their keys
// as the program does (hand_peer.h's ClientKeys) and strangers that send
// what they like, from addresses of their choosing. Each case is an attack
// that once kept players out, made the host print without end, or made it
// send more than it got.
#include "hand_peer.h"
#include "online/listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <deque>
#include <thread>
#include <map>

namespace {

using namespace console::online;
using online_test::Bytes;
using online_test::ClientKeys;

Address v4(const std::string& text, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u16>(port));
    inet_pton(AF_INET, text.c_str(), &sa.sin_addr);
    Address a;
    Address::from_system(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, a);
    return a;
}

// The host's socket, in memory: what clients sent waits in order; what the
// host sent is kept per address, with the bytes each way.
struct Net final : Transport {
    struct Datagram {
        Address from;
        Bytes bytes;
    };
    std::deque<Datagram> inbox;
    std::map<std::string, std::deque<Bytes>> outbox;
    std::map<std::string, long> sent_bytes, received_bytes;

    bool send(const Address& to, const u8* data, size_t size) override {
        outbox[to.text()].emplace_back(data, data + size);
        sent_bytes[to.text()] += static_cast<long>(size);
        return true;
    }
    long receive(u8* data, size_t capacity, Address& from) override {
        if (inbox.empty()) return -1;
        Datagram d = std::move(inbox.front());
        inbox.pop_front();
        from = d.from;
        std::copy_n(d.bytes.begin(), std::min(capacity, d.bytes.size()), data);
        return static_cast<long>(d.bytes.size());
    }
    bool wait_readable(int) override { return !inbox.empty(); }
    void deliver(const Address& from, const Bytes& b) {
        inbox.push_back({from, b});
        received_bytes[from.text()] += static_cast<long>(b.size());
    }
    std::optional<Bytes> take(const Address& to) {
        auto& q = outbox[to.text()];
        if (q.empty()) return std::nullopt;
        Bytes b = std::move(q.front());
        q.pop_front();
        return b;
    }
    void drop(const Address& to) { outbox[to.text()].clear(); }
};

// A host: the listener on that socket, its clock, and what it said.
struct Host {
    Nanos now = 1000 * kSecond;
    Net net;
    Link link;
    HandshakeSetup setup;
    std::vector<std::string> lines;
    StrangerLog log{[this] { return now; }, [this](const std::string& l) { lines.push_back(l); }};
    std::unique_ptr<Listener> listener;
    MatchBook book;

    explicit Host(const std::string& password = "") {
        setup.version = TARV_VERSION;
        link.transport = &net;
        listener = std::make_unique<Listener>(link, setup, password, cheapest_password_cost(), log,
                                              [this] { return now; });
        listener->set_book(&book);
        while (!listener->password_ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void pump() {
        listener->pump([](const Packet&) {});
        listener->step();
    }
    void later(Nanos by) {
        now += by;
        pump();
    }
};

// A client at an address of its own, as the program's joiner goes about it.
struct Client {
    Address at;
    ClientKeys keys;
    std::optional<SecureChannel> channel;
    u64 unreadable = 0;

    Client(const Address& a, u32 session, const std::string& password = "", Seat seat = Seat::Player)
        : at(a), keys(session, password, TARV_VERSION, seat, cheapest_password_cost()) {}

    // Hello, Retry, Hello with the cookie: the Welcome, or what came instead.
    std::optional<Bytes> hello(Host& h) {
        h.net.drop(at);
        h.net.deliver(at, keys.hello());
        h.pump();
        std::optional<Bytes> r = h.net.take(at);
        if (!r) return std::nullopt;
        if (auto cookie = read_retry(*r, keys.session)) {
            keys.block.cookie = *cookie;
            h.net.deliver(at, keys.hello());
            h.pump();
            r = h.net.take(at);
        }
        return r;
    }
    // The whole way to a proved address: true once the Reveal is sent.
    bool reveal(Host& h, bool right = true) {
        std::optional<Bytes> w = hello(h);
        if (!w) return false;
        std::optional<Bytes> r = keys.reveal(*w);
        if (!r) return false;
        channel.emplace(keys.keys, keys.session);
        h.net.deliver(at, right ? *r : keys.wrong_reveal());
        h.pump();
        return true;
    }
    void send(Host& h, Packet p) {
        p.session = keys.session;
        h.net.deliver(at, seal_packet(*channel, p));
    }
    // What came to this client that opens, of one kind.
    std::vector<Packet> opened(Host& h, Kind kind) {
        std::vector<Packet> out;
        while (std::optional<Bytes> b = h.net.take(at)) {
            if (!channel) continue;
            if (auto p = open_packet(*channel, *b, unreadable); p && p->kind == kind) out.push_back(*p);
        }
        return out;
    }
    std::optional<Refusal> refusal(Host& h) {
        std::optional<Refusal> why;
        while (std::optional<Bytes> b = h.net.take(at)) {
            Packet p;
            if (b->size() == kPacketSize && parse_packet(b->data(), b->size(), {keys.session, 0, true}, p) == Verdict::Ok &&
                p.kind == Kind::Refuse)
                why = p.reason;
        }
        return why;
    }
    // Answers the host's pings and Start until it takes this client.
    bool play_through(Host& h) {
        for (int i = 0; i < 400; ++i) {
            h.later(5 * kMillisecond);
            for (const Packet& ping : opened_all(h)) {
                if (ping.kind == Kind::Ping) {
                    Packet echo;
                    echo.kind = Kind::Echo;
                    echo.t0 = ping.t0;
                    echo.t1 = 7;
                    send(h, echo);
                } else if (ping.kind == Kind::Start) {
                    Packet ack = ping;
                    ack.kind = Kind::StartAck;
                    send(h, ack);
                }
            }
            h.pump();
            if (h.listener->take_player()) return h.link.peer == at;
        }
        return false;
    }
    std::vector<Packet> opened_all(Host& h) {
        std::vector<Packet> out;
        while (std::optional<Bytes> b = h.net.take(at))
            if (channel)
                if (auto p = open_packet(*channel, *b, unreadable)) out.push_back(*p);
        return out;
    }
};

// A stranger who proves its address over and over with fresh sessions, as
// fast as it likes, never displaces the player whose handshake is under
// way: the real player is taken within a second of its Hello.
TEST(Listener, FreshSessionsFromOneAddressDisplaceNobody) {
    Host h;
    Client real(v4("198.51.100.2", 5000), 77);
    ASSERT_TRUE(real.reveal(h));
    for (u32 s = 1000; s < 1040; ++s) {
        // From an address of its own, and from the player's (a forged
        // source, by one on the path who sees the cookie go by).
        Client stranger(v4("203.0.113.9", 6000), s), forger(real.at, s + 100);
        stranger.hello(h);
        h.net.deliver(real.at, forger.keys.hello());
        h.later(10 * kMillisecond);
    }
    const Nanos before = h.now;
    EXPECT_TRUE(real.play_through(h));
    EXPECT_LT(h.now - before, kSecond);
}

// Players are taken in the order in which they proved themselves, and the
// others hear that the seat is taken.
TEST(Listener, PlayersAreTakenInTheOrderTheyProvedThemselves) {
    Host h;
    Client blocker(v4("203.0.113.9", 6000), 9);
    Client first(v4("198.51.100.2", 5000), 1), second(v4("198.51.100.3", 5000), 2);
    ASSERT_TRUE(blocker.reveal(h));  // its turn comes first; it never answers a ping
    ASSERT_TRUE(second.hello(h));    // the second says hello first, but proves itself later
    ASSERT_TRUE(first.reveal(h));
    ASSERT_TRUE(second.reveal(h));
    // Both wait their turn, saying so, until the blocker's turn runs out.
    for (int i = 0; i < 40; ++i) {
        h.later(100 * kMillisecond);
        h.net.deliver(first.at, first.keys.last_reveal);
        h.net.deliver(second.at, second.keys.last_reveal);
    }
    EXPECT_TRUE(first.play_through(h));
    EXPECT_EQ(second.refusal(h), Refusal::Busy);
}

// Handshakes under way are budgeted: one host gets two, everyone together
// sixteen; a Hello past them goes unanswered and the host says so at most
// once a second.
TEST(Listener, HandshakesUnderWayAreBudgetedPerHostAndInAll) {
    Host h;
    int welcomed = 0;
    for (int port = 1; port <= 5; ++port) {
        Client c(v4("203.0.113.9", 7000 + port), static_cast<u32>(port));
        welcomed += c.hello(h).has_value();
    }
    EXPECT_EQ(welcomed, Listener::kNewcomersPerHost);
    welcomed = 0;
    for (int i = 0; i < 30; ++i) {
        Client c(v4("198.51.100." + std::to_string(i + 10), 7000), static_cast<u32>(100 + i));
        welcomed += c.hello(h).has_value();
    }
    EXPECT_EQ(welcomed, Listener::kMaxNewcomers - Listener::kNewcomersPerHost);
    EXPECT_LE(h.lines.size(), 2u) << "what strangers make the host say is a line a second at most";
}

// Wrong passwords: each costs a handshake, is counted against its host, and
// past five a minute that host is refused before any share is made.
TEST(Listener, WrongPasswordsAreOneGuessPerHandshakeAndLimited) {
    Host h("the right one");
    int refused_wrong = 0;
    for (u32 s = 1; s <= GuessLimit::kPerHost; ++s) {
        Client guesser(v4("203.0.113.9", 8000 + static_cast<int>(s)), s, "a guess");
        ASSERT_TRUE(guesser.reveal(h));
        // The Reveal again: still one guess (its share is the one committed to).
        h.net.deliver(guesser.at, guesser.keys.wrong_reveal());
        h.pump();
        refused_wrong += guesser.refusal(h) == Refusal::PasswordDiffers;
        h.later(4 * kSecond);  // its handshake runs out
    }
    EXPECT_EQ(refused_wrong, GuessLimit::kPerHost);
    EXPECT_EQ(h.listener->counters().wrong_passwords, static_cast<u64>(GuessLimit::kPerHost));
    Client more(v4("203.0.113.9", 9000), 99, "a guess");
    EXPECT_FALSE(more.keys.reveal(more.hello(h).value_or(Bytes{}))) << "a share was made for a guesser past its budget";
    // Another host, with the password, still gets in.
    Client real(v4("198.51.100.2", 5000), 7, "the right one");
    ASSERT_TRUE(real.reveal(h));
    EXPECT_TRUE(real.play_through(h));
}

// The host's player reads why a would-be joiner was refused, but a flood
// of refusals is one line in five seconds on the screen: the wrong
// password, then nothing for the next guessers, then the game under way.
TEST(Listener, RefusalsReachTheHostsScreenAtMostOnceInFiveSeconds) {
    Host h("the right one");
    std::vector<std::string> screen;
    h.listener->on_screen([&](const std::string& line) { screen.push_back(line); });
    Client guesser(v4("203.0.113.9", 8001), 1, "a guess");
    ASSERT_TRUE(guesser.reveal(h));
    ASSERT_EQ(guesser.refusal(h), Refusal::PasswordDiffers);
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_EQ(screen[0], "a player at 203.0.113.9:8001 could not join: its password differs from this host's");
    const char* const flood[] = {"192.0.2.5", "198.18.3.5", "100.64.7.5"};
    for (u32 s = 2; s <= 4; ++s) {
        Client more(v4(flood[s - 2], 8000), s, "another guess");
        ASSERT_TRUE(more.reveal(h));
        EXPECT_EQ(more.refusal(h), Refusal::PasswordDiffers);
        h.later(kSecond);
    }
    EXPECT_EQ(screen.size(), 1u) << screen.back();
    Client real(v4("198.51.100.2", 5000), 7, "the right one");
    ASSERT_TRUE(real.reveal(h));
    ASSERT_TRUE(real.play_through(h));
    h.later(2 * kSecond);
    Client late(v4("198.51.100.3", 5000), 8, "the right one");
    EXPECT_FALSE(late.reveal(h)) << "the seat is taken";
    ASSERT_EQ(screen.size(), 2u);
    EXPECT_EQ(screen[1], "a player at 198.51.100.3:5000 could not join: a game is under way with another player");
}

// Before the joiner proves anything, the host's answers hold nothing made
// from the password: its Welcome is its share, its key and its signature,
// and a wrong Reveal draws a plain Refuse.
TEST(Listener, NothingFromThePasswordGoesOutBeforeTheJoinerProvesIt) {
    Host h("the right one");
    Client guesser(v4("203.0.113.9", 8000), 5, "a guess");
    std::optional<Bytes> w = guesser.hello(h);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->size(), kHelloSize);
    ASSERT_TRUE(guesser.keys.reveal(*w));
    guesser.channel.emplace(guesser.keys.keys, guesser.keys.session);
    h.net.deliver(guesser.at, guesser.keys.last_reveal);
    h.pump();
    std::optional<Bytes> answer = h.net.take(guesser.at);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->size(), kPacketSize);
    Packet p;
    ASSERT_EQ(parse_packet(answer->data(), answer->size(), {5, 0, true}, p), Verdict::Ok);
    EXPECT_EQ(p.kind, Kind::Refuse);
    EXPECT_EQ(p.reason, Refusal::PasswordDiffers);
    EXPECT_FALSE(h.net.take(guesser.at)) << "more than the refusal";
}

// A viewer's place: given once its keys are proved, no sooner; one host
// holds at most four; one that never asks is freed within a few seconds.
TEST(Listener, ViewersPlacesGoToProvedViewersAndNoHostHoldsThemAll) {
    Host h("pw");
    Client without(v4("203.0.113.9", 100), 1, "", Seat::Viewer);
    without.hello(h);
    EXPECT_EQ(h.listener->viewers(), 0);
    Client wrong(v4("203.0.113.9", 101), 2, "not it", Seat::Viewer);
    ASSERT_TRUE(wrong.reveal(h));
    EXPECT_EQ(h.listener->viewers(), 0) << "a place for a wrong password";
    h.later(4 * kSecond);
    for (int i = 0; i < kMaxViewers; ++i) {
        Client v(v4("203.0.113.9", 200 + i), static_cast<u32>(10 + i), "pw", Seat::Viewer);
        v.reveal(h);
        h.later(10 * kMillisecond);
    }
    EXPECT_EQ(h.listener->viewers(), Listener::kViewersPerHost);
    Client other(v4("198.51.100.7", 300), 50, "pw", Seat::Viewer);
    ASSERT_TRUE(other.reveal(h));
    EXPECT_EQ(h.listener->viewers(), Listener::kViewersPerHost + 1);
    h.later(4 * kSecond);
    EXPECT_EQ(h.listener->viewers(), 0) << "viewers that never asked kept their places";
}

// What a viewer's questions draw: what it asks for while it moves on, two
// packets when it asks again from the same pass, at most the bucket's worth
// in a second, and one packet a question (no larger than it) when it gives
// back no token of late: it may have left the address it proved.
TEST(Listener, AViewersAnswersAreBoundedByItsProgressAndItsAddress) {
    Host h;
    for (int i = 0; i < 3000; ++i) h.book.add(kConnectedBit | static_cast<u16>((i / 7) % 2 ? 0x0008 : 0), kConnectedBit);
    Client v(v4("198.51.100.2", 5000), 1, "", Seat::Viewer);
    ASSERT_TRUE(v.reveal(h));
    v.opened_all(h);
    auto ask = [&](u32 first, u32 token) {
        Packet want;
        want.kind = Kind::Want;
        want.first = first;
        want.count = kMaxWordsPackets;
        want.token = token;
        v.send(h, want);
        h.pump();
        return v.opened(h, Kind::Words);
    };
    std::vector<Packet> words = ask(0, 0);
    ASSERT_EQ(words.size(), static_cast<size_t>(kMaxWordsPackets));
    const u32 token = words.back().token;
    EXPECT_LE(ask(0, token).size(), 2u) << "the same question again";
    // A second's worth of questions that move on.
    size_t got = 0;
    for (int i = 0; i < 20; ++i) {
        h.now += 50 * kMillisecond;
        got += ask(100 + static_cast<u32>(i) * 10, token).size();
    }
    EXPECT_LE(got, static_cast<size_t>(Listener::kViewerRate + Listener::kViewerBurst));
    // Past the first seconds, without a fresh token: one packet a question.
    h.now += 5 * kSecond;
    const long sent_before = h.net.sent_bytes[v.at.text()], got_before = h.net.received_bytes[v.at.text()];
    for (int i = 0; i < 10; ++i) {
        h.now += 50 * kMillisecond;
        EXPECT_LE(ask(500 + static_cast<u32>(i) * 30, 0).size(), 1u);
    }
    EXPECT_LE(h.net.sent_bytes[v.at.text()] - sent_before, h.net.received_bytes[v.at.text()] - got_before);
}

// Numbers from the wire go into no arithmetic before they are checked: an
// Echo whose times are 2^63 (or any time the host never pinged with) is
// not a measure.
TEST(Listener, EchoesOfTimesTheHostNeverSentAreNoMeasure) {
    Host h;
    Client c(v4("198.51.100.2", 5000), 1);
    ASSERT_TRUE(c.reveal(h));
    for (int i = 0; i < 100; ++i) {
        h.later(5 * kMillisecond);
        for (const Packet& p : c.opened_all(h)) {
            if (p.kind != Kind::Ping) continue;
            for (u64 t : {u64{1} << 63, ~u64{0}, p.t0 + 1}) {
                Packet echo;
                echo.kind = Kind::Echo;
                echo.t0 = t;
                echo.t1 = u64{1} << 63;
                c.send(h, echo);
            }
        }
    }
    h.later(5 * kSecond);
    EXPECT_FALSE(h.listener->take_player()) << "measured with echoes of nothing";
}

// The seat of a player who was dropped is kept for the one holding its
// ticket; anyone else is refused, unless the host opened the seat.
TEST(Listener, ADroppedPlayersSeatTakesItsTicket) {
    Host h;
    Client player(v4("198.51.100.2", 5000), 1);
    ASSERT_TRUE(player.reveal(h));
    std::optional<std::array<u8, kTicketSize>> ticket;
    for (int i = 0; i < 400 && !h.listener->take_player(); ++i) {
        h.later(5 * kMillisecond);
        for (const Packet& p : player.opened_all(h)) {
            if (p.kind == Kind::Ticket) ticket = p.ticket;
            Packet a = p;
            a.kind = p.kind == Kind::Ping ? Kind::Echo : Kind::StartAck;
            if (p.kind == Kind::Ping || p.kind == Kind::Start) player.send(h, a);
        }
    }
    ASSERT_TRUE(h.listener->has_player());
    ASSERT_TRUE(ticket);
    h.listener->forget_player(0);

    Client stranger(v4("203.0.113.9", 6000), 2);
    ASSERT_TRUE(stranger.reveal(h));
    for (int i = 0; i < 15; ++i) {  // it says its Reveal again, as a joiner does while it waits
        h.later(200 * kMillisecond);
        h.net.deliver(stranger.at, stranger.keys.last_reveal);
    }
    EXPECT_EQ(stranger.refusal(h), Refusal::SeatKept);
    EXPECT_FALSE(h.listener->take_player());

    Client back(v4("198.51.100.2", 5001), 3);
    ASSERT_TRUE(back.reveal(h));
    Packet t;
    t.kind = Kind::Ticket;
    t.ticket = *ticket;
    back.send(h, t);
    EXPECT_TRUE(back.play_through(h));

    h.listener->forget_player(0);
    h.listener->open_seat();
    Client anyone(v4("203.0.113.9", 6001), 4);
    ASSERT_TRUE(anyone.reveal(h));
    EXPECT_TRUE(anyone.play_through(h)) << "an open seat still wanted a ticket";
}

// What the player who was dropped still sends is its own: counted as
// that player's, never told of as a stranger's.
TEST(Listener, TheDroppedPlayersPacketsAreNotAStrangersFlood) {
    Host h;
    Client player(v4("198.51.100.2", 5000), 1);
    ASSERT_TRUE(player.reveal(h));
    ASSERT_TRUE(player.play_through(h));
    h.listener->forget_player(0);
    const size_t lines = h.lines.size();
    for (int i = 0; i < 200; ++i) {
        Packet in;
        in.kind = Kind::Input;
        player.send(h, in);
        h.later(20 * kMillisecond);
    }
    EXPECT_EQ(h.lines.size(), lines);
    EXPECT_EQ(h.listener->counters().from_dropped, 200u);
}

}  // namespace

namespace {

// A StartAck names the Start it takes: the host begins at that offer's
// instant, not at the newest one's, so that both sides begin together.
// (Echoes that answer at once with the host's own clock make the joiner's
// clock the host's: each Start's instant is then the host's own.)
TEST(Listener, AStartAckTakesTheBeginOfTheStartItAnswers) {
    Host h;
    Client c(v4("198.51.100.2", 5000), 1);
    ASSERT_TRUE(c.reveal(h));
    std::vector<u64> starts;
    for (int i = 0; i < 2000 && starts.size() < 2; ++i) {
        h.pump();
        for (const Packet& p : c.opened_all(h)) {
            if (p.kind == Kind::Ping) {
                Packet echo;
                echo.kind = Kind::Echo;
                echo.t0 = p.t0;
                echo.t1 = static_cast<u64>(h.now);
                c.send(h, echo);
            } else if (p.kind == Kind::Start && (starts.empty() || starts.back() != p.t0)) {
                starts.push_back(p.t0);
            }
        }
        h.pump();  // the echoes taken at once: a round trip of nothing
        h.now += kMillisecond;
    }
    ASSERT_EQ(starts.size(), 2u) << "no second offer was made";
    Packet ack;
    ack.kind = Kind::StartAck;
    ack.t0 = starts.front();
    c.send(h, ack);
    h.pump();
    ASSERT_TRUE(h.listener->take_player());
    EXPECT_EQ(static_cast<u64>(h.link.begin), starts.front());
}

}  // namespace

namespace {

// All viewers together draw at most kViewerBudget packets from one look at
// the socket, so that a pump never sends for long: eight viewers asking for
// sixteen each get twenty-four in all, the rest at the next pump.
TEST(Listener, ViewersShareOneBudgetAPump) {
    Host h;
    for (int i = 0; i < 3000; ++i) h.book.add(kConnectedBit | static_cast<u16>(i % 2 ? 0x0008 : 0), kConnectedBit);
    std::vector<std::unique_ptr<Client>> viewers;
    for (int i = 0; i < kMaxViewers; ++i) {
        viewers.push_back(std::make_unique<Client>(v4(i < 4 ? "198.51.100.2" : "198.51.100.3", 5000 + i),
                                                   static_cast<u32>(i + 1), "", Seat::Viewer));
        ASSERT_TRUE(viewers.back()->reveal(h));
        viewers.back()->opened_all(h);
    }
    ASSERT_EQ(h.listener->viewers(), kMaxViewers);
    for (auto& v : viewers) {
        Packet want;
        want.kind = Kind::Want;
        want.count = kMaxWordsPackets;
        v->send(h, want);
    }
    h.listener->pump([](const Packet&) {});
    size_t words = 0;
    for (auto& v : viewers) words += v->opened(h, Kind::Words).size();
    EXPECT_EQ(words, static_cast<size_t>(Listener::kViewerBudget));
    h.listener->pump([](const Packet&) {});
    for (auto& v : viewers) words += v->opened(h, Kind::Words).size();
    EXPECT_EQ(words, static_cast<size_t>(2 * Listener::kViewerBudget));
}

}  // namespace
