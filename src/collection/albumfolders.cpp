#include "collection/albumfolders.h"

#include "core/htmlreferences.h"

#include <cstdint>
#include <map>
#include <set>

namespace pv {

namespace {

// The longest start of a UTF-8 text of at most maxBytes bytes that ends at a character's
// boundary.
std::string cutUtf8(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// The folder names of the albums, of their names decoded or as listed; an album given one
// in `folders` (not empty) keeps it, and the others' names go round those.
std::vector<std::string> folderNames(const std::vector<Text>& names, bool decoded,
                                     std::vector<std::string> folders = {}) {
    constexpr std::size_t maxBytes = 255;
    folders.resize(names.size());
    std::set<std::string> taken(folders.begin(), folders.end());
    taken.erase(std::string());
    // A name's counters taken so far: names only ever get taken, so the next album of the
    // name goes on from there (thousands of albums of one name stay linear).
    std::map<std::string, std::int64_t> lastCounter;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!folders[i].empty())
            continue;
        const std::string safe =
            safeFolderName(decoded ? decodeHtmlReferences(names[i]) : names[i], maxBytes);
        std::string folder = safe;
        std::int64_t& k = lastCounter[safe];
        while (taken.count(folder) > 0) {
            const std::string counter = "(" + std::to_string(++k) + ")";
            folder = cutUtf8(safe, maxBytes - counter.size()) + counter;
        }
        taken.insert(folder);
        folders[i] = std::move(folder);
    }
    return folders;
}

} // namespace

std::string safeFolderName(const Text& name, std::size_t maxBytes) {
    std::string utf8 = gbkToUtf8(name);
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
    return folderNames(names, true);
}

std::vector<std::string> albumFolderNames(const std::vector<Text>& names,
                                          const std::function<bool(const std::string&)>& exists) {
    const std::vector<std::string> decoded = folderNames(names, true);
    const std::vector<std::string> listed = folderNames(names, false);
    std::vector<std::string> kept(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        if (listed[i] != decoded[i] && exists(listed[i]))
            kept[i] = listed[i];
    return folderNames(names, true, std::move(kept));
}

} // namespace pv
