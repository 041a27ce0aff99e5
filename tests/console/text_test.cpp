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

}  // namespace
