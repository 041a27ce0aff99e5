// The online options: --host with or without its port, --join, --delay, and
// the combinations that make no sense.
#include "program/command_line.h"
#include "parse_args.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Online = console::core::Options::Online;

using tarv_test::Parsed;
using tarv_test::parse;

// Each row goes through the whole parser and is checked field by field against the resulting
// options. The rows cover the three ways online (host, join, watch), both ways of giving a value
// (the next word, or after '='), and the edges of the port range, 1 and 65535.
TEST(OnlineOptions, Accepted) {
    struct Case {
        std::vector<std::string> args;
        Online online;
        // The address as the options keep it: brackets gone, a scope such as %eth0 still there,
        // and empty when --host names none.
        std::string address;
        // 47474 is what a row expects whenever its arguments name no port.
        int port;
        // 0 stands for no --delay given. It cannot be mistaken for a given value, as --delay takes
        // 1 to 30 and refuses 0.
        int delay;
        bool headless;
    };
    const Case cases[] = {
        {{"--host"}, Online::Host, "", 47474, 0, false},
        {{"--host", "5000"}, Online::Host, "", 5000, 0, false},
        {{"--host=5000"}, Online::Host, "", 5000, 0, false},
        {{"--host", "127.0.0.1:6000", "--delay", "3"}, Online::Host, "127.0.0.1", 6000, 3, false},
        // The next word is an option, not the port.
        {{"--host", "--headless"}, Online::Host, "", 47474, 0, true},
        {{"--host", "--open-seat"}, Online::Host, "", 47474, 0, false},
        {{"--headless", "--join", "example.org"}, Online::Join, "example.org", 47474, 0, true},
        {{"--join", "10.0.0.2:5000", "--delay=30"}, Online::Join, "10.0.0.2", 5000, 30, false},
        // IPv6: in brackets when a port follows; bare, the address alone.
        {{"--host", "::1"}, Online::Host, "::1", 47474, 0, false},
        {{"--host", "::"}, Online::Host, "::", 47474, 0, false},
        {{"--host", "0.0.0.0:5000"}, Online::Host, "0.0.0.0", 5000, 0, false},
        {{"--host", "[::1]:6000"}, Online::Host, "::1", 6000, 0, false},
        {{"--host=[::1]"}, Online::Host, "::1", 47474, 0, false},
        {{"--host", "[fe80::1%eth0]:6000"}, Online::Host, "fe80::1%eth0", 6000, 0, false},
        {{"--join", "[::1]"}, Online::Join, "::1", 47474, 0, false},
        {{"--join", "::1"}, Online::Join, "::1", 47474, 0, false},
        {{"--join", "0.0.0.1"}, Online::Join, "0.0.0.1", 47474, 0, false},
        {{"--watch", "example.org"}, Online::Watch, "example.org", 47474, 0, false},
        {{"--headless", "--watch", "[::1]:5000", "--password", "w"}, Online::Watch, "::1", 5000, 0, true},
        {{"--join", "[::1]:5000"}, Online::Join, "::1", 5000, 0, false},
        {{"--join", "2001:db8::7"}, Online::Join, "2001:db8::7", 47474, 0, false},
        {{"--join", "[2001:db8::7]:1"}, Online::Join, "2001:db8::7", 1, 0, false},
        {{"--join", "[example.org]:65535"}, Online::Join, "example.org", 65535, 0, false},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        // An assertion that ends the test, because the options of a refused command line would say
        // nothing in the checks below.
        ASSERT_TRUE(p.ok) << c.args[0] << ": " << p.error;
        EXPECT_EQ(p.opts.online, c.online) << c.args[0];
        EXPECT_EQ(p.opts.online_address, c.address) << c.args[0];
        EXPECT_EQ(p.opts.online_port, c.port) << c.args[0];
        EXPECT_EQ(p.opts.delay, c.delay) << c.args[0];
        EXPECT_EQ(p.opts.headless, c.headless) << c.args[0];
    }
    // Without arguments the game stays offline; no row of the table covers this, as each of them
    // goes online.
    EXPECT_EQ(parse({}).opts.online, Online::Off);
}

