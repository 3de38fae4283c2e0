/*
 * Turns a Range header into one byte range of a body of known size. Any header that is malformed
 * or lists several ranges gives the default whole range.
 */
#include "ranges.h"

#include "textbits.h"

#include <charconv>

namespace albumhost {

namespace {

// The whole text must be digits. from_chars rejects a sign, trailing characters leave end short of
// the text's end, and a value beyond 64 bits sets an error code.
bool readNumber(std::string_view text, std::uint64_t& out) {
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

// With size 1000, "bytes=500-" gives first 500 and length 500, and "bytes=-300" gives first 700
// and length 300. "bytes=-2000" gives a part covering all 1000 bytes, while "bytes=1000-" is
// unsatisfiable.
ByteRange rangeOf(std::string_view header, std::uint64_t size) {
    header = trimmed(header);
    if (!startsWithIgnoreCase(header, "bytes="))
        return {};
    const std::string_view bounds = trimmed(header.substr(6));
    const std::size_t dash = bounds.find('-');
    if (bounds.find(',') != std::string_view::npos || dash == std::string_view::npos)
        return {};
    const std::string_view from = trimmed(bounds.substr(0, dash));
    const std::string_view to = trimmed(bounds.substr(dash + 1));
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
