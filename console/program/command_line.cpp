/*
 * Turns the program's arguments into an Options, and refuses with a one-line reason whatever
 * cannot be meant. parse_options reads the words once from left to right, storing values as it
 * meets them, and leaves the rules that tie several options together to the end, so that the order
 * of the words does not change the verdict. The remaining entry points work on the filled Options:
 * they compare the file paths, hold the wanted pictures against the length of the run, and fetch a
 * password from the environment or the terminal. The environment comes before the terminal, since
 * the question is skipped once a password is held. Refusals return false with error set, and opts
 * may then be partly filled.
 */
#include "program/command_line.h"

#include "program/hidden_line.h"

#include "online/invite.h"

#include "script/escape.h"
#include "script/reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>
#include <netinet/in.h>

namespace console::program {

using core::PassRange;
using script::escaped;

namespace {

// Parses a whole decimal number in [lo, hi]; nothing else may follow it.
bool parse_number(std::string_view text, s64 lo, s64 hi, s64& out) {
    if (text.empty()) return false;
    s64 value = 0;
    // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" are refused here. A
    // minus sign does parse, and the range check then decides. A number too large for s64 comes
    // back as an error in ec, and "12x" stops at the x, before the end of the text.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    if (value < lo || value > hi) return false;
    // Written on success alone: a caller may pass a variable that already holds its default, and a
    // refused text leaves it as it was.
    out = value;
    return true;
}

// Largest pass index or count we accept: a script's own bound, far beyond
// any real run, small enough that frame names and sample offsets cannot
// overflow.
constexpr s64 kMaxPasses = script::kMaxPass;

// Going back further costs memory and time for nothing a shorter distance
// would not show: ten seconds at most.
constexpr s64 kMaxSyncTest = 600;

// Appends to out without clearing it, which is what makes several --frames lists add up.
// "0,5,100-120" gives the ranges 0-0, 5-5 and 100-120; overlaps and repeats are kept as given.
// When an item is refused, the ranges before it stay in out, so the caller has to give up on the
// whole command line.
bool parse_frame_list(std::string_view list, std::vector<PassRange>& out, std::string& error) {
    if (list.empty()) {
        error = "--frames: the list is empty (write e.g. 0,5,100-120)";
        return false;
    }
    size_t start = 0;
    // The bound is <= so that an item after a trailing comma is still looked at: in "0,5," start
    // reaches 4, the size of the list, and the empty item found there is refused. After a last
    // item without a comma, start becomes size + 1 and the loop ends.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        std::string_view item = list.substr(start, comma - start);
        // The split is at the first dash. "-5" leaves an empty first half and "1-2-3" leaves "2-3"
        // as the second; parse_number refuses both, so a malformed range needs no test of its own.
        size_t dash = item.find('-');
        PassRange range{};
        bool ok;
        if (dash == std::string_view::npos) {
            ok = parse_number(item, 0, kMaxPasses, range.first);
            range.last = range.first;
        } else {
            ok = parse_number(item.substr(0, dash), 0, kMaxPasses, range.first) &&
                 parse_number(item.substr(dash + 1), 0, kMaxPasses, range.last);
        }
        if (!ok) {
            error = "--frames: '" + escaped(item) +
                    "' is not a pass index or a range FIRST-LAST of pass indices";
            return false;
        }
        // Equal ends pass: 7-7 is the same as 7.
        if (range.last < range.first) {
            error = "--frames: the range '" + escaped(item) + "' ends before it starts";
            return false;
        }
        out.push_back(range);
        start = comma + 1;
    }
    return true;
}

// The address that stands for "any" (0.0.0.0, ::, or another spelling of
// either, such as 0 or ::ffff:0.0.0.0): a host listens on it, but no one
// is there to join. Only numbers are read; a name is not looked up here.
bool is_unspecified(std::string_view address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // AI_NUMERICHOST keeps getaddrinfo from asking a name server: a host name fails at once and
    // counts as a specified address, without a wait for the network while the command line is
    // read.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(std::string(address).c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    bool any = false;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            // INADDR_ANY is all zero bits, so the comparison holds without converting the byte
            // order of s_addr.
            any = any || reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr == INADDR_ANY;
        } else if (a->ai_family == AF_INET6) {
            const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
            const in6_addr mapped_any = {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0}}};
            any = any || IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_ARE_ADDR_EQUAL(&v6, &mapped_any);
        }
    }
    freeaddrinfo(found);
    return any;
}

