/*
 * Keeps each member's list of albums, built from a folder tree, the demo set or albums added one
 * by one, with all names held as GBK. An album is indexed by picture key before it is stored as a
 * shared const object, so readers holding one keep it while the lists change. mutex_ guards the
 * member map and root. Folder reading sorts entries naturally and skips hidden names and anything
 * whose real path leaves the root. findMember resolves a path segment by trying several spellings.
 */
#include "catalogue.h"

#include "hostpath.h"

#include "gb18030.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

namespace albumhost {

namespace fs = std::filesystem;

namespace {

// A name on disk that is not UTF-8 is taken to be GBK already.
std::string toGbk(const std::string& name) {
    return asGbk(name);
}

// Digit runs compare by value, so "img2" comes before "img10".
bool naturalLess(const std::string& a, const std::string& b) {
    // Works byte by byte. When both sides reach digits, the whole runs are compared as numbers,
    // after dropping leading zeros, by length and then by digits. For example, "img2" vs "img10"
    // gives runs "2" and "10", and the shorter is less. Equal runs such as "007" and "7" continue;
    // a full tie falls back to a plain string compare, so the order stays strict.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[j]);
        if (std::isdigit(ca) && std::isdigit(cb)) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            std::string_view da(a.data() + i, ei - i);
            std::string_view db(b.data() + j, ej - j);
            // At least one digit is kept so "0" and "000" both compare as "0".
            while (da.size() > 1 && da.front() == '0')
                da.remove_prefix(1);
            while (db.size() > 1 && db.front() == '0')
                db.remove_prefix(1);
            if (da.size() != db.size())
                return da.size() < db.size();
            if (da != db)
                return da < db;
            i = ei;
            j = ej;
            continue;
        }
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // If one name is a prefix of the other here, the shorter remainder is less: "a" comes before
    // "ab".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    return a < b;
}

// Names beginning with '.' are skipped. An iteration error ends the walk quietly, keeping what was
// read.
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() != '.')
            entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) {
        return naturalLess(x.path().filename().string(), y.path().filename().string());
    });
    return entries;
}

// is_directory follows symlinks, and isInside checks the resolved path, so a linked folder counts
// only if its target lies under the root.
bool isFolderInside(const fs::path& root, const fs::directory_entry& entry) {
    std::error_code error;
    return entry.is_directory(error) && !error && isInside(root, entry.path());
}

std::string stem(const std::string& fileName) {
    std::size_t dot = fileName.rfind('.');
    return (dot == std::string::npos || dot == 0) ? fileName : fileName.substr(0, dot);
}

// Names are given as UTF-8 literals and converted; the size text reads "WxH", e.g. "640x480".
Picture drawn(int number, std::string fileName, std::string name, int width = 400,
              int height = 300) {
    Picture p;
    p.fileName = utf8ToGbk(fileName);
    p.name = utf8ToGbk(name);
    p.number = number;
    p.width = width;
    p.height = height;
    p.size = std::to_string(width) + "x" + std::to_string(height);
    return p;
}

Album demoAlbum(const char* name, std::vector<Picture> pictures) {
    Album album;
    album.name = utf8ToGbk(name);
    album.declared = std::to_string(pictures.size());
    album.pictures = std::move(pictures);
    return album;
}

std::vector<Picture> numbered(int count, const char* caption, int width, int height) {
    std::vector<Picture> pictures;
    for (int n = 1; n <= count; ++n) {
        char file[16];
        std::snprintf(file, sizeof file, "%04d.jpg", n);
        pictures.push_back(drawn(n, file, std::string(caption) + std::to_string(n), width, height));
    }
    return pictures;
}

} // namespace

// canonical resolves symlinks and "..", and a path that does not exist fails and is not inside.
// The test compares path components, not characters: with root /srv/a, the path /srv/ab/x fails at
// "a" vs "ab". The root must itself be canonical, as loadRoot ensures.
bool isInside(const fs::path& root, const fs::path& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (error)
        return false;
    auto [r, p] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    return r == root.end();
}

// The key is the file name as an address segment. A key already taken gets the picture's 1-based
// position in front, so three pictures sharing a segment S get S, "2/S" and "5/S" if they sit at
// positions 1, 2 and 5. The map is keyed by the percent-decoded key, so lookups must use decoded
// text. It must run before the album is shared, as it is then const.
void Album::index() {
    byKey.clear();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        Picture& p = pictures[i];
        p.key = addressSegment(p.fileName);
        if (byKey.count(p.key))
            p.key = std::to_string(i + 1) + "/" + p.key;
        byKey.emplace(percentDecode(p.key), i);
    }
}

