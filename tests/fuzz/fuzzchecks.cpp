/*
 * Property checks for the fuzz targets. Each takes raw bytes, runs them through the code under
 * test and calls require, which aborts, when a property does not hold. The targets cover address
 * parts, page counts, listing records, free file names, album locations and folder names.
 * checkRecords relies on the application state and compiled patterns made once through
 * ensureState, and checkFreeName on a scratch folder made on its first call. isSoundHost and
 * linesOf give reference shapes the checks compare against.
 */
#include "fuzz/fuzzchecks.h"

#include "catalogue/albumlisting.h"
#include "catalogue/albumlocation.h"
#include "catalogue/listingfetch.h"
#include "catalogue/photolisting.h"
#include "collection/albumfolders.h"
#include "core/appstate.h"
#include "core/htmlreferences.h"
#include "core/patterns.h"
#include "download/freename.h"
#include "web/urlparts.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace pv::fuzz {

// Abort rather than throw, so that no caller can catch the failure and the fuzzer records the
// input as a crash.
void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken property: %s\n", what);
        std::abort();
    }
}

namespace {

// The size is passed along, so NUL bytes inside the input stay part of the text.
Text textOf(const std::uint8_t* data, std::size_t size) {
    return Text(reinterpret_cast<const char*>(data), size);
}

void ensureState() {
    // A function-local static is initialised only once, on the first call, so the state and
    // patterns are made once per process however many inputs follow.
    static const bool ready = [] {
        createApplicationState();
        compilePatternsAndCreateLock();
        return true;
    }();
    (void)ready;
}

// A host as readHostAndPort gives it: a plain lower-case name, a port of 1 to 65535 after a ":".
bool isSoundHost(const Text& host) {
    // Without a colon, find gives npos and substr(0, npos) takes the whole host as the name.
    const std::size_t colon = host.find(':');
    const Text name = host.substr(0, colon);
    // A host such as ":80" has an empty name and is refused.
    if (name.empty() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-._") != Text::npos)
        return false;
    if (colon == Text::npos)
        return true;
    const Text port = host.substr(colon + 1);
    // The length test runs before integerValue, so at most five digits are converted. For example,
    // "99999" passes the length test and then fails the 65535 bound, and "0" fails the lower
    // bound.
    return !port.empty() && port.size() <= 5 &&
           port.find_first_not_of("0123456789") == Text::npos && integerValue(port) >= 1 &&
           integerValue(port) <= 65535;
}

// Splits on every newline and keeps empty pieces. For example, "a\nb\n" gives "a", "b" and "", and
// empty text gives one empty line.
std::vector<Text> linesOf(const Text& text) {
    std::vector<Text> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == Text::npos)
            return lines;
        start = end + 1;
    }
}

} // namespace

void checkUrlParts(const std::uint8_t* data, std::size_t size) {
    const Text address = textOf(data, size);
    const Text host = urlHost(address);
    // The second argument 1 asks for the host with its port, and the checks below require the
    // plain host to be a prefix of it.
    const Text hostPort = urlHost(address, 1);
    const Text path = urlPath(address);
    (void)urlPort(address);
    // Even for empty or hostless input, the path must still begin with a slash.
    require(!path.empty() && path[0] == '/', "a path starts with /");
    require(host.size() <= hostPort.size(), "the port suffix only adds");
    require(hostPort.compare(0, host.size(), host) == 0, "the host begins the host with port");
    // A "/" can hide in the host as the second byte of a double-byte character: the scan
    // never splits one, so no property about it holds beyond the above.
}

void checkPageCount(const std::uint8_t* data, std::size_t size) {
    // The page text is cut out of the input first, then counted. The count must stay within 0 to
    // maxListingPages whatever the bytes.
    const std::int32_t pages = pageCountOf(pageText(textOf(data, size)));
    require(pages >= 0 && pages <= maxListingPages, "page count within its bounds");
}

