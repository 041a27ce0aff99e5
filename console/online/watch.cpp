// Watching a match: a backend around the local one that plays the host's
// match book (online/match_book.h) instead of any local input, asking the
// host for its words as online/follower.h says.
//
// The viewer plays a pass once it holds that pass's words. Far behind (a
// late start, after a stall), it plays without waiting for the blank and
// without drawing or sounding, until it is kBehind passes behind the newest
// words it holds; from there it plays at the video rate, kBehind passes
// behind, so that words coming in bursts (an answer every Follower::kPullPeriod, one
// lost now and then) do not stall the picture. When it runs out of words it
// waits until it holds kBehind passes again, saying "waiting for the
// players" on the screen after a quarter of a second.
#include "online/online.h"

#include "console/frame.h"
#include "core/ending.h"
#include "core/exit_status.h"
#include "core/confirmed.h"
#include "core/video.h"
#include "core/wpad.h"
#include "online/by_code.h"
#include "online/follower.h"
#include "online/join_link.h"
#include "online/link.h"
#include "online/match_book.h"
#include "online/stranger_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace console::online {

namespace {

using namespace core;

// The passes a following viewer stays behind the newest words it holds:
// 100 ms at 60 Hz, two pulls' worth (Follower::kPullPeriod is 3 passes), so that one
// answer lost or late by up to a pull does not stall the picture.
constexpr s64 kBehind = 6;
// Once the host said where its game ends, words that stop for this long
// will not come: the host is gone.
constexpr Nanos kFinalSilence = kSecond;

class WatchBackend final : public Backend {
public:
    WatchBackend(std::unique_ptr<Backend> local, const Options& opts) : local_(std::move(local)), opts_(opts) {
        password_ = std::make_unique<Password>(opts_.password);
        wipe(opts_.password);
        setup_.version = TARV_VERSION;
        setup_.video_hz = opts_.video_hz;
        setup_.stop = &stop_signal;
        setup_.seat = Seat::Viewer;
        strangers_.name_untold("packet from a stranger dropped", "packets from strangers dropped");
    }

    Link& link() { return link_; }
    void pin_host_key(const HostKey& key) { setup_.host_key = key; }
    bool password_kept() const { return !password_ || password_->text().size() == opts_password_size_; }
    // Met by a code: the link goes through its ICE transport.
    void take_code(ByCodeHold code) { code_ = std::move(code); }
    void set_password_size(size_t n) { opts_password_size_ = n; }

    void video_init() override {
        // Local input never reaches the latch: only the match's words do.
        wpad_capture();
        local_->video_init();
        std::string error;
        Stretched stretched;
        int status = 0;
        if (!stretch_password(password_->text(), default_password_cost(), stretched)) {
            error = "no memory to stretch the password";
            status = kStatusCannotRun;
        }
        password_.reset();
        setup_.password = &stretched;
        if (status == 0) status = join_host(link_, setup_, opts_.invite, error);
        setup_.password = nullptr;
        if (status != 0 && status < kStatusSignalBase && opts_.from_panel) {
            // The window plays on: the panel says why and the player may try again.
            local_->online_news({OnlineNews::Kind::Failed, error, "", {}});
            return;
        }
        if (status != 0) {
            if (!error.empty()) std::fprintf(stderr, "tarv: %s\n", error.c_str());
            end_run(status);
        }
        last_heard_ = started_ = now_ns();
        std::fprintf(stderr, "tarv: watching the match at %s; check words: %s\n", link_.peer.text().c_str(),
                     link_.check_words.c_str());
    }

    void display_open() override {
        const std::string title = "TARV \xE2\x80\x94 watching the match at " + link_.peer.text();
        local_->set_title(title.c_str());
        local_->display_open();
    }
    void display_attach(const u16* frame) override { local_->display_attach(frame); }
    Picture picture(s64 pass) override { return follower_.picture(*local_, opts_.headless, pass); }
    void present(const u16* frame) override {
        if (follower_.drawn(pass_index())) local_->present(frame);
    }
    void set_title(const char* title) override { local_->set_title(title); }
    void notice(NoticeKind kind, std::string_view text) override { local_->notice(kind, text); }

