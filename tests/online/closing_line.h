// Numbers read from a side's closing line ("tarv: online session: ..."),
// for the online tests.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>

namespace online_test {

// The closing line itself, with its newline, or "" when there is none.
inline std::string closing_line(const std::string& err) {
    const size_t at = err.rfind("tarv: online session:");
    if (at == std::string::npos) return "";
    const size_t end = err.find('\n', at);
    return err.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

// The whole number just before `words` in text ("12 rollbacks (": 12), or -1.
inline long number_before(const std::string& text, const std::string& words) {
    const size_t at = text.find(words);
    if (at == std::string::npos) return -1;
    size_t start = at;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
    return start == at ? -1 : std::atol(text.c_str() + start);
}

// The whole number just after `words` in text ("the longest 12": 12), or -1.
inline long number_after(const std::string& text, const std::string& words) {
    const size_t at = text.find(words);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + words.size());
}

}  // namespace online_test