// A link, written out by hand from its format: the first address stands
// for the host; the whole link is kept for the addresses after it.
TEST(OnlineOptions, AHostsLinkStandsForItsAddress) {
    // What the links below share. The addresses (a) are left out here and appended by each case,
    // so that a refused link further down can be made simply by not appending them.
    const std::string fields = "v=1&k=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8&f=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"
                               "&u=abcd&w=abcdefghijklmnopqrstuv";
    struct Case {
        std::vector<std::string> args;
        Online online;
        std::string address;
        int port;
        // Whether the link itself says pw=1, that is, whether a password is called for. It is not
        // the password.
        bool password;
    };
    const Case cases[] = {
        {{"--join", "http://192.0.2.7:5000/#" + fields + "&a=192.0.2.7:5000,[2001:db8::7]:47474&pw=1"}, Online::Join,
         "192.0.2.7", 5000, true},
        {{"--watch", "https://example.org/tarv/#" + fields + "&a=[2001:db8::7]:6000"}, Online::Watch, "2001:db8::7",
         6000, false},
        {{"--join", fields + "&a=127.0.0.1:7000"}, Online::Join, "127.0.0.1", 7000, false},  // what follows '#' alone
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << c.args[1] << ": " << p.error;
        EXPECT_EQ(p.opts.online, c.online);
        EXPECT_EQ(p.opts.online_address, c.address);
        EXPECT_EQ(p.opts.online_port, c.port);
        // Kept character for character as it was given. In the last case that is the bare fields,
        // with no page put in front of them.
        EXPECT_EQ(p.opts.invite, c.args[1]);
        EXPECT_EQ(p.opts.invite_password, c.password);
    }
    // An empty invite is how the options tell a plain address from a link, so it must stay empty
    // here.
    EXPECT_EQ(parse({"--join", "192.0.2.7"}).opts.invite, "") << "an address is no link";
    // Cut short or changed on the way: named, as the other options' mistakes.
    const std::pair<std::string, std::string> wrong[] = {
        {"http://192.0.2.7:5000/#" + fields, "--join: the link lacks the host's addresses (a)"},
        {"http://192.0.2.7:5000/#" + fields + "&a=192.0.2.7", "--join: the link's address '192.0.2.7'"},
        {"http://192.0.2.7:5000/", "--join: "},
    };
    for (const auto& [link, message] : wrong) {
        Parsed p = parse({"--join", link});
        EXPECT_FALSE(p.ok) << link;
        // Only the beginning is compared. The last link has no fields at all, and of its message
        // just the option's name is held fast; the rest may be reworded without breaking this
        // test.
        EXPECT_EQ(p.error.substr(0, message.size()), message) << p.error;
    }
}

TEST(OnlineOptions, ASiteElsewhereIsTakenAsGiven) {
    for (const char* site : {"https://example.org/tarv/", "https://example.org", "https://[2001:db8::1]:8443/t?x=1"}) {
        Parsed p = parse({"--host", "--site", site});
        ASSERT_TRUE(p.ok) << site << ": " << p.error;
        EXPECT_EQ(p.opts.site, site);
    }
    EXPECT_EQ(parse({"--host"}).opts.site, "");
}