// "PORT", "ADDRESS:PORT" (either part may be all there is, for --host) or
// "HOST[:PORT]" (for --join). An IPv6 address stands in brackets when a port
// follows it ("[::1]:47474"); bare ("::1"), it is the address alone.
bool parse_endpoint(std::string_view name, std::string_view value, bool port_alone, Options& opts,
                    std::string& error) {
    // Starts as if the whole value were the address. That is the final answer for a plain host
    // name given to --join and for a bare IPv6 address; the branches below carve out a port where
    // there is one.
    std::string_view address = value, port;
    bool port_given = false;
    if (value.starts_with('[')) {
        const size_t close = value.find(']');
        if (close == std::string_view::npos) {
            error = std::string(name) + ": '" + escaped(value) + "' lacks the ']' that closes its address";
            return false;
        }
        // For "[::1]:47474" the bracket closes at index 4, so address is the three characters
        // "::1", rest is ":47474" and port is "47474". With "[::1]" alone rest is empty and no
        // port counts as given, while "[::1]:" gives an empty port, which is refused further down.
        address = value.substr(1, close - 1);
        const std::string_view rest = value.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) {
            error = std::string(name) + ": after the ']' of '" + escaped(value) + "' comes ':PORT' or nothing";
            return false;
        }
        port_given = !rest.empty();
        if (port_given) port = rest.substr(1);
        if (address.empty()) {
            error = std::string(name) + ": no address between the brackets of '" + escaped(value) + "'";
            return false;
        }
    } else if (const size_t colon = value.find(':'); colon != std::string_view::npos) {
        // One colon separates address and port. ":47474" therefore has an empty address, which is
        // accepted with port_alone and refused as a missing host without it.
        if (value.find(':', colon + 1) == std::string_view::npos) {
            address = value.substr(0, colon);
            port = value.substr(colon + 1);
            port_given = true;
        }
        // Two colons or more: an IPv6 address without a port.
    } else if (port_alone) {
        // With port_alone, a word without a colon or bracket is the port: "47474" listens there
        // with no address named. Without port_alone the same word stays the address.
        address = {};
        port = value;
        port_given = true;
    }
    // Begins with the port opts already holds, so a value that names no port keeps it.
    s64 number = opts.online_port;
    if (port_given && !parse_number(port, 1, 65535, number)) {
        error = std::string(name) + ": '" + escaped(port) + "' is not a UDP port from 1 to 65535";
        return false;
    }
    if (!port_alone && address.empty()) {
        error = std::string(name) + ": no host given (write HOST or HOST:PORT)";
        return false;
    }
    // Refused for the joining side alone: a host may well listen on the unspecified address, so
    // with port_alone the test is skipped.
    if (!port_alone && is_unspecified(address)) {
        error = std::string(name) + ": '" + escaped(address) +
                "' is the unspecified address, which no host has (write the host's name or address)";
        return false;
    }
    // Both fields are set after the last check, so a refused value leaves opts as it was.
    opts.online_address = address;
    opts.online_port = static_cast<int>(number);
    return true;
}

// --join LINK, --watch LINK: a host's link, read whole here so that a link
// cut short in a chat is named at once; its first address stands for the
// host (in the seat's ticket, in what is said).
bool take_invite(std::string_view name, std::string_view value, Options& opts, std::string& error) {
    online::Invite invite;
    std::string why;
    if (!online::parse_invite(value, invite, why)) {
        error = std::string(name) + ": " + why;
        return false;
    }
    // front() needs a list with at least one address, so this relies on parse_invite returning
    // true for no link without one.
    const std::string first = invite.addresses.front().text();
    // The port is cut off at the last colon, because an IPv6 address has colons of its own.
    // "[::1]:47474" becomes "[::1]", and the next line takes the brackets off to leave "::1", the
    // same form parse_endpoint stores.
    std::string host = first.substr(0, first.rfind(':'));
    if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
    opts.online_address = host;
    opts.online_port = invite.addresses.front().port();
    // The link is kept whole beside the address taken from it. ask_password_for_link later uses
    // opts.invite to tell that a link was given, and invite_password to tell whether its host
    // wants a password.
    opts.invite = value;
    opts.invite_password = invite.password;
    return true;
}

// --site URL: an https address of a copy of the page, which a friend's
// browser opens from the link. Plain http is left to the host's own copy:
// a page served elsewhere without TLS could be changed on the way.
bool parse_site(std::string_view value, Options& opts, std::string& error) {
    constexpr std::string_view scheme = "https://";
    if (!value.starts_with(scheme)) {
        error = "--site: '" + escaped(value) + "' is not an https:// address";
        return false;
    }
    const std::string_view rest = value.substr(scheme.size());
    // The host part runs up to the first slash or question mark and may still carry a port. An @
    // inside it is refused, as it would put a user name before the host; an @ later in the path is
    // accepted.
    const std::string_view host = rest.substr(0, rest.find_first_of("/?"));
    if (host.empty() || host.find('@') != std::string_view::npos) {
        error = "--site: '" + escaped(value) + "' names no host after https://";
        return false;
    }
    for (const char c : value) {
        // The cast matters where char is signed: without it, bytes from 0x80 up would be negative,
        // compare below the blank and be refused. As written, the bytes of UTF-8 letters pass this
        // test.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f || c == '#' || c == '"' || c == '<' || c == '>' ||
            c == '\\') {
            error = "--site: '" + escaped(value) + "' holds a character no address has unescaped";
            return false;
        }
    }
    // The limit counts the whole value, scheme included; 1024 characters exactly are still
    // accepted.
    if (value.size() > 1024) {
        error = "--site: the address is longer than 1024 characters";
        return false;
    }
    opts.site = value;
    return true;
}

}  // namespace

// Applies the rules of a plain --join address to text that did not come from an option: a host is
// required, the port is optional. "the address" takes the place of the option's name in the
// messages. Links are not recognised here, as parse_options tells them apart before it calls
// parse_endpoint.
bool parse_join_address(std::string_view text, Options& opts, std::string& error) {
    return parse_endpoint("the address", text, false, opts, error);
}

