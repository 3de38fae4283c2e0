// Small text helpers of the album host's request and file parsing: header values and faults
// file lines trimmed, names and header names compared with ASCII letters in any case.
#pragma once

#include <cstddef>
#include <string_view>

namespace albumhost {

// Spaces and tabs removed at both ends; with `trailingCr`, a carriage return at the end too
// (lines of a file written with CR LF line ends).
inline std::string_view trimmed(std::string_view s, bool trailingCr = false) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || (trailingCr && s.back() == '\r')))
        s.remove_suffix(1);
    return s;
}

inline char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (asciiLower(s[i]) != asciiLower(prefix[i]))
            return false;
    return true;
}

inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithIgnoreCase(a, b);
}

} // namespace albumhost