// The messages are compared whole, so a change of wording in the parser has to be made here too.
// Control characters in an argument are quoted in escaped form: a real newline in "[::1]\n:5"
// appears in the message as a backslash and an n, which keeps the message on one line.
TEST(OnlineOptions, RefusedInOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--host", "--join", "h"}, "--join: cannot go with --host"},
        {{"--join", "h", "--host"}, "--host: cannot go with --join"},
        {{"--host", "--host"}, "--host: given twice"},
        {{"--host", "0"}, "--host: '0' is not a UDP port from 1 to 65535"},
        {{"--host", "70000"}, "--host: '70000' is not a UDP port from 1 to 65535"},
        {{"--host", "here"}, "--host: 'here' is not a UDP port from 1 to 65535"},
        {{"--host="}, "--host: the port is empty"},
        {{"--join"}, "--join: missing value"},
        {{"--join", ":5000"}, "--join: no host given (write HOST or HOST:PORT)"},
        {{"--join", "h:"}, "--join: '' is not a UDP port from 1 to 65535"},
        {{"--join", "[::1"}, "--join: '[::1' lacks the ']' that closes its address"},
        {{"--join", "[::1]5000"}, "--join: after the ']' of '[::1]5000' comes ':PORT' or nothing"},
        {{"--join", "[::1]:"}, "--join: '' is not a UDP port from 1 to 65535"},
        {{"--join", "[::1]:http"}, "--join: 'http' is not a UDP port from 1 to 65535"},
        {{"--join", "[]:5000"}, "--join: no address between the brackets of '[]:5000'"},
        // The unspecified address, however it is written: nothing to join or
        // watch there (a host still listens on it).
        {{"--join", "::"}, "--join: '::' is the unspecified address, which no host has (write the host's name or address)"},
        {{"--join", "[::]:5000"}, "--join: '::' is the unspecified address, which no host has (write the host's name or address)"},
        {{"--join", "0.0.0.0"}, "--join: '0.0.0.0' is the unspecified address, which no host has (write the host's name or address)"},
        {{"--join", "0.0.0.0:5000"}, "--join: '0.0.0.0' is the unspecified address, which no host has (write the host's name or address)"},
        {{"--join", "0"}, "--join: '0' is the unspecified address, which no host has (write the host's name or address)"},
        {{"--join", "0:0:0:0:0:0:0:0"}, "--join: '0:0:0:0:0:0:0:0' is the unspecified address, which no host has (write the host's name or address)"},
        {{"--join", "::ffff:0.0.0.0"}, "--join: '::ffff:0.0.0.0' is the unspecified address, which no host has (write the host's name or address)"},
        {{"--watch", "::"}, "--watch: '::' is the unspecified address, which no host has (write the host's name or address)"},
        {{"--watch", "[0::0]:47474"}, "--watch: '0::0' is the unspecified address, which no host has (write the host's name or address)"},
        {{"--host", "[::1]:0"}, "--host: '0' is not a UDP port from 1 to 65535"},
        {{"--host", "[\x1b[2J"}, "--host: '[\\x1b[2J' lacks the ']' that closes its address"},
        {{"--host", "[::1]\n:5"}, "--host: after the ']' of '[::1]\\n:5' comes ':PORT' or nothing"},
        {{"--delay", "2"}, "--delay: needs --host or --join"},
        {{"--host", "--delay", "0"}, "--delay: '0' is not a whole number of passes from 1 to 30"},
        {{"--host", "--delay", "31"}, "--delay: '31' is not a whole number of passes from 1 to 30"},
        {{"--password", "x"}, "--password: needs --host, --join or --watch"},
        {{"--open-seat"}, "--open-seat: needs --host"},
        {{"--join", "h", "--open-seat"}, "--open-seat: needs --host"},
        {{"--host", "--open-seat=yes"}, "--open-seat: takes no value"},
        {{"--host", "--password", ""}, "--password: the password is empty"},
        {{"--host", "--password="}, "--password: the password is empty"},
        {{"--host", "--password"}, "--password: missing value"},
        {{"--host", "--password", "a", "--password", "b"}, "--password: given twice; give it once"},
        {{"--watch", "h", "--join", "h"}, "--join: cannot go with --watch"},
        {{"--host", "--watch", "h"}, "--watch: cannot go with --host"},
        {{"--watch"}, "--watch: missing value"},
        {{"--watch", ":5000"}, "--watch: no host given (write HOST or HOST:PORT)"},
        {{"--watch", "h", "--delay", "2"}, "--delay: cannot go with --watch: a viewer sends no input"},
        {{"--watch", "h", "--input", "x.txt"}, "--input: cannot go with --watch: a viewer plays the players' input"},
        {{"--watch", "h", "--run-ahead", "1"}, "--run-ahead: cannot go with --watch; a viewer plays no input of its own"},
        {{"--site", "https://example.org/"}, "--site: needs --host"},
        {{"--join", "h", "--site", "https://example.org/"}, "--site: needs --host"},
        {{"--host", "--site", "http://example.org/"}, "--site: 'http://example.org/' is not an https:// address"},
        {{"--host", "--site", "example.org"}, "--site: 'example.org' is not an https:// address"},
        {{"--host", "--site", "https:///tarv/"}, "--site: 'https:///tarv/' names no host after https://"},
        {{"--host", "--site", "https://me@example.org/"}, "--site: 'https://me@example.org/' names no host after https://"},
        {{"--host", "--site", "https://example.org/#x"}, "--site: 'https://example.org/#x' holds a character no address has unescaped"},
        {{"--host", "--site", "https://example.org/a b"}, "--site: 'https://example.org/a b' holds a character no address has unescaped"},
        {{"--host", "--site", "https://a/", "--site", "https://b/"}, "--site: given twice; give it once"},
        {{"--host", "--site"}, "--site: missing value"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        // These checks let the loop go on, so one run reports each row that fails; the expected
        // message serves as the row's name.
        EXPECT_FALSE(p.ok) << c.error;
        EXPECT_EQ(p.error, c.error);
    }
}