namespace {

// Options that hold one value. Given twice, which one was meant would be a
// guess, so that is refused; --frames is not among them: its lists add up.
constexpr std::string_view kSingleValued[] = {"--video", "--scale", "--passes", "--input", "--frames-dir",
                                              "--events", "--audio", "--delay", "--movie", "--record",
                                              "--sync-test", "--password", "--run-ahead",
                                              "--rendezvous", "--turn", "--site", "--panel"};

// Every option's name: a word that is one of them, alone or with "=VALUE",
// is never taken as the value of the option before it (in "--audio
// --events e.log" the sound file was forgotten, not meant to be "--events").
constexpr std::string_view kOptionNames[] = {
    "--help", "-h", "--version", "--headless", "--fullscreen", "--mute", "--passes", "--video", "--scale",
    "--input", "--frames", "--frames-dir", "--events", "--audio", "--host", "--join", "--watch", "--delay",
    "--password", "--sync-test", "--run-ahead", "--movie", "--record", "--open-seat", "--rendezvous", "--turn", "--site", "--panel"};

// Cuts the word at its first "=", so "--events=e.log" is recognised as well as "--events"; without
// an "=", find gives npos and substr keeps the whole word. Other words that start with a dash,
// such as "-5", are not option names and go on to be judged as values.
bool names_an_option(std::string_view word) {
    const std::string_view name = word.substr(0, word.find('='));
    return std::find(std::begin(kOptionNames), std::end(kOptionNames), name) != std::end(kOptionNames);
}

// Flags and --frames are let through unrecorded. So are --host, --join and --watch, whose
// repetition parse_options catches itself because they also exclude one another. seen holds views
// into argv, so it must not outlive the arguments.
bool given_once(std::string_view name, std::vector<std::string_view>& seen, std::string& error) {
    if (std::find(std::begin(kSingleValued), std::end(kSingleValued), name) == std::end(kSingleValued))
        return true;
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
        error = std::string(name) + ": given twice; give it once";
        return false;
    }
    seen.push_back(name);
    return true;
}

}  // namespace

