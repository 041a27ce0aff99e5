// Online play begun from a running window (program/online_start.h).
#include "program/online_start.h"

#include "core/confirmed.h"
#include "core/events.h"
#include "core/recorder.h"
#include "core/savestate.h"
#include "core/state.h"
#include "core/wpad.h"
#include "online/invite.h"
#include "online/keys.h"
#include "online/online.h"
#include "program/command_line.h"

#include <cstdio>
#include <string>
#include <utility>

namespace console::program {

namespace {

using namespace core;

// A refusal as the panel answers it: a game under way there offers to
// watch it, a password wanted or wrong asks for one.
OnlineNews::Kind kind_of_failure(const std::string& why) {
    if (why.find("a game is under way") != std::string::npos) return OnlineNews::Kind::UnderWay;
    if (why.find("password") != std::string::npos && why.find("wrong passwords were tried") == std::string::npos &&
        why.find("takes no password") == std::string::npos)
        return OnlineNews::Kind::Refused;
    return OnlineNews::Kind::Failed;
}

// The window, lent to an online backend made in the middle of the run: its
// start (video_init, display_open, display_attach) is long done. What the
// online backend tells the panel is seen on the way.
class Lent final : public Backend {
public:
    Lent(Backend& window, OnlineNews::Kind& seen) : window_(window), seen_(seen) {}

    void video_init() override {}
    void display_open() override {}
    void display_attach(const u16*) override {}
    void present(const u16* frame) override { window_.present(frame); }
    Picture picture(s64 pass) override { return window_.picture(pass); }
    void wait_vsync() override { window_.wait_vsync(); }
    void poll_input() override { window_.poll_input(); }
    void settle_outputs(int status) override { window_.settle_outputs(status); }
    void shutdown(int status) override { window_.shutdown(status); }
    void set_title(const char* title) override { window_.set_title(title); }
    void sound_changed(const MODPlay& record) override { window_.sound_changed(record); }
    void notice(NoticeKind kind, std::string_view text) override { window_.notice(kind, text); }
    OnlineWish take_online_wish() override { return window_.take_online_wish(); }
    void online_news(const OnlineNews& news) override {
        OnlineNews told = news;
        if (told.kind == OnlineNews::Kind::Failed) told.kind = kind_of_failure(told.text);
        seen_ = told.kind;
        window_.online_news(told);
    }

private:
    Backend& window_;
    OnlineNews::Kind& seen_;
};

class Starter final : public Backend, public Rewind {
public:
    Starter(std::unique_ptr<Backend> window, const Options& opts) : window_(std::move(window)), opts_(opts) {}

    void video_init() override {
        window_->video_init();
        if (!savestates_possible()) return;
        // The window may keep states of its own (running ahead): those go
        // on through this keeper, which keeps pass 0's besides.
        inner_ = state().rewind;
        set_rewind(this);
    }
    void display_open() override { window_->display_open(); }
    void display_attach(const u16* frame) override {
        frame_ = frame;
        window_->display_attach(frame);
    }
    void present(const u16* frame) override { now().present(frame); }
    Picture picture(s64 pass) override { return now().picture(pass); }
    void wait_vsync() override { now().wait_vsync(); }
    void poll_input() override {
        now().poll_input();
        if (!switching_) take_wish();
    }
    void settle_outputs(int status) override { now().settle_outputs(status); }
    void shutdown(int status) override { now().shutdown(status); }
    void set_title(const char* title) override { now().set_title(title); }
    void sound_changed(const MODPlay& record) override { now().sound_changed(record); }
    void notice(NoticeKind kind, std::string_view text) override { now().notice(kind, text); }

    // Rewind.
    Savestate* slot_for(s64 pass) override {
        take_pending();
        Savestate* slot = inner_ ? inner_->slot_for(pass) : nullptr;
        if (pass != 0 || kept_) return slot;
        if (slot) {
            // The inner keeper's state of pass 0, copied once it is whole.
            pending_ = slot;
            return slot;
        }
        kept_ = true;
        return &start_;
    }
    const Savestate* going_back() override {
        take_pending();
        if (switching_) return &start_;
        return inner_ ? inner_->going_back() : nullptr;
    }
    // The inner keeper's passes ahead, as the window asks for them.
    int ahead() const override { return inner_ ? inner_->ahead() : 0; }
    bool playing_ahead() const override { return inner_ && inner_->playing_ahead(); }
    bool shows(s64 pass) const override { return inner_ && inner_->shows(pass); }
    void came_back(s64 pass) override {
        if (!switching_) {
            if (inner_) inner_->came_back(pass);
            return;
        }
        switching_ = false;
        begin();
    }

private:
    Backend& now() { return online_ ? *online_ : *window_; }
    void take_pending() {
        if (!pending_) return;
        start_ = *pending_;
        pending_ = nullptr;
        kept_ = true;
    }
    void tell(OnlineNews::Kind kind, const std::string& text) { window_->online_news({kind, text, {}, {}}); }
    void take_wish();
    bool where(const OnlineWish& wish, Options& o);
    void begin();
    void start_outputs_over();

