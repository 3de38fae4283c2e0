/*
 * Reads text from the user as either a member's name or an address, split into scheme, lower-case
 * host[:port], member and album path. It also checks the album host given on the command line.
 * leadingScheme, readHostAndPort and segmentsOf are shared by readAlbumLocation and readAlbumHost.
 * decodeAddressText undoes percent-escapes segment by segment and turns a browser's UTF-8 into
 * GBK. comparablePath applies the same decoding, so stored album addresses and a pasted address
 * compare equal.
 */
#include "catalogue/albumlocation.h"

#include <algorithm>
#include <vector>

namespace pv {

namespace {

// Gives a hex digit's value in either case and -1 for any other character, so that "%4G" is told
// apart from a real escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = asciiLower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool hasNonAscii(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Only names libcurl reads as a plain host: letters, digits, "-", "." and "_".
bool isPlainHostName(std::string_view host) {
    // Runs on text that is already lower case, so upper-case letters in the user's input pass as
    // well.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    });
}

// "host[:port]" in lower case: a plain host name and, when a ":" follows, a port of 1 to
// 65535 in decimal digits. Nothing, with the problem, otherwise.
std::optional<Text> readHostAndPort(const Text& given, Text& problem) {
    // Lowering first makes "Demo.Host:8642" come back as "demo.host:8642".
    const Text text = lowerCase(given);
    const std::size_t colon = text.find(':');
    const std::string_view name = std::string_view(text).substr(0, colon);
    if (name.empty()) {
        problem = "no host name";
        return std::nullopt;
    }
    // Tested before the character check so that a space gets its own, plainer message.
    if (name.find_first_of(" \t") != std::string_view::npos) {
        problem = "a space in the host name";
        return std::nullopt;
    }
    if (!isPlainHostName(name)) {
        problem = "the host name may hold only letters, digits, \"-\", \".\" and \"_\"";
        return std::nullopt;
    }
    if (colon == Text::npos)
        return text;
    const std::string_view port = std::string_view(text).substr(colon + 1);
    // Allowing at most five digits keeps integerValue far from overflow. A non-digit or overlong
    // port reads as 0, so "0", "99999" and "123456" all fail at the range check below.
    const bool digits =
        !port.empty() && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    const std::int32_t n = digits ? integerValue(port) : 0;
    if (n < 1 || n > 65535) {
        problem = "the port must be a number from 1 to 65535";
        return std::nullopt;
    }
    return text;
}

// The scheme at the start of `text` ("http" or "https", ASCII letters in any case) and the
// position after its "://"; nothing when the text does not begin with either.
std::optional<std::pair<Text, std::size_t>> leadingScheme(std::string_view text) {
    if (startsWithIgnoreCase(text, "https://"))
        return std::pair<Text, std::size_t>{"https", 8};
    if (startsWithIgnoreCase(text, "http://"))
        return std::pair<Text, std::size_t>{"http", 7};
    return std::nullopt;
}

// The path's segments without empty ones (a doubled or final "/" adds none).
std::vector<Text> segmentsOf(std::string_view path) {
    std::vector<Text> segments;
    std::size_t start = 0;
    // The "<=" lets the segment after the last "/" be read. For example, "/demo//album/" gives
    // "demo" and "album", and an empty path gives none.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            segments.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

bool isIndexNumber(const Text& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Lead bytes 0xC0, 0xC1 and 0xF5 and above can only begin overlong or out-of-range forms,
        // so they fail at once.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            point = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            point = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        // Fewer continuation bytes are left than the lead byte promises: the sequence is
        // truncated.
        if (bytes.size() - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (t & 0x3F);
        }
        // Rejects overlong forms: E0 80 80 carries the value 0, which is below 0x800, the smallest
        // value a three-byte form may hold.
        const std::uint32_t smallest = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

Text decodeAddressText(const Text& text) {
    // Without a "%" the text is returned unchanged, including any raw GBK bytes.
    if (text.find('%') == Text::npos)
        return text;
    Text decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The i + 2 < size test makes sure two characters follow the "%". A "%4" at the end, or
        // "%zz", is copied through byte by byte.
        const int high = i + 2 < text.size() && text[i] == '%' ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low < 0) {
            decoded.push_back(text[i]);
            continue;
        }
        const char byte = static_cast<char>(high * 16 + low);
        // An escaped "/" stays "%2F" so that it does not split the segment when the path is
        // rebuilt; the same holds for "?", "#" and "%".
        if (byte == '/' || byte == '?' || byte == '#' || byte == '%')
            decoded.append(text, i, 3);
        else
            decoded.push_back(byte);
        i += 2;
    }
    // Only text that was pure ASCII before decoding is taken as UTF-8. Text that already held raw
    // high bytes is kept as decoded, as GBK.
    if (!hasNonAscii(text) && hasNonAscii(decoded) && isValidUtf8(decoded))
        return utf8ToGbk(decoded);
    return decoded;
}

AlbumLocation readAlbumLocation(const Text& given) {
    const Text text = trimSpaces(given);
    AlbumLocation location;
    // Without a scheme the kind stays at its default, memberName, and the whole trimmed text is
    // the member.
    const auto scheme = leadingScheme(text);
    if (!scheme) {
        location.member = text;
        return location;
    }
    const std::string_view rest = std::string_view(text).substr(scheme->second);
    // The query and the fragment say nothing about where the albums are.
    const std::string_view address = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t slash = address.find('/');
    location.hostText = Text(address.substr(0, slash));
    Text problem;
    // The problem text is dropped here; the caller learns of it only through badHost, with
    // hostText keeping what was given.
    const auto host = readHostAndPort(location.hostText, problem);
    if (!host) {
        location.kind = LocationKind::badHost;
        return location;
    }
    location.site = {scheme->first, *host};

    const std::vector<Text> segments =
        segmentsOf(slash == std::string_view::npos ? std::string_view{} : address.substr(slash));
    if (segments.empty()) {
        location.kind = LocationKind::noMember;
        return location;
    }
    location.kind = LocationKind::address;
    location.member = decodeAddressText(segments.front());

    // An album's own address is its purl after the host; one of its pages adds
    // "/index/N". The member's page and the album index name no album.
    std::size_t albumSegments = segments.size();
    if (albumSegments >= 2 && segments[albumSegments - 2] == "index" &&
        isIndexNumber(segments[albumSegments - 1]))
        albumSegments -= 2;
    // "demo" alone is the member's page and "demo/album" is the album index; neither names an
    // album, so albumPath stays empty.
    const bool indexOnly = albumSegments == 1 || (albumSegments == 2 && segments[1] == "album");
    if (albumSegments > 0 && !indexOnly) {
        for (std::size_t i = 0; i < albumSegments; ++i)
            location.albumPath += "/" + decodeAddressText(segments[i]);
    }
    return location;
}

Text comparablePath(std::string_view path) {
    Text compared;
    for (const Text& segment : segmentsOf(path.substr(0, path.find_first_of("?#"))))
        compared += "/" + decodeAddressText(segment);
    return compared;
}

std::optional<AlbumHostAddress> readAlbumHost(const Text& text, Text& problem) {
    std::string_view rest = text;
    Text scheme = "http";
    if (const auto given = leadingScheme(text)) {
        scheme = given->first;
        rest.remove_prefix(given->second);
    } else if (rest.find("://") != std::string_view::npos) {
        problem = "only http:// and https:// addresses can be album hosts";
        return std::nullopt;
    }
    // Only one final "/" is dropped, so "h//" still holds a "/" and is refused as a path.
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    if (rest.find('/') != std::string_view::npos) {
        problem = "an album host is host[:port], without a path";
        return std::nullopt;
    }
    const auto host = readHostAndPort(Text(rest), problem);
    if (!host)
        return std::nullopt;
    return AlbumHostAddress{scheme, *host};
}

} // namespace pv