// Fills opts over the defaults it comes with. The loop handles one option per turn, and a value
// standing in the next word is consumed by moving i forward. A new option needs its name in
// kOptionNames, or it could be swallowed as the value of the option before it, and in
// kSingleValued if a second one should be refused.
bool parse_options(int argc, char** argv, Options& opts, std::string& error) {
    // Remembered apart from the values, because a value may equal its default: "--scale 1" or
    // "--frames-dir ." must still count as given when the combinations are checked.
    bool frames_dir_given = false, passes_given = false, scale_given = false;
    // Set together with opts.online, so the messages at the end can name the option that was used
    // wherever opts.online is no longer Off. Null means that none of the three has been seen.
    const char* online_option = nullptr;
    std::vector<std::string_view> seen;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg, value;
        bool has_inline_value = false;
        // Splits at the first "=", so a value may contain more of them: "--password=a=b" gives the
        // value "a=b". Words that do not start with two dashes are left whole.
        if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_inline_value = true;
        }
        // Comes before the value is looked at, so a repeated option is reported as repeated even
        // if its second value is bad. "--scale=2 --scale 3" is caught too, since name holds the
        // part before the "=" in both forms.
        if (!given_once(name, seen, error)) return false;

        // Leaves the option's value in value. A value after "=" counts even when it is empty, so
        // an option that cannot use an empty one has to refuse it itself. Otherwise the next word
        // is taken and i moves past it, which means this may run just once per option.
        auto takes_value = [&]() -> bool {
            if (has_inline_value) return true;
            if (i + 1 >= argc) {
                error = std::string(name) + ": missing value";
                return false;
            }
            if (names_an_option(argv[i + 1])) {
                error = std::string(name) + ": missing value: '" + escaped(argv[i + 1]) + "' is an option (a value " +
                        "that is written like one goes after '=': " + std::string(name) + "=" +
                        escaped(argv[i + 1]) + ")";
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto takes_no_value = [&]() -> bool {
            if (!has_inline_value) return true;
            error = std::string(name) + ": takes no value";
            return false;
        };
        // An empty path in opts stands for an option that was not given. Without this test
        // "--audio=" would be accepted and then quietly write no sound.
        auto nonempty = [&]() -> bool {
            if (!value.empty()) return true;
            error = std::string(name) + ": the file name is empty";
            return false;
        };

        if (name == "--help" || name == "-h") {
            if (!takes_no_value()) return false;
            // Parsing goes on after the flag is set, so a bad word later on the line is still
            // refused.
            opts.help = true;
        } else if (name == "--version") {
            if (!takes_no_value()) return false;
            opts.version = true;
        } else if (name == "--headless") {
            if (!takes_no_value()) return false;
            opts.headless = true;
        } else if (name == "--fullscreen") {
            if (!takes_no_value()) return false;
            opts.fullscreen = true;
        } else if (name == "--mute") {
            if (!takes_no_value()) return false;
            opts.mute = true;
        } else if (name == "--open-seat") {
            if (!takes_no_value()) return false;
            opts.open_seat = true;
        } else if (name == "--passes") {
            if (!takes_value()) return false;
            // The message spells out the upper limit that kMaxPasses sets here, so the two have to
            // change together.
            if (!parse_number(value, 1, kMaxPasses, opts.passes)) {
                error = "--passes: '" + escaped(value) +
                        "' is not a whole number of passes from 1 to 1000000000";
                return false;
            }
            // The copy in opts outlives this function: check_frames_in_run uses it to say whether
            // the length of the run was chosen or is the default.
            passes_given = opts.passes_given = true;
        } else if (name == "--video") {
            if (!takes_value()) return false;
            if (value == "50") {
                opts.video_hz = 50;
            } else if (value == "60") {
                opts.video_hz = 60;
            } else {
                error = "--video: '" + escaped(value) + "' is not a video rate (50 or 60)";
                return false;
            }
            opts.video_given = true;
        } else if (name == "--scale") {
            if (!takes_value()) return false;
            s64 scale = 0;
            // Read into an s64 because parse_number needs one; the range 1 to 16 is what makes the
            // cast to int below lose nothing.
            if (!parse_number(value, 1, 16, scale)) {
                error = "--scale: '" + escaped(value) + "' is not a whole scale from 1 to 16";
                return false;
            }
            opts.scale = static_cast<int>(scale);
            scale_given = true;
        } else if (name == "--input") {
            if (!takes_value() || !nonempty()) return false;
            opts.input_path = value;
        } else if (name == "--frames") {
            if (!takes_value()) return false;
            if (!parse_frame_list(value, opts.frames, error)) return false;
        } else if (name == "--frames-dir") {
            if (!takes_value() || !nonempty()) return false;
            opts.frames_dir = value;
            frames_dir_given = true;
        } else if (name == "--events") {
            if (!takes_value() || !nonempty()) return false;
            opts.events_path = value;
        } else if (name == "--audio") {
            if (!takes_value() || !nonempty()) return false;
            opts.audio_path = value;
        } else if (name == "--host" || name == "--join" || name == "--watch") {
            // At most one of the three may appear. They are missing from kSingleValued, so a
            // repetition is caught here too: "--host --host" reads "given twice", and "--host
            // --join x" reads "cannot go with --host".
            if (online_option) {
                error = name == online_option ? std::string(name) + ": given twice"
                                              : std::string(name) + ": cannot go with " + online_option;
                return false;
            }
            // A literal is stored rather than name.data(): for "--host=47474" name is a view into
            // the longer word and does not end in a null byte where the name ends, yet
            // online_option is used as a C string.
            online_option = name == "--host" ? "--host" : name == "--join" ? "--join" : "--watch";
            if (name == "--host") {
                opts.online = Options::Online::Host;
                // The port is optional: a next word that is not an option is it.
                if (!has_inline_value && i + 1 < argc && argv[i + 1][0] != '-') value = argv[++i];
                // "--host=" announces a port and gives none, which is refused. Plain "--host"
                // leaves value empty as well, but then the address and port already in opts stand.
                if (has_inline_value && value.empty()) {
                    error = "--host: the port is empty";
                    return false;
                }
                if (!value.empty() && !parse_endpoint(name, value, true, opts, error)) return false;
            } else {
                opts.online = name == "--join" ? Options::Online::Join : Options::Online::Watch;
                if (!takes_value()) return false;
                // A value that looks like a link is judged as a link and nothing else: if it turns
                // out damaged, the reason from parse_invite is reported, and it is not tried again
                // as a host name.
                if (online::looks_like_invite(value)) {
                    if (!take_invite(name, value, opts, error)) return false;
                } else if (!parse_endpoint(name, value, false, opts, error)) {
                    return false;
                }
            }
        } else if (name == "--site") {
            if (!takes_value() || !parse_site(value, opts, error)) return false;
        } else if (name == "--panel") {
            if (!takes_value()) return false;
            if (value == "join") {
                opts.panel = Options::Panel::Join;
            } else if (value == "host" || value.starts_with("host:") || value == "menu" || value.starts_with("menu:")) {
                // Where the panel hosts: here, or every address and the usual port.
                const bool host = value.starts_with("host");
                opts.panel = host ? Options::Panel::Host : Options::Panel::Menu;
                // "host:" and "menu:" are both five characters long, so what follows starts at
                // index 5: "menu:[::1]:47474" passes "[::1]:47474" on. Nothing after the colon
                // means the same as no colon. The address goes into the fields --host uses, while
                // opts.online stays as it is.
                if (value.size() > 5 &&
                    !parse_endpoint(host ? "--panel host" : "--panel menu", value.substr(5), true, opts, error))
                    return false;
            } else {
                error = "--panel: '" + escaped(value) + "' is none of host[:[ADDRESS:]PORT], menu[:[ADDRESS:]PORT] "
                        "and join";
                return false;
            }
        } else if (name == "--delay") {
            if (!takes_value()) return false;
            s64 delay = 0;
            // The range starts at 1 because 0 in opts.delay stands for "not given", which the
            // check after the loop relies on.
            if (!parse_number(value, 1, 30, delay)) {
                error = "--delay: '" + escaped(value) + "' is not a whole number of passes from 1 to 30";
                return false;
            }
            opts.delay = static_cast<int>(delay);
        } else if (name == "--rendezvous" || name == "--turn") {
            if (!takes_value()) return false;
            // Just the presence of a server is checked here; the text is stored as given. An empty
            // one has to be refused, because the later checks read an empty string as the option
            // being absent.
            if (value.empty()) {
                error = std::string(name) + ": no server given (write HOST or HOST:PORT)";
                return false;
            }
            (name == "--turn" ? opts.turn : opts.rendezvous) = value;
        } else if (name == "--password") {
            if (!takes_value()) return false;
            if (value.empty()) {
                error = "--password: the password is empty";
                return false;
            }
            // The copy has to come before the overwriting below: value is a view of the argument's
            // own bytes, and after the fill it reads as a row of x.
            opts.password = value;
            // Other users of this machine can read a program's command line:
            // the password leaves it at once (only its length shows).
            std::fill(const_cast<char*>(value.data()), const_cast<char*>(value.data()) + value.size(), 'x');
        } else if (name == "--sync-test") {
            if (!takes_value()) return false;
            s64 distance = 0;
            // The smallest distance is 1, so a nonzero opts.sync_test can stand for the option
            // being given in the checks below.
            if (!parse_number(value, 1, kMaxSyncTest, distance)) {
                error = "--sync-test: '" + escaped(value) + "' is not a whole number of passes from 1 to " +
                        std::to_string(kMaxSyncTest);
                return false;
            }
            opts.sync_test = static_cast<int>(distance);
        } else if (name == "--run-ahead") {
            if (!takes_value()) return false;
            s64 ahead = 0;
            if (!parse_number(value, 0, Options::kMaxRunAhead, ahead)) {
                error = "--run-ahead: '" + escaped(value) + "' is not a number of passes from 0 to " +
                        std::to_string(Options::kMaxRunAhead);
                return false;
            }
            opts.run_ahead = static_cast<int>(ahead);
            // Needed because 0 is a valid choice here: without the flag, "--run-ahead 0" could not
            // be told from silence and would be replaced by the default for a window.
            opts.run_ahead_given = true;
        } else if (name == "--movie") {
            if (!takes_value() || !nonempty()) return false;
            opts.movie_path = value;
        } else if (name == "--record") {
            if (!takes_value() || !nonempty()) return false;
            opts.record_path = value;
        } else {
            // Stray words that belong to no option end up here as well. The whole word is shown,
            // with its "=VALUE" if it has one.
            error = escaped(arg) + ": unknown option (see tarv --help)";
            return false;
        }
    }

    // Help and version skip the checks on combinations, so "--help --passes 5" succeeds without
    // --headless. A caller has to look at these two flags before it uses the rest of opts, which
    // has not been checked together nor given its late defaults.
    if (opts.help || opts.version) return true;

    // Options that only make sense with one of the two modes are refused in
    // the other, rather than silently ignored.
    if (!opts.headless) {
        // The first misplaced option in this order is the one named, however many there are. The
        // tests mix flags and values: a flag is used where the default cannot be told from a given
        // value, and a nonempty list or path where it can.
        const char* headless_only = nullptr;
        if (passes_given) headless_only = "--passes";
        else if (!opts.frames.empty()) headless_only = "--frames";
        else if (frames_dir_given) headless_only = "--frames-dir";
        else if (!opts.audio_path.empty()) headless_only = "--audio";
        else if (!opts.movie_path.empty()) headless_only = "--movie";
        else if (opts.sync_test) headless_only = "--sync-test";
        if (headless_only) {
            error = std::string(headless_only) + ": needs --headless";
            return false;
        }
    } else {
        const char* window_only = nullptr;
        if (scale_given) window_only = "--scale";
        else if (opts.fullscreen) window_only = "--fullscreen";
        else if (opts.mute) window_only = "--mute";
        else if (opts.run_ahead_given) window_only = "--run-ahead";
        if (window_only) {
            error = std::string(window_only) + ": has no meaning with --headless";
            return false;
        }
    }
    // The headless reason takes precedence when both apply. online_option is read just in the
    // other case, where one of --host, --join and --watch has set it.
    if (opts.panel != Options::Panel::None && (opts.headless || opts.online != Options::Online::Off)) {
        error = opts.headless ? "--panel: has no meaning with --headless: the panel is the window's"
                              : std::string("--panel: cannot go with ") + online_option;
        return false;
    }
    const bool playing_online = opts.online == Options::Online::Host || opts.online == Options::Online::Join;
    // A delay belongs to a side that sends input, so watching gets a message of its own instead of
    // advice to add --host or --join.
    if (opts.delay != 0 && !playing_online) {
        error = opts.online == Options::Online::Watch ? "--delay: cannot go with --watch: a viewer sends no input"
                                                      : "--delay: needs --host or --join";
        return false;
    }
    if (!opts.site.empty() && opts.online != Options::Online::Host) {
        error = "--site: needs --host";
        return false;
    }
    if (opts.open_seat && opts.online != Options::Online::Host) {
        error = "--open-seat: needs --host";
        return false;
    }
    if ((!opts.rendezvous.empty() || !opts.turn.empty()) && opts.online == Options::Online::Off) {
        // With both servers given, --rendezvous is the one named.
        error = std::string(opts.rendezvous.empty() ? "--turn" : "--rendezvous") + ": needs --host, --join or --watch";
        return false;
    }
    // This sees a password from the command line alone. One in the environment is taken later by
    // take_password_from_environment, which ignores it offline instead of refusing it.
    if (!opts.password.empty() && opts.online == Options::Online::Off) {
        error = "--password: needs --host, --join or --watch";
        return false;
    }
    if (opts.sync_test && opts.online != Options::Online::Off) {
        error = std::string("--sync-test: cannot go with ") + online_option;
        return false;
    }
    if (opts.run_ahead_given && opts.online == Options::Online::Watch) {
        error = std::string("--run-ahead: cannot go with ") + online_option + "; a viewer plays no input of its own";
        return false;
    }
    if (!opts.input_path.empty() && opts.online == Options::Online::Watch) {
        error = "--input: cannot go with --watch: a viewer plays the players' input";
        return false;
    }
    // A viewer has no end of its own: it plays until the host's match ends.
    if (opts.headless && opts.online == Options::Online::Watch && !passes_given) opts.passes = kMaxPasses;
    // Only a player's window runs ahead, offline or online.
    if (!opts.run_ahead_given && !opts.headless && opts.online != Options::Online::Watch)
        opts.run_ahead = Options::kDefaultRunAhead;
    // A window run with --frames-dir has already been refused above, so this speaks to headless
    // runs that name a folder but no passes.
    if (frames_dir_given && opts.frames.empty()) {
        error = "--frames-dir: needs --frames to say which passes to write";
        return false;
    }
    return true;
}

