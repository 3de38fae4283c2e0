/*
 * Turns request targets into decoded path segments and stored-name candidates, and turns GBK names
 * and texts into address segments, record values and HTML that cannot end a quoted value early,
 * spell "/div" or form the last-page marker. percentDecode feeds pathSegments, isUtf8 decides
 * whether nameCandidates (and asGbk) convert to GBK, and startsDiv is the shared check behind the
 * "/div" guards in addressSegment, recordValue and cleanHost.
 */
#include "hostpath.h"

#include "gb18030.h"

namespace albumhost {

namespace {

// Value of one hex digit of either case, -1 for anything else; percentDecode reads -1 as "leave
// this % alone".
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the three bytes at `at` spell "div" in any case; false when fewer than three remain,
// so callers may pass an index at or past the end.
bool startsDiv(std::string_view text, std::size_t at) {
    return at + 3 <= text.size() && lower(text[at]) == 'd' && lower(text[at + 1]) == 'i' &&
           lower(text[at + 2]) == 'v';
}

} // namespace

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist and be hex: "%41" gives "A", while "%4" at the very end or "%zz"
        // is copied byte by byte.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t more = 0;
        if (c < 0x80)
            more = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            more = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            more = 3;
        else
            return false;
        // A lead byte whose continuation bytes would run past the end fails, e.g. a lone 0xC3 as
        // the last byte.
        if (i + more >= text.size() && more > 0)
            return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        // Overlong three- and four-byte forms and UTF-16 surrogates are not UTF-8.
        if (more == 2) {
            auto c1 = static_cast<unsigned char>(text[i + 1]);
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))
                return false;
        } else if (more == 3) {
            auto c1 = static_cast<unsigned char>(text[i + 1]);
            if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))
                return false;
        }
        i += more + 1;
    }
    return true;
}

std::optional<std::vector<std::string>> pathSegments(std::string_view target) {
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    std::vector<std::string> segments;
    std::size_t start = 0;
    // The <= takes the piece after the last slash too; e.g. "/a//b?x" cuts to "a" and "b", and an
    // empty path gives an empty list.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start) {
            std::string segment = percentDecode(path.substr(start, end - start));
            // Checked after decoding, so "%2E%2E" and "a%2Fb" are refused just as ".." and a
            // literal slash are.
            if (segment == "." || segment == ".." ||
                segment.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
                return std::nullopt;
            segments.push_back(std::move(segment));
        }
        start = end + 1;
    }
    return segments;
}

std::vector<std::string> nameCandidates(std::string_view segment) {
    std::vector<std::string> names{std::string(segment)};
    bool ascii = true;
    for (char c : segment)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // ASCII stays a single candidate, since its GBK bytes are the same.
    if (!ascii && isUtf8(segment)) {
        std::string gbk = utf8ToGbk(segment);
        if (!gbk.empty() && gbk != names.front())
            names.push_back(std::move(gbk));
    }
    return names;
}

std::string addressSegment(std::string_view name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        // Only the first byte of a name starting with "div" is encoded, e.g. "Div" becomes
        // "%44iv", since the segment stands right after a "/" in the address.
        bool encode = c < 0x20 || c == 0x7F || c == '%' || c == '?' || c == '#' || c == '"' ||
                      (i == 0 && startsDiv(name, 0));
        if (encode) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string recordValue(std::string_view text) {
    // '"', '/' and '>' are never the second byte of a GBK character: bytewise is safe.
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c != '"' && c != '\0')
            clean.push_back(c);
    }
    std::string out;
    out.reserve(clean.size());
    // Behind the opening quote, ">[尾页]" would read as the last-page marker.
    std::size_t i = 0;
    // Only the opening ">" is swapped for a two-byte character; the loop then starts at the "[" so
    // the rest still gets the "/div" check.
    if (clean.compare(0, 8, ">[\xCE\xB2\xD2\xB3]") == 0) {
        out.append("\xA3\xBE");
        i = 1;
    }
    for (; i < clean.size(); ++i) {
        // A "/" is replaced only when "div" follows it in any case, e.g. in "a/DIVb"; every other
        // slash stays.
        if (clean[i] == '/' && startsDiv(clean, i + 1))
            out.append("\xA3\xAF");
        else
            out.push_back(clean[i]);
    }
    return out;
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '[': // so that no name can spell the last-page marker
            out.append("&#91;");
            break;
        // Zero bytes are dropped rather than escaped.
        case '\0':
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string cleanHost(std::string_view host) {
    std::string out;
    for (char c : host) {
        // Every other byte, spaces, slashes and non-ASCII included, is dropped: "ex ample/x"
        // becomes "examplex".
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == ':' || c == '-' || c == '[' || c == ']' || c == '_';
        if (keep)
            out.push_back(c);
    }
    // "http://div..." would hold "/div" and end the forimgs section inside a record.
    if (startsDiv(out, 0))
        return {};
    return out;
}

} // namespace albumhost
