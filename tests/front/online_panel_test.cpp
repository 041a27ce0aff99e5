// The "Play online" panel as a player drives it: keys and pasted text into
// one wish, and what came of it into the panel's pages, as the manual
// page's CONTROLS say.
#include "front/online_panel.h"
#include "front/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace {

using console::core::OnlineNews;
using console::core::OnlineWish;
using console::front::OnlinePanel;
using Key = OnlinePanel::Key;
using Page = OnlinePanel::Page;
using Wish = OnlineWish::Kind;

// The two links differ only in the trailing "&pw=1", which is what makes the panel ask for a
// password before it joins.
const std::string kLink = "http://192.0.2.7:47474/#v=1&k=K&f=F&u=U&w=W&a=192.0.2.7:47474";
const std::string kLinkWithPassword = kLink + "&pw=1";

// One row of the table: steps run on a fresh panel already open, and the rest is compared once
// they end. A wish that the steps take themselves is not compared, so want is the one still
// waiting at the end.
struct Case {
    const char* what;
    std::function<void(OnlinePanel&)> steps;
    std::optional<OnlineWish> want;  // the one wish made, or none
    // Compared even when the panel is hidden: after Esc the page is still Where, though shown is
    // false.
    Page page;
    bool shown;
};

void keys(OnlinePanel& p, std::initializer_list<Key> ks) {
    for (Key k : ks) p.key(k);
}

// For news that carries no link and no addresses. Hosting news needs both fields, so the tests
// build it by hand.
OnlineNews news(OnlineNews::Kind kind, std::string text = "why") { return {kind, std::move(text), "", {}}; }

TEST(OnlinePanel, KeysAndPastedTextMakeOneWish) {
    const Case cases[] = {
        {"Enter on the menu hosts", [](OnlinePanel& p) { keys(p, {Key::Enter}); },
         OnlineWish{Wish::Host, "", ""}, Page::Busy, true},
        {"the second choice joins an address",
         [](OnlinePanel& p) {
             keys(p, {Key::Down, Key::Enter});
             p.type("127.0.0.1:5000");
             keys(p, {Key::Enter});
         },
         OnlineWish{Wish::Join, "127.0.0.1:5000", ""}, Page::Busy, true},
        {"Up from the first choice wraps to watching",
         [](OnlinePanel& p) {
             keys(p, {Key::Up, Key::Enter});
             p.type("h");
             keys(p, {Key::Enter});
         },
         OnlineWish{Wish::Watch, "h", ""}, Page::Busy, true},
        {"no address, no wish", [](OnlinePanel& p) { keys(p, {Key::Down, Key::Enter, Key::Enter}); }, std::nullopt,
         Page::Where, true},
        {"a pasted link is one line: breaks and control bytes go, Erase takes the last",
         [](OnlinePanel& p) {
             p.open_join();
             // The literal is split because a hex escape takes every hex digit after it, and d is
             // one. The line breaks, 0x1b and 0x7f are dropped, leaving "abcd", and Erase then
             // makes it "abc".
             p.type("ab\r\nc\x1b" "d\x7f");
             keys(p, {Key::Erase, Key::Enter});
         },
         OnlineWish{Wish::Join, "abc", ""}, Page::Busy, true},
        {"a link without a password joins at once",
         [](OnlinePanel& p) {
             p.open_join();
             p.type(kLink);
             keys(p, {Key::Enter});
         },
         OnlineWish{Wish::Join, kLink, ""}, Page::Busy, true},
        {"a link that asks for a password: Enter goes to its field first",
         [](OnlinePanel& p) {
             p.open_join();
             p.type(kLinkWithPassword);
             // This Enter makes no wish, it only moves typing to the password field. The second
             // Enter sends the link, its "&pw=1" kept, with "sesame" beside it.
             keys(p, {Key::Enter});
             p.type("sesame");
             keys(p, {Key::Enter});
         },
         OnlineWish{Wish::Join, kLinkWithPassword, "sesame"}, Page::Busy, true},
        {"Esc closes, whatever was typed",
         [](OnlinePanel& p) {
             p.open_join();
             p.type("h");
             // The Enter after Back reaches a closed panel and must not send the "h" typed before.
             keys(p, {Key::Back, Key::Enter});
         },
         std::nullopt, Page::Where, false},
        {"a refusal for the password asks for it again, the address kept",
         [](OnlinePanel& p) {
             p.open_join();
             p.type("h:1");
             keys(p, {Key::Enter});
             (void)p.take_wish();
             // The first join was taken above, so the wish compared at the end can only come from
             // the retry. After the refusal typed text goes to the password, and "h:1" stays as
             // the address.
             p.news(news(OnlineNews::Kind::Refused));
             p.type("right");
             keys(p, {Key::Enter});
         },
         OnlineWish{Wish::Join, "h:1", "right"}, Page::Busy, true},
        {"a game under way there: Enter watches it",
         [](OnlinePanel& p) {
             p.open_join();
             p.type("h:1");
             keys(p, {Key::Enter});
             (void)p.take_wish();
             p.news(news(OnlineNews::Kind::UnderWay));
             keys(p, {Key::Enter});
         },
         OnlineWish{Wish::Watch, "h:1", ""}, Page::Busy, true},
        {"a failure: Enter tries the same join again",
         [](OnlinePanel& p) {
             p.open_join();
             p.type("h:1");
             keys(p, {Key::Enter});
             (void)p.take_wish();
             p.news(news(OnlineNews::Kind::Failed));
             // Two presses here, where the host's failure below takes one. Together they must
             // leave a single wish with the same address and no password.
             keys(p, {Key::Enter, Key::Enter});
         },
         OnlineWish{Wish::Join, "h:1", ""}, Page::Busy, true},
        {"a host that failed hosts again on Enter",
         [](OnlinePanel& p) {
             p.open_host();
             (void)p.take_wish();
             // Any wish left by open_host is taken before this news, so the Host wish compared
             // comes from the Enter that follows.
             p.news(news(OnlineNews::Kind::Failed, "the port is taken"));
             keys(p, {Key::Enter});
         },
         OnlineWish{Wish::Host, "", ""}, Page::Busy, true},
        {"hosting: closed and opened again, the link is on show still",
         [](OnlinePanel& p) {
             p.open_host();
             (void)p.take_wish();
             p.news({OnlineNews::Kind::Hosting, "", kLink, {"192.0.2.7:47474"}});
             keys(p, {Key::Back});
             // While hosting, open returns to the Hosting page rather than to the menu a new panel
             // starts on.
             p.open();
         },
         std::nullopt, Page::Hosting, true},
        {"in the session, the panel goes",
         [](OnlinePanel& p) {
             p.open_host();
             (void)p.take_wish();
             p.news({OnlineNews::Kind::Hosting, "", kLink, {}});
             p.news(news(OnlineNews::Kind::In));
         },
         std::nullopt, Page::Menu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnlinePanel p;
        p.open();
        c.steps(p);
        const std::optional<OnlineWish> got = p.take_wish();
        // An ASSERT, since the comparisons below read c.want whenever got holds a wish. A mismatch
        // ends the whole test, so later cases do not run.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(got->kind, c.want->kind);
            EXPECT_EQ(got->address, c.want->address);
            EXPECT_EQ(got->password, c.want->password);
        }
        EXPECT_FALSE(p.take_wish()) << "a wish is taken once";
        EXPECT_EQ(p.page(), c.page);
        EXPECT_EQ(p.shown(), c.shown);
    }
}