namespace {

namespace fs = std::filesystem;

// Where a path leads, for comparing two paths that may not exist yet.
fs::path resolved(const std::string& path) {
    std::error_code ec;
    // weakly_canonical follows symbolic links in the part of the path that exists and tidies the
    // rest by its text, so "new/../a.wav" and "a.wav" come out equal before either is written.
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    // When the file system cannot answer, for example because a folder may not be read, the path
    // is compared by its text, with "." and ".." folded away.
    return ec ? fs::path(path).lexically_normal() : p;
}

// True when writing `b` would write over `a`: the same regular file, or the
// same place for a file that does not exist yet. Devices such as /dev/null
// may take any number of outputs.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    const fs::file_status sa = fs::status(a, ec), sb = fs::status(b, ec);
    if (fs::exists(sa) && fs::exists(sb)) {
        // equivalent compares the files themselves, so two hard links, or a symbolic link and its
        // target, count as one file though their paths differ. Testing for a regular file first
        // keeps two uses of /dev/null from counting as a clash.
        return fs::is_regular_file(sa) && fs::equivalent(a, b, ec) && !ec;
    }
    // Reached when at least one of the two does not exist yet and there is no file to compare, so
    // the places the paths lead to are compared instead.
    return resolved(a) == resolved(b);
}

