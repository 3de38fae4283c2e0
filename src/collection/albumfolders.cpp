/*
 * Turns GBK album names into UTF-8 names that each fit one folder entry, and numbers repeated
 * names so that no two albums share a folder.
 */
#include "collection/albumfolders.h"

#include <cstdint>
#include <set>

namespace pv {

namespace {

// The longest start of a UTF-8 text of at most maxBytes bytes that ends at a character's
// boundary.
std::string cutUtf8(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // Bytes of the form 10xxxxxx continue a character. With maxBytes 2 and "a" followed by a
    // three-byte character, text[2] is a continuation byte, so end drops to 1 and only "a" is
    // kept.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

} // namespace

std::string safeFolderName(const Text& name, std::size_t maxBytes) {
    std::string utf8 = gbkToUtf8(name);
    // Replacing single bytes cannot split a character, because every byte of a multi-byte UTF-8
    // character is 0x80 or above.
    for (char& c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '/' || byte < 0x20 || byte == 0x7F)
            c = '_';
    }
    utf8 = cutUtf8(std::move(utf8), maxBytes);
    if (utf8.empty() || utf8 == "." || utf8 == "..")
        return "_";
    return utf8;
}

std::vector<std::string> albumFolderNames(const std::vector<Text>& names) {
    constexpr std::size_t maxBytes = 255;
    std::vector<std::string> folders;
    std::set<std::string> taken;
    for (const Text& name : names) {
        const std::string safe = safeFolderName(name, maxBytes);
        std::string folder = safe;
        // For the names "A", "A", "A" this gives "A", "A(1)" and "A(2)", because the third tries
        // (1), finds it taken and moves on.
        for (std::int64_t k = 1; taken.count(folder) > 0; ++k) {
            const std::string counter = "(" + std::to_string(k) + ")";
            folder = cutUtf8(safe, maxBytes - counter.size()) + counter;
        }
        taken.insert(folder);
        folders.push_back(std::move(folder));
    }
    return folders;
}

} // namespace pv
