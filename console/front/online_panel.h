// The console's "Play online" panel, in the overlay (never the game's
// frame): host a game, join one by a link or an address, or watch one. It
// turns keys, pads and pasted text into one wish at a time
// (core::OnlineWish) and shows how that went (core::OnlineNews): what went
// wrong, with a way to try again, and, when the host plays a match with
// someone else, an offer to watch it.
#pragma once

#include "console/types.h"
#include "core/backend.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console::front {

class OnlinePanel {
public:
    enum class Page {
        Menu,     // Host, Join, Watch
        Where,    // the address (and the password when one is wanted) to join or watch
        Busy,     // a wish on its way
        Hosting,  // the link and the addresses
        Failed,   // what went wrong; Enter tries again
        UnderWay, // the host plays with someone else; Enter watches
    };
    enum class Key { Up, Down, Enter, Back, Erase, Next };

    bool shown() const { return shown_; }
    Page page() const { return page_; }
    // Opens on the menu, or straight on hosting or on where to join.
    void open();
    void open_host();
    void open_join();
    void close();

    // Back closes the panel, as Esc does the help.
    void key(Key key);
    // Typed or pasted text, into the field in use (line breaks and control
    // bytes left out; a pasted link is one line).
    void type(std::string_view text);
    void news(const core::OnlineNews& news);

    // The wish the player made, once.
    std::optional<core::OnlineWish> take_wish();
    bool wish_waits() const { return wish_.has_value(); }

    // Lines at most kHelpColumns wide.
    std::vector<std::string> lines() const;
    // Moves whenever lines() or shown() change.
    u64 version() const { return version_; }
    // The host's link while hosting: what a QR code shows.
    const std::string& link() const { return link_; }

private:
    void changed() { ++version_; }
    void wish(core::OnlineWish::Kind kind);

    bool shown_ = false;
    Page page_ = Page::Menu;
    int choice_ = 0;                    // on the menu
    core::OnlineWish::Kind asked_ = core::OnlineWish::Kind::None;  // what Where and Failed are about
    std::string address_, password_;
    bool wants_password_ = false;
    bool on_password_ = false;          // the field in use on Where
    std::string why_;                   // Failed, UnderWay, and a refusal on Where
    std::string link_;
    std::vector<std::string> addresses_;
    std::optional<core::OnlineWish> wish_;
    u64 version_ = 0;
};

}  // namespace console::front