// The pass whose picture a path would be, or -1.
s64 frame_pass(const Options& opts, const std::string& path) {
    if (opts.frames.empty()) return -1;
    const fs::path p(path);
    const std::string name = p.filename().string();
    long long pass = -1;
    char tail = 0;
    // "frame-", six digits and ".png" make 16 characters: "frame-000120.png" yields pass 120.
    // sscanf counts conversions and says nothing about literal text that fails to match after the
    // last one, so the final g is read as a character of its own; getting it proves that ".pn"
    // matched too.
    if (name.size() != 16 || std::sscanf(name.c_str(), "frame-%6lld.pn%c", &pass, &tail) != 2 || tail != 'g')
        return -1;
    // A bare file name has an empty parent, which means the current folder. Both folders are
    // resolved, so "./out" and "out" are recognised as the same.
    if (resolved(p.parent_path().empty() ? "." : p.parent_path().string()) != resolved(opts.frames_dir))
        return -1;
    return opts.wants_frame(pass) ? pass : -1;
}

}  // namespace

// Compares each named file with the pictures --frames will write and with the files after it in
// the list. With "--events log --record ./log" the second is reported as the same file as
// --events. It reads the file system, so the answer holds for the moment of the call.
bool check_files_distinct(const Options& opts, std::string& error) {
    struct Named {
        const char* option;
        // A reference to the string inside opts, not a copy; the array lives no longer than this
        // call, during which opts stays put.
        const std::string& path;
    };
    // The input script must stay first: index 0 is how the loop tells the one file that is read
    // from those that are written. A new output file belongs in this list to be checked at all.
    const Named files[] = {
        {"--input", opts.input_path},
        {"--events", opts.events_path},
        {"--audio", opts.audio_path},
        {"--movie", opts.movie_path},
        {"--record", opts.record_path},
    };
    for (size_t i = 0; i < std::size(files); ++i) {
        if (files[i].path.empty()) continue;
        // The input is only read; every other file here is written.
        const char* what = i == 0 ? "the input script" : "an output";
        if (s64 pass = frame_pass(opts, files[i].path); pass >= 0) {
            error = std::string(files[i].option) + ": '" + escaped(files[i].path) + "' is also the picture of pass " +
                    std::to_string(pass) + " that --frames writes; " + what + " would be overwritten";
            return false;
        }
        // Starting after i compares each pair once. The option later in the list is named as the
        // one at fault, while the wording in what describes file i, the one that would be lost.
        for (size_t j = i + 1; j < std::size(files); ++j) {
            if (files[j].path.empty() || !same_file(files[i].path, files[j].path)) continue;
            error = std::string(files[j].option) + ": '" + escaped(files[j].path) + "' is the same file as " +
                    files[i].option + "; " + what + " would be overwritten";
            return false;
        }
    }
    return true;
}

