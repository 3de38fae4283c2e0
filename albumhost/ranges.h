// The Range header of a request, as the host honours it: one range or none. A request for
// several ranges gets the whole body, so no request can make an answer larger than its file.
#pragma once

#include <cstdint>
#include <string_view>

namespace albumhost {

struct ByteRange {
    enum Kind { whole, part, unsatisfiable };
    Kind kind = whole;
    std::uint64_t first = 0;
    std::uint64_t length = 0; // kind part: bytes from first
};

// header: the Range header's value (empty: none); size: the body's. A header that cannot
// be read, or names several ranges, gives the whole body.
ByteRange rangeOf(std::string_view header, std::uint64_t size);

} // namespace albumhost