void checkRecords(const std::uint8_t* data, std::size_t size) {
    // The patterns and appState exist only after ensureState, so it must come first.
    ensureState();
    ApplicationState& s = appState();
    // The search functions below read the listing from the shared state, not from a parameter.
    s.listingText = textOf(data, size);
    for (const Pattern* p :
         {&s.albumUrlPattern, &s.namePattern, &s.albumCountPattern, &s.pictureSourcePattern,
          &s.pictureSizePattern, &s.pageSectionPattern}) {
        const MatchList found = searchAll(*p, s.listingText);
        // The faster searchAll is compared, match by match on offset and length, with
        // detail::searchEveryPosition, which tries each position.
        const MatchList everywhere = detail::searchEveryPosition(*p, s.listingText);
        require(found.size() == everywhere.size(), "the short cut finds as many matches");
        for (std::size_t i = 0; i < found.size(); ++i)
            require(found[i].offset == everywhere[i].offset &&
                        found[i].length == everywhere[i].length,
                    "the short cut finds the same matches");
        // `end` is where the previous match stopped, so each match must start at or after it and
        // end inside the text.
        std::size_t end = 0;
        for (const Match& m : found) {
            require(m.offset >= end, "matches in order, never overlapping");
            require(m.offset + m.length <= s.listingText.size(), "a match lies in the text");
            end = m.offset + m.length;
            (void)matchText(m, s.listingText);
        }
    }
    // Album records from whatever the fields give, pictures as the record crew makes them.
    const AlbumFields fields = searchAlbumFields();
    // The state outlives each input, so the album lists are emptied before this input's records
    // are added.
    s.albumUrls.clear();
    s.albumNames.clear();
    s.albumCounts.clear();
    for (std::size_t i = 0; i < fields.albums(); ++i)
        addAlbumRecord(fields, i);
    // albumItemText takes the 1-based album number, so i runs from 1 and the count is read at i -
    // 1. The results are discarded, because only a crash or broken property counts.
    for (std::size_t i = 1; i <= s.albumNames.size(); ++i)
        (void)integerValue(s.albumCounts[i - 1]), (void)albumItemText(static_cast<int>(i));
    // This fills s.pictureSourceMatches, which the loop below reads.
    searchPictureFields();
    for (const Match& m : s.pictureSourceMatches) {
        const Text full = fullSizeAddress(matchText(m, s.listingText));
        require(full.size() <= m.length, "the full-size address is never longer");
    }
}

void checkFreeName(const std::uint8_t* data, std::size_t size) {
    // The scratch folder is made once per process by mkdtemp, and its path keeps a trailing "/" so
    // the parent-path test at the end compares like with like.
    static const std::string folder = [] {
        char tmpl[] = "/tmp/picvora-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        require(made != nullptr, "a scratch folder");
        return std::string(made) + "/";
    }();
    const Text address = textOf(data, size);
    const Text name = fileNameOf(address);
    // The name is what follows the last "/" that starts a character; a "/" that is the
    // second byte of a double-byte character may remain, and must never lead out of the
    // folder below.
    for (std::int64_t k : {1, 2, 10, 123456789}) {
        const Text candidate = candidateName(name, k);
        require(candidate != name, "a candidate differs from the name");
        require(candidate.size() > name.size(), "a candidate only adds");
    }
    // An empty result means nothing was reserved. Otherwise the reserved file is removed, so a
    // later input with the same name finds the folder as before.
    const std::string reserved = reserveFreeName(folder, name);
    if (!reserved.empty()) {
        const std::filesystem::path p(reserved);
        // For example, "/tmp/picvora-fuzz-ab12cd/x.jpg" has parent "/tmp/picvora-fuzz-ab12cd",
        // which plus "/" equals the folder.
        require(p.parent_path().string() + "/" == folder, "nothing outside the folder");
        std::filesystem::remove(p);
    }
}

