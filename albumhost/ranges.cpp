#include "ranges.h"

#include <charconv>

namespace albumhost {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool readNumber(std::string_view text, std::uint64_t& out) {
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool startsWithBytes(std::string_view s) {
    constexpr std::string_view unit = "bytes=";
    if (s.size() < unit.size())
        return false;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != unit[i])
            return false;
    }
    return true;
}

} // namespace

ByteRange rangeOf(std::string_view header, std::uint64_t size) {
    header = trimmed(header);
    if (!startsWithBytes(header))
        return {};
    const std::string_view spec = trimmed(header.substr(6));
    const std::size_t dash = spec.find('-');
    if (spec.find(',') != std::string_view::npos || dash == std::string_view::npos)
        return {};
    const std::string_view from = trimmed(spec.substr(0, dash));
    const std::string_view to = trimmed(spec.substr(dash + 1));
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (from.empty()) {
        // "-n": the last n bytes.
        std::uint64_t n = 0;
        if (!readNumber(to, n))
            return {};
        if (n == 0 || size == 0)
            return {ByteRange::unsatisfiable};
        n = n < size ? n : size;
        return {ByteRange::part, size - n, n};
    }
    if (!readNumber(from, first) || (!to.empty() && !readNumber(to, last)))
        return {};
    if (!to.empty() && last < first)
        return {};
    if (first >= size)
        return {ByteRange::unsatisfiable};
    if (to.empty() || last >= size)
        last = size - 1;
    return {ByteRange::part, first, last - first + 1};
}

} // namespace albumhost
