// The online backend as the host, in this process, around a local backend
// that reports keys at random moments: at every poll, the polls a window
// gets while a pass waits for the other side included. The other side is
// this test, speaking the protocol by hand and sending its input late now
// and then, so that passes wait. Whatever the local keys do, each pass's
// latch must hold exactly what the two sides agreed on for that pass: the
// host's word as it went on the wire, and the joiner's.
#include "console/video.h"
#include "console/wpad.h"
#include "core/backend.h"
#include "core/options.h"
#include "core/power.h"
#include "core/video.h"
#include "core/wpad.h"
#include "online/link.h"
#include "online/online.h"
#include "online/protocol.h"
#include "hand_joiner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

namespace online = console::online;
using console::core::RemoteInput;

// A window's input, as the keypad would report it: at any poll, none to a
// few reports of remote 1's whole button word, taps shorter than a pass
// among them.
class RandomKeys final : public console::core::Backend {
public:
    std::atomic<long> polls{0};
    void video_init() override { console::core::wpad_connect(0); }
    void display_open() override {}
    void display_attach(const u16*) override {}
    void present(const u16*) override {}
    void wait_vsync() override {}
    void poll_input() override {
        ++polls;
        const int reports = static_cast<int>(random_() % 4);
        for (int i = 0; i < reports; ++i) {
            const u32 buttons[] = {0, WPAD_BUTTON_UP, WPAD_BUTTON_DOWN, WPAD_BUTTON_A, WPAD_BUTTON_UP | WPAD_BUTTON_B};
            console::core::wpad_report(0, buttons[random_() % 5]);
        }
    }
    void shutdown(int) override {}

private:
    std::mt19937 random_{11};
};

u64 now_ns() { return static_cast<u64>(online::now_ns()); }

// The joiner, by hand: joins, answers the pings, takes the Start, then
// sends a random remote 2 word per pass, holding packets back at times.
// Keeps every word of the host's that it receives.
class FakeJoiner {
public:
    explicit FakeJoiner(int host_port) : hand_(host_port, 0x5EED) { thread_ = std::thread([this] { run(); }); }
    ~FakeJoiner() {
        stop_ = true;
        thread_.join();
    }

    std::mutex lock;
    std::map<long, u16> host_words;  // by pass
    std::vector<u16> own_words;      // by pass
    std::atomic<long> held_back{0};  // packets not sent when due

private:
    void run() {
        std::mt19937 random(5);
        u64 next_input = 0, hold_until = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop_ && std::chrono::steady_clock::now() < give_up) {
            const u64 t = now_ns();
            const u64 begin = hand_.begin;
            if (begin != 0 && t >= begin && t >= next_input) {
                const int delay = hand_.delay;
                next_input = t + 16'666'667;
                const long pass = static_cast<long>((t - begin) / 16'666'667);
                const long newest = pass + delay;
                std::lock_guard<std::mutex> g(lock);
                // Before the first input can arrive, on and idle, as both sides take it.
                while (static_cast<long>(own_words.size()) <= newest) {
                    const u16 buttons[] = {0, WPAD_BUTTON_UP, WPAD_BUTTON_DOWN, WPAD_BUTTON_A};
                    const bool early = static_cast<long>(own_words.size()) < delay;
                    own_words.push_back(static_cast<u16>(online::kConnectedBit | (early ? 0 : buttons[random() % 4])));
                }
                // Now and then silent for up to 6 passes: the host waits.
                if (t < hold_until) {
                    ++held_back;
                } else {
                    if (random() % 20 == 0) hold_until = t + (random() % 100) * 1'000'000;
                    for (long first = acked_; first <= newest; first += online::kInputsPerPacket) {
                        online::Packet in;
                        in.kind = online::Kind::Input;
                        in.first = static_cast<u32>(first);
                        in.count = static_cast<u8>(std::min<long>(online::kInputsPerPacket, newest - first + 1));
                        for (int i = 0; i < in.count; ++i) in.inputs[i] = own_words[first + i];
                        in.ack = static_cast<u32>(known_);
                        hand_.send(in);
                    }
                }
            }
            hand_.pump(2, [&](const online::Packet& p) {
                if (p.kind != online::Kind::Input && p.kind != online::Kind::Bye) return;
                std::lock_guard<std::mutex> g(lock);
                for (int i = 0; i < p.count; ++i) host_words[static_cast<long>(p.first) + i] = p.inputs[i];
                while (host_words.count(known_)) ++known_;
                acked_ = std::max<long>(acked_, p.ack);
            });
        }
    }

    online_test::HandJoiner hand_;
    long known_ = 0;  // passes of the host's input held
    long acked_ = 0;  // passes of ours the host holds
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

u16 latched(int chan) {
    if (WPAD_Probe(chan, nullptr) != WPAD_ERR_NONE) return 0;
    return static_cast<u16>(online::kConnectedBit | WPAD_ButtonsHeld(chan));
}

TEST(OnlineLocalInput, ReachesTheLatchOnlyAsSentEvenWhenItComesWhileAPassWaits) {
    const int port = [] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        close(fd);
        return static_cast<int>(ntohs(sa.sin_port));
    }();
    console::core::Options opts;
    opts.online = console::core::Options::Online::Host;
    opts.online_address = "127.0.0.1";
    opts.online_port = port;
    opts.headless = false;  // a window: polled while a pass waits
    auto local = std::make_unique<RandomKeys>();
    RandomKeys& keys = *local;
    console::core::StartFailure failure;
    auto backend = online::make_online_backend(std::move(local), opts, failure);
    ASSERT_TRUE(backend) << failure.message;
    std::string error;
    ASSERT_TRUE(console::core::power_on(std::move(backend), {60, ""}, error)) << error;

    FakeJoiner joiner(port);
    VIDEO_Init();
    constexpr long kPasses = 360;
    std::vector<u16> seen[2];
    for (long pass = 0; pass < kPasses; ++pass) {
        WPAD_ScanPads();
        for (int chan = 0; chan < 2; ++chan) seen[chan].push_back(latched(chan));
        VIDEO_WaitVSync();
    }
    // Whatever the host still owes is on its way: wait for it.
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> g(joiner.lock);
            if (joiner.host_words.size() >= static_cast<size_t>(kPasses)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const long polls = keys.polls;
    console::core::power_on(nullptr, {60, ""}, error);

    // The test did what it means to: passes waited, and the window was
    // polled meanwhile.
    EXPECT_GT(joiner.held_back.load(), 10);
    EXPECT_GT(polls, kPasses + 10);
    std::lock_guard<std::mutex> g(joiner.lock);
    int wrong = 0;
    for (long pass = 0; pass < kPasses; ++pass) {
        ASSERT_TRUE(joiner.host_words.count(pass)) << "pass " << pass;
        const u16 host = joiner.host_words[pass];
        const u16 guest = joiner.own_words.at(static_cast<size_t>(pass));
        if (seen[0][pass] != host || seen[1][pass] != guest) {
            if (++wrong <= 5)
                ADD_FAILURE() << "pass " << pass << ": latched " << std::hex << seen[0][pass] << " and "
                              << seen[1][pass] << ", agreed " << host << " and " << guest;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