// The pointer stays valid as long as this album object lives.
const Picture* Album::find(const std::string& key) const {
    auto it = byKey.find(key);
    return it == byKey.end() ? nullptr : &pictures[it->second];
}

// operator[] creates an empty list for a new member and leaves an existing one untouched.
void Catalogue::addMember(const std::string& nameGbk) {
    std::lock_guard lock(mutex_);
    members_[nameGbk];
}

// Indexing is done before taking the lock. The returned number is the new list size, i.e. the
// album's 1-based position.
int Catalogue::addAlbum(const std::string& memberGbk, Album album) {
    album.index();
    std::lock_guard lock(mutex_);
    AlbumList& albums = members_[memberGbk];
    albums.push_back(std::make_shared<const Album>(std::move(album)));
    return static_cast<int>(albums.size());
}

// The tree is read into a local map and merged under the lock only at the end, so a half-read tree
// is never visible. A member folder with no albums still becomes a member. Loaded members replace
// same-named ones, and the rest stay. Only picture-named regular files resolving under the root
// are taken, and the declared count is the number found.
bool Catalogue::loadRoot(const fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(root, ec)) {
        error = "not a folder: " + folder.string();
        return false;
    }
    std::map<std::string, AlbumList> members;
    for (const auto& memberEntry : sortedEntries(root)) {
        if (!isFolderInside(root, memberEntry))
            continue;
        AlbumList& albums = members[toGbk(memberEntry.path().filename().string())];
        for (const auto& albumEntry : sortedEntries(memberEntry.path())) {
            if (!isFolderInside(root, albumEntry))
                continue;
            Album album;
            album.name = toGbk(albumEntry.path().filename().string());
            for (const auto& fileEntry : sortedEntries(albumEntry.path())) {
                const std::string fileName = fileEntry.path().filename().string();
                std::error_code fileError;
                if (!isPictureName(fileName) || !fileEntry.is_regular_file(fileError) ||
                    fileError || !isInside(root, fileEntry.path()))
                    continue;
                Picture p;
                p.fileName = toGbk(fileName);
                p.name = toGbk(stem(fileName));
                p.size = sizeText(fileEntry.path());
                p.file = fileEntry.path();
                album.pictures.push_back(std::move(p));
            }
            album.declared = std::to_string(album.pictures.size());
            album.index();
            albums.push_back(std::make_shared<const Album>(std::move(album)));
        }
    }
    std::lock_guard lock(mutex_);
    root_ = root;
    for (auto& [name, albums] : members)
        members_[name] = std::move(albums);
    return true;
}

// One album repeats file names and has names with no extension, two dots and spaces, so index keys
// and address encoding get exercised. The others cover paging at several sizes, an empty album and
// portrait and wide pictures.
void Catalogue::addDemoMember() {
    std::vector<Picture> sameNames = {
        drawn(1, "photo.jpg", "照片"),           drawn(2, "photo.jpg", "照片"),
        drawn(3, "readme", "没有扩展名"),        drawn(4, "a.b.jpg", "两个点"),
        drawn(5, "photo.jpg", "照片"),           drawn(6, "猫 和 狗.jpg", "猫&amp;狗"),
        drawn(7, "cover.jpg", "封面", 640, 480),
    };
    std::vector<Picture> portraits = numbered(5, "竖版 ", 300, 400);
    portraits.push_back(drawn(6, "wide.jpg", "全景", 900, 300));
    const std::string member = demoMember;
    addAlbum(member, demoAlbum("旅行风景", numbered(60, "风景 ", 400, 300)));
    addAlbum(member, demoAlbum("小相册", numbered(3, "小图 ", 400, 300)));
    addAlbum(member, demoAlbum("同名文件", std::move(sameNames)));
    addAlbum(member, demoAlbum("大相册", numbered(600, "第", 320, 240)));
    addAlbum(member, demoAlbum("空相册", {}));
    addAlbum(member, demoAlbum("竖版与全景", std::move(portraits)));
}

// The first candidate spelling that names a member wins.
std::optional<MemberView> Catalogue::findMember(const std::string& segment) const {
    std::lock_guard lock(mutex_);
    for (const std::string& name : nameCandidates(segment)) {
        auto it = members_.find(name);
        if (it != members_.end())
            return MemberView{it->first, it->second};
    }
    return std::nullopt;
}

std::vector<std::string> Catalogue::memberNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, albums] : members_)
        names.push_back(name);
    return names;
}

fs::path Catalogue::root() const {
    std::lock_guard lock(mutex_);
    return root_;
}

} // namespace albumhost