    std::unique_ptr<Backend> window_;
    Options opts_;
    const u16* frame_ = nullptr;
    Rewind* inner_ = nullptr;          // the window's own keeper, until a session begins
    Savestate start_;                  // pass 0
    Savestate* pending_ = nullptr;     // the inner keeper's slot of pass 0, being saved
    bool kept_ = false;
    bool switching_ = false;           // going back to pass 0, where the session begins
    bool hosting_ = false;
    Rewind* theirs_ = nullptr;         // the keeper the session set up
    OnlineNews::Kind seen_ = OnlineNews::Kind::Trying;
    std::unique_ptr<Backend> coming_;  // made, not yet begun
    std::unique_ptr<Backend> online_;
};

// A link (all of it, or what follows its '#') or HOST[:PORT].
bool Starter::where(const OnlineWish& wish, Options& o) {
    std::string error;
    online::Invite invite;
    const bool link = wish.address.find('#') != std::string::npos || wish.address.starts_with("v=");
    if (link) {
        if (!online::parse_invite(wish.address, invite, error)) {
            tell(OnlineNews::Kind::Failed, "the link does not read: " + error);
            return false;
        }
        if (invite.addresses.empty()) {
            tell(OnlineNews::Kind::Failed, "the link names no address");
            return false;
        }
        // The host's likeliest address: the first.
        if (!parse_join_address(invite.addresses.front().text(), o, error)) {
            tell(OnlineNews::Kind::Failed, error);
            return false;
        }
        if (invite.password && wish.password.empty()) {
            tell(OnlineNews::Kind::Refused, "this host wants a password");
            return false;
        }
        // The whole link goes on: its other addresses are tried too, and
        // only the host with its key is taken.
        o.invite = wish.address;
        o.invite_password = invite.password;
        return true;
    }
    if (!parse_join_address(wish.address, o, error)) {
        tell(OnlineNews::Kind::Failed, error);
        return false;
    }
    return true;
}

void Starter::take_wish() {
    const OnlineWish wish = window_->take_online_wish();
    if (wish.kind == OnlineWish::Kind::None) return;
    if (online_) {
        tell(OnlineNews::Kind::Failed, "this window plays online already: another session needs another window");
        return;
    }
    if (!opts_.input_path.empty()) {
        // The recording would play on into a session that began without it.
        tell(OnlineNews::Kind::Failed, "this window plays a recording (--input): online play from the panel is for "
                                       "a window played by hand");
        return;
    }
    if (!kept_) {
        tell(OnlineNews::Kind::Failed, "this program cannot keep the game's state, which a session begins from");
        return;
    }
    Options o = opts_;
    o.from_panel = true;
    o.run_ahead = 0;
    o.run_ahead_given = false;
    o.input_path.clear();
    o.password = wish.password;
    switch (wish.kind) {
    case OnlineWish::Kind::Host:
        // Where --panel host put it, else every address on the usual port.
        o.online = Options::Online::Host;
        break;
    case OnlineWish::Kind::Join:
    case OnlineWish::Kind::Watch:
        o.online = wish.kind == OnlineWish::Kind::Join ? Options::Online::Join : Options::Online::Watch;
        if (!where(wish, o)) return;
        break;
    case OnlineWish::Kind::None: return;
    }
    seen_ = OnlineNews::Kind::Trying;
    StartFailure failure;
    std::unique_ptr<Backend> online =
        online::make_online_backend(std::make_unique<Lent>(*window_, seen_), o, failure);
    online::wipe(o.password);
    if (!online) {
        tell(OnlineNews::Kind::Failed, failure.message);
        return;
    }
    hosting_ = wish.kind == OnlineWish::Kind::Host;
    if (!hosting_) {
        // The handshake, while the game stands: a refusal changes nothing.
        online->video_init();
        if (seen_ != OnlineNews::Kind::Trying) {
            wpad_end_capture();
            set_rewind(this);
            return;
        }
        theirs_ = state().rewind == this ? nullptr : state().rewind;
        set_rewind(this);
        tell(OnlineNews::Kind::In, wish.kind == OnlineWish::Kind::Join ? "joined" : "watching");
    }
    coming_ = std::move(online);
    switching_ = true;
}

// Back at pass 0's scan, before its poll: from here the session's backend
// is the one the game has, as it would have been from the start.
void Starter::begin() {
    online_ = std::move(coming_);
    inner_ = nullptr;  // the window keeps no states of its own from here on
    set_replaying(false);
    drop_held_from(0);
    start_outputs_over();
    set_rewind(theirs_);
    if (hosting_) online_->video_init();
    // The keeper the session set up takes pass 0 as if it had been there.
    if (Rewind* keeper = state().rewind)
        if (Savestate* slot = keeper->slot_for(0)) *slot = start_;
    online_->display_attach(frame_);
    online_->display_open();
}

// The run's outputs are of the session from its pass 0, as in a run begun
// online: what the window played before goes.
void Starter::start_outputs_over() {
    std::string error;
    if (state().events.file.is_open()) {
        const std::string path = state().events.file.path();
        events_close();
        if (!events_open(path, error)) std::fprintf(stderr, "tarv: %s\n", error.c_str());
    }
    if (state().recording.file.is_open()) {
        const std::string path = state().recording.file.path();
        if (!start_recording(path, error)) std::fprintf(stderr, "tarv: %s\n", error.c_str());
    }
}

}  // namespace

std::unique_ptr<Backend> make_online_starter(std::unique_ptr<Backend> window, const Options& opts) {
    return std::make_unique<Starter>(std::move(window), opts);
}

}  // namespace console::program
