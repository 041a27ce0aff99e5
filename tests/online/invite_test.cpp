// The link a host gives a friend: written and read back, and every way a
// link can be wrong named in its message. The expected encodings come from
// RFC 4648's base64url (worked out with another implementation), not from
// the code under test.
#include "online/invite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console::online {
namespace {

// Bytes 0..31, and 255 down to 224, in base64url without padding.
constexpr const char* kKey0to31 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
// 32 bytes are 256 bits, which take 43 characters of 6 bits and leave 2 bits spare in the last
// one. This value also holds '-' and '_', the two characters in which base64url differs from plain
// base64.
constexpr const char* kDown = "__79_Pv6-fj39vX08_Lx8O_u7ezr6uno5-bl5OPi4eA";

Address numeric(const char* host, int port) {
    std::vector<Address> out;
    std::string error;
    EXPECT_TRUE(resolve(host, port, out, error)) << error;
    return out.empty() ? Address() : out.front();
}

// The invite that the other tests start from. Its key counts up and its fingerprint counts down,
// so swapping the two fields would show, and the IPv6 address among the three makes the writer use
// brackets.
Invite sample() {
    Invite i;
    i.addresses = {numeric("192.0.2.7", 47474), numeric("2001:db8::7", 47474), numeric("198.51.100.1", 61000)};
    // The '+' and '/' here and in pwd are there to be escaped: the link must carry them as %2B and
    // %2F.
    i.ufrag = "ab+/CDefGHij0123";
    i.pwd = "pwd+pwd/pwdPWD0123456789";
    std::string fp;
    // Writes each byte as two capital hex digits with colons between: 255 gives "FF", 254 gives
    // ":FE", and so on to ":E0", 32 pairs in all.
    for (int b = 255; b >= 224; --b) {
        static const char* hex = "0123456789ABCDEF";
        if (!fp.empty()) fp += ':';
        fp += hex[b >> 4];
        fp += hex[b & 15];
    }
    i.fingerprint = fp;
    for (size_t b = 0; b < i.host_key.size(); ++b) i.host_key[b] = static_cast<u8>(b);
    i.password = true;
    return i;
}

// Compares the whole text, so the order of the fields, the escapes and the brackets are all fixed
// here. A change to any of them fails this test even if parse_invite still reads the result.
TEST(Invite, IsWrittenAsTheFriendsPageAndDesktopReadIt) {
    const Invite i = sample();
    const std::string expected = std::string("http://192.0.2.7:47474/#v=1&k=") + kKey0to31 + "&f=" + kDown +
                                 "&u=ab%2B%2FCDefGHij0123&w=pwd%2Bpwd%2FpwdPWD0123456789"
                                 "&a=192.0.2.7:47474,[2001:db8::7]:47474,198.51.100.1:61000&pw=1";
    EXPECT_EQ(invite_link("http://192.0.2.7:47474", i), expected);
    // A base with or without its final slash must give the same link, with one slash before the
    // '#'.
    EXPECT_EQ(invite_link("http://192.0.2.7:47474/", i), expected);
    // The 28 characters are the base address and "#v=", which shows that a path in the base is
    // kept.
    EXPECT_EQ(invite_link("https://example.org/tarv/", i).substr(0, 28), "https://example.org/tarv/#v=");
}

TEST(Invite, ReadsBackWhatItWrote) {
    const Invite i = sample();
    // The reader must take both the whole link and the bare fragment without an address before it.
    for (const std::string& text : {invite_link("http://192.0.2.7:47474/", i), invite_fragment(i)}) {
        Invite back;
        std::string error;
        ASSERT_TRUE(parse_invite(text, back, error)) << error << " in " << text;
        // The sizes must agree before the loop indexes both lists, hence ASSERT.
        ASSERT_EQ(back.addresses.size(), i.addresses.size());
        for (size_t a = 0; a < i.addresses.size(); ++a) EXPECT_EQ(back.addresses[a], i.addresses[a]);
        EXPECT_EQ(back.ufrag, i.ufrag);
        EXPECT_EQ(back.pwd, i.pwd);
        EXPECT_EQ(back.fingerprint, i.fingerprint);
        EXPECT_EQ(back.host_key, i.host_key);
        EXPECT_TRUE(back.password);
    }
    // The sample has a password, so this copy covers the other value: a reader that always
    // answered true would fail here.
    Invite open = i;
    open.password = false;
    Invite back;
    std::string error;
    ASSERT_TRUE(parse_invite(invite_fragment(open), back, error)) << error;
    EXPECT_FALSE(back.password);
}

// The version comes last, zz is unknown and the final '&' leaves an empty field, yet the link is
// good. The 4-character u and 22-character w are the shortest that ICE allows, and 1 is the lowest
// port taken.
TEST(Invite, TakesFieldsInAnyOrderAndLeavesUnknownOnesToLaterVersions) {
    const std::string text = std::string("https://x.test/#zz=later&a=192.0.2.7:1&pw=0&u=abcd&w=") +
                             std::string(22, 'w') + "&f=" + kDown + "&k=" + kKey0to31 + "&v=1&";
    Invite back;
    std::string error;
    ASSERT_TRUE(parse_invite(text, back, error)) << error;
    EXPECT_EQ(back.addresses.front().port(), 1);
    EXPECT_FALSE(back.password);
}

// The fragment goes to parse_invite as it stands; the rows do the replacing themselves, with
// good_without and a new field at the end.
struct Wrong {
    const char* what;
    std::string fragment;  // replaces the field of that name in a good link, or the whole fragment
    const char* message;   // a piece the message must hold
};

// Splits the sample's fragment at each '&' and joins again all fields but the named one. Whole
// names are compared, so "w" leaves "pw" alone. An empty key matches no field and keeps
// everything, which the row with two keys relies on.
std::string good_without(const std::string& key) {
    const Invite i = sample();
    std::string out;
    std::string fragment = invite_fragment(i);
    size_t start = 0;
    while (start < fragment.size()) {
        size_t end = fragment.find('&', start);
        // The last field has no '&' after it and runs to the end; start then passes the size and
        // the loop stops.
        if (end == std::string::npos) end = fragment.size();
        const std::string field = fragment.substr(start, end - start);
        if (field.substr(0, field.find('=')) != key) out += (out.empty() ? "" : "&") + field;
        start = end + 1;
    }
    return out;
}

TEST(Invite, SaysWhatIsWrongWithALink) {
    // Each row spoils one thing. In the row with stray bits the key ends in '9' (61, binary
    // 111101) instead of '8' (60, 111100), which sets a spare bit. In the scope row %25 is quoted
    // back as '%', so escapes are undone before the address is judged.
    const std::vector<Wrong> cases = {
        {"no version", good_without("v"), "lacks its version"},
        {"version 2", good_without("v") + "&v=2", "version '2'"},
        {"no key", good_without("k"), "host's key (k)"},
        {"no addresses", good_without("a"), "addresses (a)"},
        {"no ufrag", good_without("u"), "user fragment (u)"},
        {"no ICE password", good_without("w"), "ICE password (w)"},
        {"no fingerprint", good_without("f"), "fingerprint (f)"},
        {"key too short", good_without("k") + "&k=AAEC", "host key (k)"},
        {"key with stray bits", good_without("k") + "&k=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9", "host key (k)"},
        {"key not base64url", good_without("k") + "&k=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh+", "host key (k)"},
        {"fingerprint too long", good_without("f") + "&f=" + kDown + "AA", "fingerprint (f)"},
        {"ufrag too short", good_without("u") + "&u=abc", "user fragment (u)"},
        {"ufrag with a space", good_without("u") + "&u=ab%20cd", "user fragment (u)"},
        {"ICE password too short", good_without("w") + "&w=short", "ICE password (w)"},
        {"broken escape", good_without("u") + "&u=ab%2", "broken %-escape"},
        {"escape not hex", good_without("u") + "&u=ab%zzcd", "broken %-escape"},
        {"a name, not an address", good_without("a") + "&a=example.org:47474", "'example.org:47474'"},
        {"no port", good_without("a") + "&a=192.0.2.7", "'192.0.2.7'"},
        {"port 0", good_without("a") + "&a=192.0.2.7:0", "'192.0.2.7:0'"},
        {"port too large", good_without("a") + "&a=192.0.2.7:65536", "'192.0.2.7:65536'"},
        {"port with a leading zero", good_without("a") + "&a=192.0.2.7:07474", "'192.0.2.7:07474'"},
        {"IPv6 without brackets", good_without("a") + "&a=2001:db8::7:47474", "'2001:db8::7:47474'"},
        {"IPv6 with a scope", good_without("a") + "&a=[fe80::1%25eth0]:47474", "'[fe80::1%eth0]:47474'"},
        {"every address, not one", good_without("a") + "&a=0.0.0.0:47474", "'0.0.0.0:47474'"},
        {"every IPv6 address", good_without("a") + "&a=[::]:47474", "'[::]:47474'"},
        {"an empty address in the list", good_without("a") + "&a=192.0.2.7:1,", "''"},
        {"two key fields", good_without("") + "&k=" + kKey0to31, "'k' twice"},
        {"password mark not 0 or 1", good_without("pw") + "&pw=yes", "(pw) is 'yes'"},
        {"not a link at all", "hello", "no TARV link"},
    };
    for (const Wrong& c : cases) {
        Invite out;
        // A marker that parse_invite must leave alone when it refuses, so a caller's invite is
        // never left half filled.
        out.ufrag = "untouched";
        std::string error;
        EXPECT_FALSE(parse_invite(c.fragment, out, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(out.ufrag, "untouched") << c.what << ": a refused link changes nothing";
    }
}

TEST(Invite, RefusesWhatIsNoWebAddressOrTooLong) {
    // The fragment is good by itself, so only what stands before the '#' can cause the first two
    // refusals.
    const std::string fragment = invite_fragment(sample());
    Invite out;
    std::string error;
    EXPECT_FALSE(parse_invite("file:///etc/passwd#" + fragment, out, error));
    EXPECT_NE(error.find("no http or https address"), std::string::npos) << error;
    EXPECT_FALSE(parse_invite("javascript:alert(1)#" + fragment, out, error));
    std::string many = good_without("a") + "&a=192.0.2.1:1";
    // Adds 16 addresses to the first, 17 in all, one over the limit. They are short and distinct,
    // so neither length nor repetition is the reason.
    for (int i = 2; i <= 17; ++i) many += ",192.0.2." + std::to_string(i) + ":1";
    EXPECT_FALSE(parse_invite(many, out, error));
    EXPECT_NE(error.find("more than 16 addresses"), std::string::npos) << error;
    // An unknown field is otherwise ignored, so here only the length can be at fault.
    EXPECT_FALSE(parse_invite(fragment + "&zz=" + std::string(kInviteLongest, 'z'), out, error));
    EXPECT_NE(error.find("longer than any link"), std::string::npos) << error;
    // Control characters in what is quoted back are escaped, not printed.
    EXPECT_FALSE(parse_invite(good_without("a") + "&a=%1B%5B2J:1", out, error));
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
}

// Only the look is judged: "#v=1" lacks its key and still counts as a link, so that parse_invite
// can say what is missing. Colons alone must not make a link, as IPv6 addresses and ports have
// them too.
TEST(Invite, TellsALinkFromAnAddress) {
    for (const char* link : {"http://192.0.2.7:47474/#v=1", "https://x.test/#v=1", "#v=1", "v=1&k=x"})
        EXPECT_TRUE(looks_like_invite(link)) << link;
    for (const char* address : {"192.0.2.7", "192.0.2.7:47474", "::1", "[::1]:47474", "host.example"})
        EXPECT_FALSE(looks_like_invite(address)) << address;
}

}  // namespace
}  // namespace console::online
