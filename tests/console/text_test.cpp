// User text in messages: what passes as it is and what is escaped.
#include "script/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Escaped, ControlBytesAndBrokenUtf8BecomeEscapes) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {"nul\0here"s, "nul\\0here"},
        {"\x1b[31m", "\\x1b[31m"},
        {"back\\slash", "back\\\\slash"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae"},  // é € and a U+1F3AE
        {"\xc2\xa0", "\xc2\xa0"},                       // U+00A0, the first code point let through
        {"\xc2\x9b" "1m", "\\xc2\\x9b1m"},              // U+009B, a terminal's CSI
        {"\xc0\xaf", "\\xc0\\xaf"},                     // an overlong '/'
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},            // another
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},            // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},   // beyond U+10FFFF
        {"cut \xe2\x82", "cut \\xe2\\x82"},             // a sequence cut off at the end
        {"\xe2\x82x", "\\xe2\\x82x"},                   // ... or by another byte
        {"\xff\xfe", "\\xff\\xfe"},
    };
    for (const Case& c : cases) EXPECT_EQ(console::script::escaped(c.text), c.shown) << c.shown;
}

// Marks that reorder or hide what a terminal shows: the byte order mark and
// every bidirectional control. Each is well-formed UTF-8 and still escaped,
// byte by byte as a stray byte is, wherever it stands; what is around it
// passes as it is.
TEST(Escaped, ByteOrderMarkAndBidiControlsBecomeEscapes) {
    struct Mark {
        const char* utf8;
        const char* shown;
    };
    const Mark marks[] = {
        {"\xef\xbb\xbf", "\\xef\\xbb\\xbf"},  // U+FEFF byte order mark
        {"\xd8\x9c", "\\xd8\\x9c"},           // U+061C Arabic letter mark
        {"\xe2\x80\x8e", "\\xe2\\x80\\x8e"},  // U+200E left-to-right mark
        {"\xe2\x80\x8f", "\\xe2\\x80\\x8f"},  // U+200F right-to-left mark
        {"\xe2\x80\xaa", "\\xe2\\x80\\xaa"},  // U+202A left-to-right embedding
        {"\xe2\x80\xab", "\\xe2\\x80\\xab"},  // U+202B right-to-left embedding
        {"\xe2\x80\xac", "\\xe2\\x80\\xac"},  // U+202C pop directional formatting
        {"\xe2\x80\xad", "\\xe2\\x80\\xad"},  // U+202D left-to-right override
        {"\xe2\x80\xae", "\\xe2\\x80\\xae"},  // U+202E right-to-left override
        {"\xe2\x81\xa6", "\\xe2\\x81\\xa6"},  // U+2066 left-to-right isolate
        {"\xe2\x81\xa7", "\\xe2\\x81\\xa7"},  // U+2067 right-to-left isolate
        {"\xe2\x81\xa8", "\\xe2\\x81\\xa8"},  // U+2068 first strong isolate
        {"\xe2\x81\xa9", "\\xe2\\x81\\xa9"},  // U+2069 pop directional isolate
    };
    struct Around {
        std::string before, after, shown_before, shown_after;
    };
    const Around places[] = {
        {"", "", "", ""},                                                      // alone
        {"", "evil.txt", "", "evil.txt"},                                      // at the start
        {"txt.", "", "txt.", ""},                                              // at the end
        {"a", "b", "a", "b"},                                                  // in the middle
        {"caf\xc3\xa9", "\xe2\x82\xac", "caf\xc3\xa9", "\xe2\x82\xac"},        // valid UTF-8 on both sides
        {"\xe2\x82", "\xff", "\\xe2\\x82", "\\xff"},                           // broken UTF-8 on both sides
        {"\n", "\x1b", "\\n", "\\x1b"},                                        // other controls
    };
    for (const Mark& m : marks) {
        for (const Around& p : places) {
            const std::string text = p.before + m.utf8 + p.after;
            EXPECT_EQ(console::script::escaped(text), p.shown_before + m.shown + p.shown_after) << m.shown;
        }
        // Twice in a row: the second is not taken for part of the first.
        EXPECT_EQ(console::script::escaped(std::string(m.utf8) + m.utf8), std::string(m.shown) + m.shown);
    }
    // Their neighbours are ordinary letters and spaces and pass as they are.
    // (U+200D joiner, U+2010 hyphen, U+202F narrow space, U+2070 superscript
    // zero, U+FEFC and U+FF01, U+061B and U+061F Arabic punctuation.)
    for (const char* neighbour : {"\xe2\x80\x8d", "\xe2\x80\x90", "\xe2\x80\xaf", "\xe2\x81\xb0", "\xef\xbb\xbc",
                                  "\xef\xbc\x81", "\xd8\x9b", "\xd8\x9f"})
        EXPECT_EQ(console::script::escaped(neighbour), neighbour);
}

}  // namespace
