/*
 * Maps a request path onto a Target, then turns that Target into an Answer. resolve() reads the
 * path segments and finds the member, then the album by its 1-based number or by its name, then a
 * listing page or a picture. It records in Target.known each decoded path the request goes under,
 * so rules can match any of them. answer() either cuts the requested page of albums or pictures
 * into records for the page builders or hands the picture to pictureAnswer.
 */
#include "site.h"

#include "hostpath.h"
#include "pages.h"
#include "textbits.h"

#include <algorithm>

namespace albumhost {

namespace {

// At most nine digits, so n stays within 999,999,999 and cannot overflow an int. An empty text, a
// sign or any other character gives nullopt.
std::optional<int> pageNumber(const std::string& text) {
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string decodedIndex(const std::string& member) {
    return "/" + member + "/album";
}

std::string decodedAlbum(const std::string& member, int number) {
    return decodedIndex(member) + "/" + std::to_string(number);
}

// For 45 items at 20 a page, (45 - 1) / 20 = 2, so the pages are 0 to 2. No items still gives page
// 0, and a perPage below 1 counts as 1.
int lastPageIndex(std::size_t items, int perPage) {
    perPage = std::max(perPage, 1);
    return items == 0 ? 0 : static_cast<int>((items - 1) / static_cast<std::size_t>(perPage));
}

// Half-open [from, to) bounds, both clamped to the vector's size. With 45 items at 20 a page, page
// 2 gives [40, 45) and page 5 gives the empty [45, 45).
template <typename T>
std::pair<std::size_t, std::size_t> pageSlice(const std::vector<T>& items, int pageIndex,
                                              int perPage) {
    perPage = std::max(perPage, 1);
    const std::size_t from = std::min(items.size(), static_cast<std::size_t>(pageIndex) *
                                                        static_cast<std::size_t>(perPage));
    const std::size_t to = std::min(items.size(), from + static_cast<std::size_t>(perPage));
    return {from, to};
}

Answer notFound() {
    return {404, pageContentType, messagePage(404), {}};
}

// The picture's bytes, full size or thumbnail; made once for drawn pictures and thumbnails.
Answer pictureAnswer(const Picture& p, bool thumbnail, const SiteSettings& settings,
                     const Catalogue& catalogue) {
    const bool drawn = p.file.empty();
    std::string type = drawn ? "image/jpeg" : pictureContentType(p.fileName);
    const bool scaled = thumbnail && settings.thumbnail.scales();
    if (scaled)
        type = "image/jpeg";
    if (!drawn) {
        // Checked again here: the file may have been replaced by a link since the scan.
        if (!isInside(catalogue.root(), p.file))
            return notFound();
        // A full-size picture from a file is never cached; the open file itself becomes the
        // answer.
        if (!scaled) {
            auto file = OpenFile::open(p.file);
            if (!file)
                return notFound();
            return {200, type, {}, std::move(file)};
        }
    }
    // The mutex belongs to the picture's cache, so concurrent requests for one picture wait while
    // the first one fills the slot. A slot still empty after building means nothing was produced.
    // It gives 404 and is built again on the next request.
    std::lock_guard lock(p.cache->mutex);
    std::string& slot = scaled ? p.cache->thumbnail : p.cache->picture;
    if (slot.empty()) {
        if (drawn && scaled)
            slot = drawnThumbnail(p.number, p.width, p.height, settings.thumbnail);
        else if (drawn)
            slot = drawnPicture(p.number, p.width, p.height);
        else if (auto file = OpenFile::open(p.file))
            slot = thumbnailOfBytes(file->readAll(), settings.thumbnail);
    }
    if (slot.empty())
        return notFound();
    return {200, type, slot, {}};
}

} // namespace

std::string indexAddress(const std::string& member) {
    return "/" + addressSegment(member) + "/album";
}

std::string albumAddress(const std::string& member, int albumNumber) {
    return indexAddress(member) + "/" + std::to_string(albumNumber);
}

std::vector<std::string> albumPaths(const std::string& member, int albumNumber,
                                    const Album& album) {
    return {decodedAlbum(member, albumNumber), "/" + member + "/" + album.name};
}

std::string declaredCount(const std::string& member, int albumNumber, const Album& album,
                          const FaultRules& rules) {
    // A rule naming either of the album's paths overrides the album's own declared text.
    auto declared = rules.declared(albumPaths(member, albumNumber, album));
    return declared ? *declared : album.declared;
}

// Any path that matches no shape returns a Target of kind none, which answer() turns into 404.
// known always starts with the normalized request path. For "/m/album/3/index/1", album 3 is taken
// and rest becomes 3. The two segments left make it page index 1 of that album.
Target resolve(const Catalogue& catalogue, std::string_view requestTarget) {
    Target t;
    t.known.push_back(normalPath(requestTarget));
    auto segments = pathSegments(requestTarget);
    if (!segments || segments->size() < 2)
        return t;
    const std::vector<std::string>& s = *segments;
    auto member = catalogue.findMember(s[0]);
    if (!member)
        return t;
    t.member = member->name;
    std::size_t rest = 2;
    if (s[1] == "album") {
        if (s.size() == 2 || (s.size() == 4 && s[2] == "index")) {
            auto page = s.size() == 2 ? std::optional<int>(0) : pageNumber(s[3]);
            if (!page)
                return t;
            t.kind = Kind::albumIndex;
            t.albums = std::move(member->albums);
            t.pageIndex = *page;
            t.listingAddress = s.size() == 2;
            t.known.push_back(decodedIndex(t.member) +
                              (t.listingAddress ? "" : "/index/" + std::to_string(*page)));
            return t;
        }
        // The number counts from 1 and must not exceed the member's album count. "/m/album/index"
        // alone also fails here, because "index" is no number.
        auto number = pageNumber(s[2]);
        if (!number || *number < 1 || static_cast<std::size_t>(*number) > member->albums.size())
            return t;
        t.albumNumber = *number;
        rest = 3;
    } else {
        // The first album in list order whose name equals any of the candidate spellings is taken.
        auto names = nameCandidates(s[1]);
        for (std::size_t i = 0; i < member->albums.size() && t.albumNumber == 0; ++i) {
            if (std::find(names.begin(), names.end(), member->albums[i]->name) != names.end())
                t.albumNumber = static_cast<int>(i + 1);
        }
        if (t.albumNumber == 0)
            return t;
    }
    t.album = member->albums[static_cast<std::size_t>(t.albumNumber - 1)];
    // Rules may name the album by its purl or by its name.
    const std::string base = decodedAlbum(t.member, t.albumNumber);
    const std::string named = "/" + t.member + "/" + t.album->name;
    auto know = [&](const std::string& suffix) {
        t.known.push_back(base + suffix);
        t.known.push_back(named + suffix);
    };
    const std::size_t left = s.size() - rest;
    // After the album comes nothing or index/<n> for a listing page. Otherwise the next segment
    // must be abpic or pic, in any letter case.
    if (left == 0 || (left == 2 && s[rest] == "index")) {
        auto page = left == 0 ? std::optional<int>(0) : pageNumber(s[rest + 1]);
        if (!page)
            return t;
        t.kind = Kind::albumPage;
        t.pageIndex = *page;
        t.listingAddress = left == 0;
        know(t.listingAddress ? "" : "/index/" + std::to_string(*page));
        return t;
    }
    const bool thumbnail = equalsIgnoreCase(s[rest], "abpic");
    if (left < 2 || (!thumbnail && !equalsIgnoreCase(s[rest], "pic")))
        return t;
    // Everything after abpic or pic is joined back with slashes, so a key containing slashes can
    // still match.
    std::string key = s[rest + 1];
    for (std::size_t i = rest + 2; i < s.size(); ++i)
        key += "/" + s[i];
    for (const std::string& candidate : nameCandidates(key)) {
        if (const Picture* p = t.album->find(candidate)) {
            t.picture = p;
            t.kind = thumbnail ? Kind::thumbnail : Kind::picture;
            know((thumbnail ? "/abpic/" : "/pic/") + percentDecode(p->key));
            return t;
        }
    }
    return t;
}

Answer answer(const Target& t, const SiteSettings& settings, const std::string& origin,
              const Catalogue& catalogue, const FaultRules& rules) {
    switch (t.kind) {
    case Kind::none:
        return notFound();
    case Kind::albumIndex: {
        Pager pager{indexAddress(t.member), t.pageIndex,
                    lastPageIndex(t.albums.size(), settings.albumsPerPage)};
        std::vector<AlbumRecord> records;
        auto [from, to] = pageSlice(t.albums, t.pageIndex, settings.albumsPerPage);
        for (std::size_t i = from; i < to; ++i) {
            const int number = static_cast<int>(i + 1);
            records.push_back({albumAddress(t.member, number), t.albums[i]->name,
                               declaredCount(t.member, number, *t.albums[i], rules)});
        }
        return {200, pageContentType, albumIndexPage(t.member, records, pager), {}};
    }
    case Kind::albumPage: {
        const std::string base = albumAddress(t.member, t.albumNumber);
        Pager pager{base, t.pageIndex,
                    lastPageIndex(t.album->pictures.size(), settings.picturesPerPage)};
        std::vector<PictureRecord> records;
        auto [from, to] = pageSlice(t.album->pictures, t.pageIndex, settings.picturesPerPage);
        for (std::size_t i = from; i < to; ++i) {
            const Picture& p = t.album->pictures[i];
            // Addresses are absolute, built from origin plus the album's purl. psrc points at
            // /abpic/ thumbnails and the list's links at /pic/ full-size pictures.
            const std::string root = origin + base;
            records.push_back({root + "/abpic/" + p.key, p.size, p.name, root + "/pic/" + p.key});
        }
        return {200, pageContentType, albumPage(t.member, t.album->name, records, pager), {}};
    }
    case Kind::thumbnail:
    case Kind::picture:
        return pictureAnswer(*t.picture, t.kind == Kind::thumbnail, settings, catalogue);
    }
    return notFound();
}

} // namespace albumhost