void checkAlbumLocation(const std::uint8_t* data, std::size_t size) {
    const Text text = textOf(data, size);
    const AlbumLocation location = readAlbumLocation(text);
    Text problem;
    // The host part of the pasted text is also read the way the command line reads a host, so the
    // two readers can be compared case by case.
    const auto hostOfText = readAlbumHost(location.hostText, problem);
    switch (location.kind) {
    case LocationKind::memberName:
        require(location.member == trimSpaces(text), "a name is the trimmed text");
        break;
    case LocationKind::badHost:
        // The command line names the problem readAlbumHost finds in the same host.
        require(!hostOfText && !problem.empty(), "a bad host has its problem");
        break;
    case LocationKind::address:
        require(!location.member.empty(), "an address names its member");
        // The member goes into addresses and folder names as one segment.
        require(location.member.find_first_of("/?#") == Text::npos, "a member holds no / ? or #");
        require(location.albumPath.empty() || location.albumPath.rfind("/", 0) == 0,
                "an album's path starts with /");
        // An address also has a site, so it goes on to the same scheme and host checks as a
        // location without a member.
        [[fallthrough]];
    case LocationKind::noMember:
        require(location.site.scheme == "http" || location.site.scheme == "https",
                "an address's scheme is http or https");
        require(isSoundHost(location.site.host), "an address's host is sound");
        // Read alone, the host part comes back with the scheme "http" and exactly the site's host.
        require(hostOfText && *hostOfText == AlbumHostAddress{"http", location.site.host},
                "the command line reads the same host");
        break;
    }

    problem.clear();
    if (const auto host = readAlbumHost(text, problem)) {
        require(host->scheme == "http" || host->scheme == "https", "a host's scheme");
        require(isSoundHost(host->host), "a host given is sound");
        // What the command line takes, a pasted address on it takes too.
        const AlbumLocation on = readAlbumLocation(host->scheme + "://" + host->host + "/m");
        require(on.kind == LocationKind::address && on.site == *host,
                "an address on a host read as that host");
    } else {
        require(!problem.empty(), "a host refused has its problem");
    }

    const Text decoded = decodeAddressText(text);
    require(decoded.size() <= text.size(), "decoding never lengthens");
    const Text compared = comparablePath(text);
    require(compared.empty() || compared[0] == '/', "a compared path starts with /");
    require(compared.find("//") == Text::npos && (compared.empty() || compared.back() != '/'),
            "a compared path has no empty segment");
    if (isValidUtf8(text))
        require(gbkToUtf8(utf8ToGbk(text)) == text, "valid UTF-8 goes through GBK unchanged");
}

void checkFolderNames(const std::uint8_t* data, std::size_t size) {
    // A trailing newline leaves an empty last name, which must still get a folder of its own.
    const std::vector<Text> names = linesOf(textOf(data, size));
    for (const Text& name : names) {
        const Text decoded = decodeHtmlReferences(name);
        require(decoded.size() <= name.size(), "decoding never lengthens");
        if (name.find('&') == Text::npos)
            require(decoded == name, "a name without & stays");
    }
    // Whether a folder of the name as listed is there: some are, by a rule of the bytes.
    const auto exists = [](const std::string& folder) {
        // A folder counts as existing when its last byte is odd, so about half the chosen names
        // are taken and the naming must move on to another.
        return !folder.empty() && (static_cast<unsigned char>(folder.back()) & 1) != 0;
    };
    for (const std::vector<std::string>& folders :
         {albumFolderNames(names), albumFolderNames(names, exists)}) {
        require(folders.size() == names.size(), "a folder for every name");
        std::set<std::string> seen;
        for (const std::string& folder : folders) {
            require(!folder.empty() && folder.size() <= 255, "a folder name of 1 to 255 bytes");
            require(folder != "." && folder != "..", "never . or ..");
            for (const char c : folder) {
                const auto b = static_cast<unsigned char>(c);
                require(b != '/' && b >= 0x20 && b != 0x7F, "no / and no control byte");
            }
            require(isValidUtf8(folder), "a folder name is UTF-8");
            // insert reports false for a name already seen, so two albums sharing a folder break
            // the property.
            require(seen.insert(folder).second, "every album a folder of its own");
        }
    }
}

} // namespace pv::fuzz