TEST(OnlinePanel, LinesFitThePanelAndHideThePassword) {
    OnlinePanel p;
    p.open_join();
    // "&pw=1" is added again at the end so that Enter leads to the password field, where "sesame"
    // is then typed.
    const std::string long_link = kLink + "&z=" + std::string(300, 'x') + "&pw=1";
    p.type(long_link);
    p.key(Key::Enter);
    p.type("sesame");
    const std::string why(200, 'w');
    std::string all;
    for (const std::string& l : p.lines()) {
        EXPECT_LE(l.size(), static_cast<size_t>(console::front::kHelpColumns)) << l;
        all += l + "\n";
    }
    EXPECT_EQ(all.find("sesame"), std::string::npos) << all;
    // Six stars, one for each letter of "sesame".
    EXPECT_NE(all.find("******"), std::string::npos) << all;

    // The host's link, however long, is shown whole across lines.
    p.news({OnlineNews::Kind::Hosting, "", long_link, {"192.0.2.7:47474", "[2001:db8::7]:47474"}});
    // Joined without line breaks, unlike the text above, so a link cut across lines can be found
    // whole. An indent or a mark on a continued line would break the match.
    std::string joined;
    for (const std::string& l : p.lines()) {
        EXPECT_LE(l.size(), static_cast<size_t>(console::front::kHelpColumns)) << l;
        joined += l;
    }
    EXPECT_NE(joined.find(long_link), std::string::npos);
    EXPECT_NE(joined.find("[2001:db8::7]:47474"), std::string::npos);
    EXPECT_EQ(p.link(), long_link);

    // The reason is 200 letters w with no space to break at. Counting them finds a lost piece
    // wherever the lines are cut, but it relies on the page's own wording having no small w.
    p.news(news(OnlineNews::Kind::Failed, why));
    size_t ws = 0;
    for (const std::string& l : p.lines()) {
        EXPECT_LE(l.size(), static_cast<size_t>(console::front::kHelpColumns)) << l;
        ws += std::count(l.begin(), l.end(), 'w');
    }
    EXPECT_EQ(ws, why.size()) << "every word of what went wrong is shown";
}

TEST(OnlinePanel, OnlyChangesMoveTheVersion) {
    OnlinePanel p;
    // The version is compared only for equal or different, so the test does not depend on its
    // starting value or step.
    const auto v0 = p.version();
    p.key(Key::Enter);  // closed: nothing happens
    p.type("x");
    EXPECT_EQ(p.version(), v0);
    EXPECT_TRUE(p.lines().empty());
    p.open();
    EXPECT_NE(p.version(), v0);
    EXPECT_FALSE(p.lines().empty());
}

}  // namespace
