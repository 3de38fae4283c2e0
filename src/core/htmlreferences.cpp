#include "core/htmlreferences.h"

#include <optional>

namespace pv {

namespace {

// Leading zeros are allowed, so a number is read up to its ";" and given up once above
// this.
constexpr char32_t maxCodePoint = 0x10FFFF;

std::optional<int> digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

bool isReferenceByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
}

std::string utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The character as GBK: one ASCII byte, or a lead byte 81-FE and a trail byte 40-FE but
// 7F. Anything else (nothing, or GB18030's four-byte forms) is no GBK character.
std::optional<Text> gbkOf(char32_t c) {
    if (c == 0 || c > maxCodePoint || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    if (c < 0x80)
        return Text(1, static_cast<char>(c));
    const Text gbk = utf8ToGbk(utf8Of(c));
    if (gbk.size() != 2)
        return std::nullopt;
    const auto lead = static_cast<unsigned char>(gbk[0]);
    const auto trail = static_cast<unsigned char>(gbk[1]);
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F)
        return std::nullopt;
    return gbk;
}

// The reference at the start of `text` (which begins with "&"): its replacement and the
// bytes it takes, or nothing.
std::optional<std::pair<Text, std::size_t>> referenceAt(std::string_view text) {
    // A reference holds letters, digits and "#" only: the scan ends at the first other byte,
    // so no byte is scanned twice however many "&" a text holds.
    std::size_t end = 1;
    while (end < text.size() && isReferenceByte(text[end]))
        ++end;
    if (end == text.size() || text[end] != ';')
        return std::nullopt;
    const std::string_view body = text.substr(1, end - 1);
    if (body.size() < 2 || body[0] != '#') {
        static constexpr std::pair<std::string_view, char> named[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}};
        for (const auto& [name, c] : named)
            if (body == name)
                return std::pair{Text(1, c), end + 1};
        return std::nullopt;
    }
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty())
        return std::nullopt;
    char32_t value = 0;
    for (const char c : digits) {
        const auto digit = digitValue(c, hex);
        if (!digit)
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(*digit);
        if (value > maxCodePoint)
            return std::nullopt;
    }
    const auto gbk = gbkOf(value);
    if (!gbk)
        return std::nullopt;
    return std::pair{*gbk, end + 1};
}

} // namespace

Text decodeHtmlReferences(std::string_view text) {
    Text out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (isLeadByte(c) && at + 1 < text.size()) {
            out.append(text.substr(at, 2));
            at += 2;
            continue;
        }
        if (c == '&') {
            if (const auto reference = referenceAt(text.substr(at))) {
                out += reference->first;
                at += reference->second;
                continue;
            }
        }
        out += static_cast<char>(c);
        ++at;
    }
    return out;
}

} // namespace pv