    void poll_input() override;
    void wait_vsync() override;
    void settle_outputs(int status) override { local_->settle_outputs(status); }
    void shutdown(int status) override;

private:
    void pump_local(bool always);
    void receive();
    void ask();
    void wait_for_words(s64 pass);
    [[noreturn]] void end_here(s64 pass, int status, const char* text);

    std::unique_ptr<Backend> local_;
    Options opts_;
    Link link_;
    ByCodeHold code_;  // what link_ goes through, when met by a code
    std::unique_ptr<Password> password_;
    size_t opts_password_size_ = 0;
    HandshakeSetup setup_;
    StrangerLog strangers_;

    MatchBook book_;
    Follower follower_;
    s64 final_ = -1;              // where the host's game ends, once it said so
    Nanos last_heard_ = 0, last_pump_ = 0, next_due_ = 0;
    s64 passes_ = 0, caught_up_ = 0, waits_ = 0;
    Nanos wait_time_ = 0, started_ = 0;
    s64 paced_pass_ = -1;
};

void WatchBackend::pump_local(bool always) {
    // A window keeps answering (it can be closed, F12 and F1 work); what its
    // remotes do goes nowhere.
    const Nanos now = now_ns();
    if (always || now - last_pump_ >= 16 * kMillisecond) {
        local_->poll_input();
        last_pump_ = now;
    }
    wpad_take_captured(0);
    wpad_take_captured(1);
}

void WatchBackend::receive() {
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
        if (datagram.size() == kHelloSize) continue;  // a late Welcome
        std::optional<Packet> p = link_.open(datagram);
        if (!p || p->kind != Kind::Words) continue;
        last_heard_ = now_ns();
        if (p->final) final_ = p->bound;
        follower_.take_words(book_, *p);
    }
    strangers_.tick();
}

void WatchBackend::ask() {
    if (final_ >= 0 && book_.end() >= final_) return;  // all there is
    follower_.ask(link_, book_, kBehind);
}

[[noreturn]] void WatchBackend::end_here(s64 pass, int status, const char* text) {
    std::fprintf(stderr, "tarv: %s\n", text);
    local_->notice(NoticeKind::Message, text);
    end_outputs_before(pass);
    end_run(status);
}

// Until the words of `pass` are held, and kBehind more when they ran out.
void WatchBackend::wait_for_words(s64 pass) {
    const Nanos started = now_ns();
    bool shown = false;
    ++waits_;
    while (true) {
        const s64 want = final_ >= 0 ? std::min(final_, pass + kBehind) : pass + kBehind;
        if (book_.end() >= want && book_.end() > pass) break;
        if (final_ >= 0 && pass >= final_)
            end_here(pass, kStatusDone, "the host ended the session; the match ends here");
        const Nanos now = now_ns();
        if (final_ >= 0 && now - last_heard_ >= kFinalSilence)
            end_here(pass, kStatusDone, "the host ended the session; the match ends here");
        if (now - last_heard_ >= kPeerTimeout)
            end_here(pass, kStatusCannotRun, "no word from the host for 10 s; the match ends here");
        if (!shown && now - started >= kWaitShown) {
            shown = true;
            local_->notice(NoticeKind::Status, "waiting for the players");
            std::fputs("tarv: waiting for the players\n", stderr);
        }
        if (int signo = stop_signal()) end_run(kStatusSignalBase + signo);
        if (!opts_.headless) pump_local(false);
        link_.net().wait_readable(5);
        receive();
        ask();
    }
    if (shown) local_->notice(NoticeKind::Status, "");
    wait_time_ += now_ns() - started;
    next_due_ = 0;  // the clock starts again from here
}

void WatchBackend::poll_input() {
    const s64 pass = pass_index();
    pump_local(!follower_.catching());
    receive();
    ask();
    if (final_ >= 0 && pass >= final_) end_here(pass, kStatusDone, "the host ended the session; the match ends here");
    if (book_.end() <= pass) wait_for_words(pass);
    if (follower_.play(book_, pass, kBehind)) next_due_ = 0;
    if (follower_.catching()) ++caught_up_;
    ++passes_;
}

