// The "Play online" panel (front/online_panel.h).
#include "front/online_panel.h"

#include "front/overlay.h"

namespace console::front {

namespace {

constexpr const char* kChoices[] = {"Host a game: a friend joins this window",
                                    "Join a game: paste a link or type an address",
                                    "Watch a game"};
// The order of kChoices is part of the logic: key() takes 0 as host, 1 as join and what is left as
// watch, so rows and count must change together with that code.
constexpr int kChoiceCount = 3;

// A link holds a password's mark as "pw=1" among its fields.
bool link_wants_password(std::string_view text) {
    // Without a '#' the whole text is searched. Fields are compared whole: "room=4&pw=1" matches,
    // "pw=10" does not.
    const size_t hash = text.find('#');
    std::string_view fields = hash == std::string_view::npos ? text : text.substr(hash + 1);
    size_t at = 0;
    // When no '&' is left, amp becomes the size and at goes one past it, which ends the loop. At
    // equal to the size is still a valid start for substr, so a trailing '&' or an empty text does
    // no harm.
    while (at <= fields.size()) {
        size_t amp = fields.find('&', at);
        if (amp == std::string_view::npos) amp = fields.size();
        if (fields.substr(at, amp - at) == "pw=1") return true;
        at = amp + 1;
    }
    return false;
}

// An empty text still adds one blank row, since wrap_line() returns at least one.
void add_wrapped(std::vector<std::string>& lines, std::string_view text) {
    for (std::string& row : wrap_line(text, kHelpColumns)) lines.push_back(std::move(row));
}

}  // namespace

// The menu's choice and the typed fields stay as they were when the panel was last open.
void OnlinePanel::open() {
    shown_ = true;
    // While the host waits, the link is what the panel is for.
    if (page_ != Page::Hosting) page_ = Page::Menu;
    changed();
}

// No call to changed() is needed here: wish() makes it.
void OnlinePanel::open_host() {
    shown_ = true;
    wish(core::OnlineWish::Kind::Host);
}

void OnlinePanel::open_join() {
    shown_ = true;
    // Enter on Where hands asked_ to wish(), so it has to be set before the page is shown.
    asked_ = core::OnlineWish::Kind::Join;
    page_ = Page::Where;
    on_password_ = false;
    changed();
}

// Only the showing ends. page_ and a wish not yet taken stay, and news() keeps moving the pages
// while the panel is hidden.
void OnlinePanel::close() {
    shown_ = false;
    changed();
}

// Replaces a wish that was not taken yet, so at most one waits. Address and password are copied
// into it, and the fields themselves stay for a later try or for watching. The password goes along
// only when wants_password_ is set.
void OnlinePanel::wish(core::OnlineWish::Kind kind) {
    asked_ = kind;
    wish_ = core::OnlineWish{kind, kind == core::OnlineWish::Kind::Host ? "" : address_,
                             wants_password_ ? password_ : ""};
    page_ = Page::Busy;
    why_.clear();
    changed();
}

// Back is handled before the pages, so it closes the panel from each of them. Branches that call
// wish() or close() return at once, because those have moved the version already.
void OnlinePanel::key(Key key) {
    if (!shown_) return;
    if (key == Key::Back) {
        close();
        return;
    }
    switch (page_) {
    case Page::Menu:
        // Adding the count before taking one off keeps the left side of % from going negative:
        // from 0, (0 + 3 - 1) % 3 gives 2, the last row.
        if (key == Key::Up) choice_ = (choice_ + kChoiceCount - 1) % kChoiceCount;
        if (key == Key::Down || key == Key::Next) choice_ = (choice_ + 1) % kChoiceCount;
        if (key == Key::Enter) {
            if (choice_ == 0) {
                wish(core::OnlineWish::Kind::Host);
                return;
            }
            asked_ = choice_ == 1 ? core::OnlineWish::Kind::Join : core::OnlineWish::Kind::Watch;
            page_ = Page::Where;
            on_password_ = false;
            why_.clear();
        }
        break;
    case Page::Where:
        if ((key == Key::Up || key == Key::Down || key == Key::Next) && wants_password_) on_password_ = !on_password_;
        if (key == Key::Erase) {
            std::string& field = on_password_ ? password_ : address_;
            if (!field.empty()) field.pop_back();
        }
        if (key == Key::Enter && !address_.empty()) {
            // With a password wanted and still empty, the first Enter only moves to its field. A
            // second Enter there sends the wish even if the field is still empty.
            if (wants_password_ && password_.empty() && !on_password_) {
                on_password_ = true;
                break;
            }
            wish(asked_);
            return;
        }
        break;
    case Page::Failed:
        // Try again: hosting at once, a join or a watch with its fields kept.
        if (key == Key::Enter) {
            if (asked_ == core::OnlineWish::Kind::Host) {
                wish(asked_);
                return;
            }
            page_ = Page::Where;
        }
        break;
    case Page::UnderWay:
        if (key == Key::Enter) {
            // address_ still holds what was last entered, so the watch goes to that same address.
            wish(core::OnlineWish::Kind::Watch);
            return;
        }
        break;
    case Page::Busy:
    case Page::Hosting: break;
    }
    changed();
}

void OnlinePanel::type(std::string_view text) {
    if (!shown_ || page_ != Page::Where) return;
    std::string& field = on_password_ ? password_ : address_;
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
    // dropped. Each field stops at 2048 bytes and the rest of a longer paste is dropped.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && field.size() < 2048) field.push_back(c);
    // The whole address is looked at after each insertion, so a link that arrives in pieces is
    // recognised once its mark is complete.
    if (!on_password_ && link_wants_password(address_)) wants_password_ = true;
    changed();
}

void OnlinePanel::news(const core::OnlineNews& news) {
    using K = core::OnlineNews::Kind;
    switch (news.kind) {
    // Trying and Hosting leave shown_ alone, so a panel the player closed stays closed. Failed,
    // UnderWay and Refused open it again, as they need an answer.
    case K::Trying: page_ = Page::Busy; break;
    case K::Hosting:
        link_ = news.link;
        addresses_ = news.addresses;
        page_ = Page::Hosting;
        break;
    case K::Failed:
        why_ = news.text;
        page_ = Page::Failed;
        shown_ = true;
        break;
    case K::UnderWay:
        why_ = news.text;
        page_ = Page::UnderWay;
        shown_ = true;
        break;
    case K::Refused:
        // The password is asked for, where the player left off.
        why_ = news.text;
        wants_password_ = true;
        on_password_ = true;
        // asked_ and address_ are kept, so Enter after the new password repeats the same join or
        // watch.
        password_.clear();
        page_ = Page::Where;
        shown_ = true;
        break;
    case K::In:
        shown_ = false;
        // Back to the menu, or the next open() would find Hosting and stay on it with an empty
        // link.
        page_ = Page::Menu;
        link_.clear();
        break;
    }
    changed();
}

// The swap leaves wish_ empty. Moving from the optional would leave it engaged, and the same wish
// would be handed out twice.
std::optional<core::OnlineWish> OnlinePanel::take_wish() {
    std::optional<core::OnlineWish> w;
    w.swap(wish_);
    return w;
}

std::vector<std::string> OnlinePanel::lines() const {
    std::vector<std::string> out;
    // No lines at all is what Overlay::show_panel() takes as a closed panel.
    if (!shown_) return out;
    const bool watch = asked_ == core::OnlineWish::Kind::Watch;
    out.emplace_back("PLAY ONLINE");
    out.emplace_back("");
    switch (page_) {
    case Page::Menu:
        for (int i = 0; i < kChoiceCount; ++i) out.push_back(std::string(i == choice_ ? "> " : "  ") + kChoices[i]);
        out.emplace_back("");
        out.emplace_back("Up, Down: choose.  Enter: go.  Esc: close.");
        break;
    case Page::Where: {
        out.emplace_back(watch ? "Watch the game at (a link or HOST[:PORT]):" : "Join the game at (a link or HOST[:PORT]):");
        // The end of a long link is what the player checks as it is typed.
        const std::string shown = address_.size() > kHelpColumns - 4
                                      ? "..." + address_.substr(address_.size() - (kHelpColumns - 7))
                                      : address_;
        out.push_back(std::string(on_password_ ? "  " : "> ") + shown + (on_password_ ? "" : "_"));
        if (wants_password_) {
            out.emplace_back("Password:");
            out.push_back(std::string(on_password_ ? "> " : "  ") + std::string(password_.size(), '*') +
                          (on_password_ ? "_" : ""));
        }
        if (!why_.empty()) {
            out.emplace_back("");
            add_wrapped(out, why_);
        }
        out.emplace_back("");
        out.emplace_back(wants_password_ ? "Ctrl+V: paste.  Up, Down: field.  Enter: go.  Esc: close."
                                         : "Ctrl+V: paste.  Enter: go.  Esc: close.");
        break;
    }
    case Page::Busy:
        if (asked_ == core::OnlineWish::Kind::Host) out.emplace_back("Starting to host...");
        else add_wrapped(out, std::string(watch ? "Reaching the game at " : "Joining the game at ") + address_ + "...");
        break;
    case Page::Hosting:
        out.emplace_back("Hosting: waiting for a player.  Send a friend this link:");
        add_wrapped(out, link_);
        if (!addresses_.empty()) {
            out.emplace_back("");
            std::string all = "Or tarv --join with one of:";
            for (const std::string& a : addresses_) all += " " + a;
            add_wrapped(out, all);
        }
        // The QR code of the link, for a phone, stands below these lines.
        out.emplace_back("");
        out.emplace_back("Esc: close this panel (hosting goes on).");
        break;
    case Page::Failed:
        add_wrapped(out, why_);
        out.emplace_back("");
        out.emplace_back("Enter: try again.  Esc: close.");
        break;
    case Page::UnderWay:
        add_wrapped(out, why_);
        out.emplace_back("");
        out.emplace_back("Enter: watch that game instead.  Esc: close.");
        break;
    }
    return out;
}

}  // namespace console::front