// Refuses a run that would end before a wanted picture is reached. It depends on opts.passes and
// opts.stop_scan, so both need their final values before the call.
bool check_frames_in_run(const Options& opts, std::string& error) {
    const s64 wanted = opts.last_frame();
    // A negative last frame means that no pictures were asked for.
    if (!opts.headless || wanted < 0) return true;
    // The run ends after the scan of passes - 1, or before the scan of stop_scan.
    const s64 last = opts.stop_scan >= 0 ? opts.stop_scan - 1 : opts.passes - 1;
    // Passes count from 0, so a run of 600 passes ends with pass 599: "--frames 599" is accepted
    // and "--frames 600" is refused. With stop_scan at 300 the last pass is 299, whatever passes
    // says.
    if (wanted <= last) return true;
    std::string why;
    // The reasons are tried from the most specific to the default, so the message points at the
    // setting the player would have to change.
    if (opts.stopped_by_recording)
        why = "where the recording '" + escaped(opts.input_path) + "' stopped; --passes overrides it";
    else if (opts.passes_given)
        why = "--passes " + std::to_string(opts.passes);
    else
        why = std::to_string(opts.passes) + " passes by default; --passes sets more";
    error = "--frames: pass " + std::to_string(wanted) + " lies beyond the run, whose last pass is " +
            std::to_string(last) + " (" + why + ")";
    return false;
}