// The password is taken, and leaves the command line at once: another user
// of the machine reads a program's arguments in ps, its environment not.
// The desktop entry's actions: the window opens with its "Play online"
// panel, which hosts where the value says.
TEST(OnlineOptions, ThePanelOpensTheWindowOnline) {
    using Panel = console::core::Options::Panel;
    struct Case {
        std::vector<std::string> args;
        Panel panel;
        std::string address;
        int port;
    };
    // The first colon ends the panel's name and the rest is read as --host reads its value:
    // "host:[::1]:6000" gives the panel host, address ::1 and port 6000. Without that part the
    // port is 47474, as with --host.
    const Case accepted[] = {
        {{"--panel", "host"}, Panel::Host, "", 47474},
        {{"--panel=join"}, Panel::Join, "", 47474},
        {{"--panel", "menu"}, Panel::Menu, "", 47474},
        {{"--panel", "host:5000"}, Panel::Host, "", 5000},
        {{"--panel", "menu:127.0.0.1:6000"}, Panel::Menu, "127.0.0.1", 6000},
        {{"--panel", "host:[::1]:6000", "--mute"}, Panel::Host, "::1", 6000},
    };
    for (const Case& c : accepted) {
        Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << c.args[0] << " " << c.args.size() << ": " << p.error;
        EXPECT_EQ(p.opts.panel, c.panel) << p.error;
        // The panel alone does not put the game online. Address and port may thus be filled in
        // while online is Off, so they do not tell whether online play was asked for.
        EXPECT_EQ(p.opts.online, Online::Off);
        EXPECT_EQ(p.opts.online_address, c.address);
        EXPECT_EQ(p.opts.online_port, c.port);
    }
    // "hostage" shows that beginning with a panel's name is not enough: a colon or the end must
    // follow it. In a clash with --host or --join it is --panel that is blamed, whichever comes
    // first.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--panel", "watch"}, "--panel: 'watch' is none of host[:[ADDRESS:]PORT], menu[:[ADDRESS:]PORT] and join"},
        {{"--panel", "hostage"}, "--panel: 'hostage' is none of host[:[ADDRESS:]PORT], menu[:[ADDRESS:]PORT] and join"},
        {{"--panel", "host:0"}, "--panel host: '0' is not a UDP port from 1 to 65535"},
        {{"--panel"}, "--panel: missing value"},
        {{"--panel", "host", "--panel", "join"}, "--panel: given twice; give it once"},
        {{"--headless", "--panel", "host"}, "--panel: has no meaning with --headless: the panel is the window's"},
        {{"--panel", "join", "--join", "h"}, "--panel: cannot go with --join"},
        {{"--host", "--panel", "host"}, "--panel: cannot go with --host"},
    };
    for (const auto& [args, error] : refused) {
        Parsed p = parse(args);
        EXPECT_FALSE(p.ok) << error;
        EXPECT_EQ(p.error, error);
    }
}