void WatchBackend::wait_vsync() {
    // Catching up: no blank is waited for; the headless console's blank is
    // where the pass's picture and sound are taken, and takes no time.
    if (follower_.catching()) {
        if (opts_.headless) local_->wait_vsync();
        if (int signo = stop_signal()) end_run(kStatusSignalBase + signo);
        return;
    }
    local_->wait_vsync();
    const s64 pass = pass_index();
    // The headless console's clock runs free; following, it keeps the
    // video rate.
    if (!opts_.headless || pass < 0 || pass == paced_pass_) return;
    paced_pass_ = pass;
    const Nanos period = kSecond / video_rate();
    const Nanos now = now_ns();
    if (next_due_ == 0 || now > next_due_ + period) next_due_ = now;
    while (now_ns() < next_due_) {
        if (int signo = stop_signal()) end_run(kStatusSignalBase + signo);
        const Nanos left = next_due_ - now_ns();
        if (left > 2 * kMillisecond) {
            link_.net().wait_readable(static_cast<int>(std::min<Nanos>(left / kMillisecond - 1, 5)));
            receive();
            ask();
        } else {
            std::this_thread::sleep_for(std::chrono::nanoseconds(left));
        }
    }
    next_due_ += period;
}

void WatchBackend::shutdown(int status) {
    // The host frees this viewer's place at once, rather than after 10 s.
    if (link_.channel) {
        Packet bye;
        bye.kind = Kind::Bye;
        for (int i = 0; i < 3; ++i) link_.send(bye);
    }
    if (passes_ > 0) {
        const double seconds = std::max(static_cast<double>(now_ns() - started_) / kSecond, 0.001);
        std::fprintf(stderr,
                     "tarv: watched %lld passes, %lld of them caught up without drawing, %lld waits for the "
                     "players (%.0f ms in all), sent %.2f KB/s, received %.2f KB/s\n",
                     static_cast<long long>(passes_), static_cast<long long>(caught_up_),
                     static_cast<long long>(waits_), static_cast<double>(wait_time_) / kMillisecond,
                     static_cast<double>(link_.bytes_sent) / 1000.0 / seconds,
                     static_cast<double>(link_.bytes_received) / 1000.0 / seconds);
    }
    strangers_.flush();
    local_->shutdown(status);
}

}  // namespace

std::unique_ptr<core::Backend> make_watch_backend(std::unique_ptr<core::Backend> local, const core::Options& opts,
                                                  core::StartFailure& failure) {
    Options with_code = opts;
    const bool by_code = meets_by_code(with_code, failure);
    if (!by_code && failure.status != 0) return nullptr;
    auto watch = std::make_unique<WatchBackend>(std::move(local), with_code);
    watch->set_password_size(with_code.password.size());
    wipe(with_code.password);
    Link& link = watch->link();
    std::string error;
    if (by_code) {
        ByCodeHold joined = join_by_code(with_code, link, failure);
        if (!joined) return nullptr;
        watch->take_code(std::move(joined));
    } else if (!open_for_joining(link.socket, opts.online_address, opts.online_port, link.peer, error)) {
        failure = {kStatusCannotRun, "--watch: " + error};
        return nullptr;
    }
    if (!crypto_ready()) {
        failure = {kStatusCannotRun, "watching: the cryptography library cannot start"};
        return nullptr;
    }
    if (!watch->password_kept()) {
        failure = {kStatusCannotRun, "--password: no memory to keep the password in"};
        return nullptr;
    }
    return watch;
}

std::unique_ptr<core::Backend> make_watch_backend(std::unique_ptr<core::Backend> local, const core::Options& opts,
                                                  const Reach& reach, core::StartFailure& failure) {
    auto watch = std::make_unique<WatchBackend>(std::move(local), opts);
    watch->set_password_size(opts.password.size());
    watch->pin_host_key(reach.host_key);
    Link& link = watch->link();
    link.transport = reach.transport;
    link.peer = reach.host;
    if (!reach.transport || !crypto_ready()) {
        failure = {kStatusCannotRun, "watching: the cryptography library cannot start"};
        return nullptr;
    }
    if (!watch->password_kept()) {
        failure = {kStatusCannotRun, "--password: no memory to keep the password in"};
        return nullptr;
    }
    return watch;
}

}  // namespace console::online