std::string usage_text() {
    // The limits and defaults in this text are typed by hand and repeat those in the parser, such
    // as 1 to 30 for --delay and 1 to 600 for --sync-test, so a change there has to be made here
    // too. The text starts right after the opening parenthesis to avoid a blank first line, and
    // must not contain a closing parenthesis followed by a double quote, which would end the
    // literal.
    return R"(Usage: tarv [OPTION]...
TARV, a two-player paddle-and-ball game. With no options it opens a window
and plays with sound; --headless runs it without a window or sound device on
a virtual clock, driven by an input script, for tests and recordings.

General:
  --video 50|60        video rate: 60 passes per second (default) or 50; a
                       recording given to --input sets its own unless this does
  --input FILE         the button script (see below); in the window it plays
                       in real time, then the keyboard and controllers take over
  --record FILE        write the session, as it runs, as the button script
                       that replays it exactly
  --events FILE        write the events log
  --help               print this text and exit
  --version            print the version and exit

Window:
  --scale N            window size N x 640 x 480 (default: the largest that fits)
  --fullscreen         start in full screen (F11 or Alt+Enter switches)
  --mute               no sound
  --run-ahead N        show the picture of the pass N ahead (0 to 2, default 1),
                       played with the buttons held as they are now, so that a
                       press shows sooner (online, with rollback's guess of
                       the other player's); the game and its logs keep the
                       real passes

Headless:
  --headless           no window and no sound device; passes run as fast as
                       the machine allows, on a virtual clock
  --passes N           stop after N passes, with exit status 0 (default 600,
                       or where a recording given to --input stopped; with
                       --watch, where the host's match ends)
  --frames LIST        write the picture of each listed pass, e.g. 0,5,100-120;
                       given more than once, the lists add up; a pass the
                       run does not reach is an error (status 2)
  --frames-dir DIR     where the pictures go: DIR/frame-NNNNNN.png (default .)
  --audio FILE         write the sound as a 48 kHz 16-bit stereo WAV file
  --movie FILE         write the run as an MP4 video with its sound (H.264
                       and AAC), made by the ffmpeg program on the PATH
  --sync-test N        at every pass, go back N passes (1 to 600) and play
                       them again; stop with status 1 at the first pass whose
                       state then differs, naming what differs

Online:
  --host [[ADDRESS:]PORT]  wait for one player on this UDP port (default 47474),
                       over IPv4 and IPv6; the host's player is Wii Remote 1
  --join HOST[:PORT]   join the player hosting at HOST; the joiner's player is
                       Wii Remote 2, driven by every local keyboard layout and
                       controller
  --join LINK          join the host whose link this is (what its window shows
                       and Ctrl+C copies): its addresses tried in turn, and
                       only the host with the link's key taken; when the link
                       says the host wants a password and none is given, it
                       is asked for on the terminal
  An IPv6 address followed by a port stands in brackets: [::1]:47474.
  --delay N            input delay in passes, 1 to 30 (default: 0 to 2, chosen
                       from the round trip measured when joining)
  --watch HOST[:PORT]  watch the match hosted at HOST, from its first pass, a
                       few passes behind the players; local input is ignored;
                       up to 8 viewers at once, at any time
  --watch LINK         watch the match of the host whose link this is
  --password WORD      on both sides: only a joiner with the same password can
                       join, and it is mixed into the session's keys; also
                       taken from the environment variable TARV_PASSWORD,
                       which other users cannot read (--password wins)
  --site URL           on the host: the link sends a browser to the page at
                       this https address; by default the host serves its own
                       copy on its port number over TCP
  --open-seat          on the host: a player who was dropped may be replaced
                       by anyone who joins; by default only that player (who
                       keeps the seat's ticket) takes the seat back
  --rendezvous HOST[:PORT]  meet by a code through this MQTT broker (port
                       1883 by default): a host prints its code (code: CODE),
                       and --join CODE and --watch CODE take it; the two sides
                       connect by ICE, directly or through the relay
  --turn [USER:PASSWORD@]HOST[:PORT]  the STUN and TURN server (port 3478;
                       default: the broker's host, STUN alone); a host given
                       the relay's secret in TARV_TURN_SECRET makes
                       credentials that expire and lends them to its joiners
  --panel WHERE        open the window with its "Play online" panel open (F4
                       opens it at any time): WHERE is host[:[ADDRESS:]PORT]
                       (hosting at once, by default on port 47474),
                       menu[:[ADDRESS:]PORT] (its choices; hosting there
                       when chosen) or join (asking for a link or an address)
  With --headless, online play keeps the video rate, in real time.

Pass k is the k-th scan of the Wii Remotes, counted from 0. The picture of
pass k is the frame as it stands when pass k waits for the vertical blank.

Input script: one line per change, `#` starts a comment:
  PASS REMOTE STATE    e.g.  120 1 DOWN+A
PASS is the scan from which the line holds (in non-decreasing order), REMOTE
is 1 or 2, STATE is connect, disconnect, - (nothing held) or buttons joined
by + from A B ONE TWO MINUS PLUS HOME UP DOWN LEFT RIGHT, held until that
remote's next line. Remote 1 is connected at start, remote 2 is not; a button
line connects its remote. Of several lines for one remote at one pass, the
last wins. Line ends may be LF or CRLF. The whole script is checked before
pass 0, then read again as the passes reach it. A recording starts with
"# tarv VERSION recording, video RATE" and ends with "# end: stopped ..."
saying where the run stopped.

Each option that takes a value may be given once, but --frames lists add up.
Messages show control bytes in file names and arguments as \n, \0, \x1b...

Events log: one line per event, PASS EVENT [ARGS]; PASS is -1 before the
first scan. Events: exit STATUS, mod-set NAME, mod-start RESULT,
mod-stop RESULT.

Exit status: 0 when the game exits, the passes run out or the window is
closed (or destroyed by another program); 1 when the program cannot run (no
display, the X display lost mid-run, or an output it cannot open or write,
at start or mid-run, or whose folder or file was taken away; online: the
host refused, went silent or the two games went apart); 2 for a bad command
line or input script, or an output that is the same file as the input or
another output; 128 + the signal's number after SIGINT, SIGTERM or SIGHUP,
also while the script is checked or an output waits. Every output is whole
at every moment, or absent; see the manual page.
)";
}

// Meant to run after parse_options, which settles opts.online and any password from the command
// line. In an online run the variable is gone from the environment afterwards, whether its value
// was used or not, so programs started later do not inherit it.
bool take_password_from_environment(Options& opts, std::string& error) {
    // Offline the variable is left untouched, and its being set is no error.
    if (opts.online == Options::Online::Off) return true;
    char* value = std::getenv("TARV_PASSWORD");
    if (!value) return true;
    const size_t size = std::strlen(value);
    // A password from --password wins, and then even an empty variable is accepted. With no other
    // password an empty variable is an error, since going on would mean playing without the
    // password the user seems to have set.
    if (opts.password.empty()) {
        if (size == 0) {
            unsetenv("TARV_PASSWORD");
            error = "TARV_PASSWORD: the password is empty; give one, or unset it";
            return false;
        }
        opts.password.assign(value, size);
    }
    // getenv returns a pointer to the environment's own bytes, so this clears the value where it
    // lies. It has to follow the copy above and precede unsetenv, which removes the entry but does
    // not promise to clear it, and after which the pointer should no longer be used.
    std::fill(value, value + size, '\0');
    unsetenv("TARV_PASSWORD");
    return true;
}

// Asks on the terminal just when a link says its host wants a password and none is held yet. It
// belongs after take_password_from_environment: called earlier, it would ask although the variable
// holds the answer. A plain address carries no such hint, so nothing is asked for it.
bool ask_password_for_link(Options& opts, std::string& error) {
    if (opts.invite.empty() || !opts.invite_password || !opts.password.empty()) return true;
    const char* option = opts.online == Options::Online::Watch ? "--watch" : "--join";
    std::string line;
    const HiddenLine got = read_hidden_line("tarv: the host wants a password: ", line, 1024);
    if (got == HiddenLine::NoTerminal) {
        error = std::string(option) + ": the link says the host wants a password, and there is no terminal to ask "
                "for it on: give --password or TARV_PASSWORD";
        return false;
    }
    // Past the NoTerminal case, a result other than Read means the line was not completed. What
    // was typed so far is then dropped below, not taken as the password.
    const bool ended = got == HiddenLine::Read;
    opts.password = line;
    // The typed text now exists twice, so the local copy is overwritten before its memory is given
    // back.
    std::fill(line.begin(), line.end(), '\0');
    if (!ended || opts.password.empty()) {
        // Overwritten before clear, which sets the length to zero but need not touch the
        // characters; a partly typed password would otherwise linger in the string's memory.
        std::fill(opts.password.begin(), opts.password.end(), '\0');
        opts.password.clear();
        error = std::string(option) + (ended ? ": the password is empty" : ": no password was typed");
        return false;
    }
    return true;
}

}  // namespace console::program