// This test calls parse_options itself rather than the parse helper, because it must look at the
// argument array after the call.
TEST(OnlineOptions, APasswordLeavesTheCommandLine) {
    for (const std::vector<std::string>& given :
         {std::vector<std::string>{"--host", "--password", "open sesame"},
          std::vector<std::string>{"--join", "h", "--password=open sesame"}}) {
        // A copy that may be written to: the parser alters the arguments in place, and the given
        // lists are const.
        std::vector<std::string> args = given;
        args.insert(args.begin(), "tarv");
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not grow or be changed from
        // here on: a string that moved would leave its pointer dangling. The program's name is
        // therefore inserted before this line.
        for (std::string& a : args) argv.push_back(a.data());
        console::core::Options opts;
        std::string error;
        ASSERT_TRUE(console::program::parse_options(static_cast<int>(argv.size()), argv.data(), opts, error)) << error;
        // The options must still hold the password when the arguments no longer do, so it has to
        // be copied out before they are altered.
        EXPECT_EQ(opts.password, "open sesame");
        // Looks for the second word alone, so that a password removed only in part is noticed too.
        // The name of the option may remain.
        for (const char* a : argv) EXPECT_EQ(std::string(a).find("sesame"), std::string::npos) << a;
    }
}

// TARV_PASSWORD: taken online when --password is not given, refused when
// empty, and gone from the environment either way.
TEST(OnlineOptions, APasswordFromTheEnvironment) {
    struct Case {
        std::vector<std::string> args;
        const char* env;
        // The result expected of take_password_from_environment; parsing itself succeeds in each
        // of these cases, even with an empty variable.
        bool ok;
        std::string password;
    };
    // In order: the variable is used, it gives way to --password, it is refused for being empty,
    // and it is ignored offline.
    const Case cases[] = {
        {{"--host"}, "from env", true, "from env"},
        {{"--host", "--password", "given"}, "from env", true, "given"},
        {{"--host"}, "", false, ""},
        {{}, "offline", true, ""},
    };
    for (const Case& c : cases) {
        setenv("TARV_PASSWORD", c.env, 1);
        Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << p.error;
        std::string error;
        // Runs after parsing, on the same options, since it must know whether the game goes online
        // and whether --password has already given a password.
        EXPECT_EQ(console::program::take_password_from_environment(p.opts, error), c.ok) << c.env;
        if (!c.ok) {
            EXPECT_EQ(error, "TARV_PASSWORD: the password is empty; give one, or unset it");
        }
        // Holds for the refused and the offline case as well: the password stays empty there.
        EXPECT_EQ(p.opts.password, c.password) << c.env;
        // The only case without arguments is the offline one, so having arguments stands for being
        // online here.
        const bool online = !c.args.empty();
        // Online the variable must be gone even when it went unused or was refused: with
        // --password given, "from env" is removed all the same. Offline it is left where it was.
        EXPECT_EQ(std::getenv("TARV_PASSWORD") == nullptr, online) << c.env;
        // The offline case leaves the variable set, and it would otherwise reach whatever runs
        // next in this process.
        unsetenv("TARV_PASSWORD");
    }
}

}  // namespace
