#include "download/downloadarchive.h"

#include "web/urlparts.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pv {

namespace {

using Clock = std::chrono::steady_clock;

// The schema of version 1. Sites and folders get small integer ids, so that a picture's
// row holds two small numbers, its address path and what was saved; the pictures' key is
// the table itself (no rowid, no second index).
constexpr const char* schemaV1 = R"(
CREATE TABLE sites(
    id INTEGER PRIMARY KEY,
    scheme TEXT NOT NULL,
    host TEXT NOT NULL,
    port INTEGER NOT NULL,
    UNIQUE(scheme, host, port));
CREATE TABLE folders(
    id INTEGER PRIMARY KEY,
    path BLOB NOT NULL UNIQUE);
CREATE TABLE pictures(
    folder INTEGER NOT NULL,
    site INTEGER NOT NULL,
    address BLOB NOT NULL,
    name BLOB NOT NULL,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    sha256 BLOB NOT NULL,
    recorded INTEGER NOT NULL,
    PRIMARY KEY(folder, site, address)) WITHOUT ROWID;
PRAGMA user_version = 1;
)";

Text reasonText(const char* utf8) {
    return utf8ToGbk(utf8);
}

// The reason for a failed SQLite call, from its result code and the system's error.
Text reasonOf(int code, int systemErrno, std::chrono::milliseconds busyTimeout) {
    const int primary = code & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        const auto ms = busyTimeout.count();
        const Text wait = ms % 1000 == 0 ? decimal(ms / 1000) + reasonText(" 秒")
                                         : decimal(ms) + reasonText(" 毫秒");
        return reasonText("被另一个程序锁住超过 ") + wait;
    }
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        return reasonText("文件已损坏");
    if (primary == SQLITE_FULL || systemErrno == ENOSPC || systemErrno == EDQUOT ||
        systemErrno == EFBIG)
        return reasonText("磁盘已满");
    if (primary == SQLITE_READONLY || systemErrno == EROFS)
        return reasonText("磁盘或文件是只读的");
    if (systemErrno == EACCES || systemErrno == EPERM || primary == SQLITE_PERM ||
        primary == SQLITE_AUTH)
        return reasonText("没有读写它的权限");
    if (primary == SQLITE_CANTOPEN || systemErrno == EISDIR || systemErrno == ENOTDIR)
        return reasonText("无法打开文件");
    if (primary == SQLITE_IOERR)
        return reasonText("读写出错");
    return reasonText("出错（") + sqlite3_errstr(code) + reasonText("）");
}

Text reasonOf(sqlite3* db, int code, std::chrono::milliseconds busyTimeout) {
    return reasonOf(code, db ? sqlite3_system_errno(db) : 0, busyTimeout);
}

bool isCorrupt(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string siteKeyOf(const ArchiveSite& site) {
    return site.scheme + "://" + site.host + ":" + std::to_string(site.port);
}

std::string queueKeyOf(const ArchiveKey& key) {
    std::string k = siteKeyOf(key.site);
    k += '\0';
    k += key.folderUtf8;
    k += '\0';
    k += key.addressPath;
    return k;
}

std::int64_t nowSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// "YYYYMMDD-HHMMSS" of the local time now.
std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

bool exists(const std::string& path) {
    struct stat entry;
    return ::lstat(path.c_str(), &entry) == 0;
}

// Moves the corrupt file and its write-ahead log aside, under a name no file has; the
// shared-memory index is rebuilt from the log, so it goes. The new name, or empty.
std::string moveAside(const std::string& path) {
    const std::string base = path + ".corrupt-" + timeStamp();
    std::string aside = base;
    for (int k = 1; exists(aside) || exists(aside + "-wal"); ++k)
        aside = base + "-" + std::to_string(k);
    if (::rename(path.c_str(), aside.c_str()) != 0)
        return {};
    // Without this, the new file would replay the old one's log.
    if (exists(path + "-wal"))
        ::rename((path + "-wal").c_str(), (aside + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    return aside;
}

// The result of one statement run to its end; SQLITE_OK when it ended well.
int execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Runs a statement that gives one integer (0 when it gives no row); its result code.
int queryInt(sqlite3* db, const char* sql, std::int64_t& value) {
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_step(statement);
        if (code == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
            code = SQLITE_OK;
        } else if (code == SQLITE_DONE) {
            value = 0;
            code = SQLITE_OK;
        }
    }
    sqlite3_finalize(statement);
    return code;
}

struct Attempt {
    sqlite3* db = nullptr;
    int code = SQLITE_OK; // SQLITE_OK: db is ready
    int systemErrno = 0;
    Text reason; // set for faults that are no SQLite result (a newer schema, another file)
};

// Opens and, when new, lays out the file; closes it again on any fault.
Attempt attemptOpen(const std::string& path, const ArchiveOptions& options) {
    Attempt a;
    const auto failed = [&a](int code) {
        a.code = code;
        a.systemErrno = a.db ? sqlite3_system_errno(a.db) : errno;
        if (a.db)
            sqlite3_close_v2(a.db);
        a.db = nullptr;
        return a;
    };
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    int code = sqlite3_open_v2(path.c_str(), &a.db, flags, nullptr);
    if (code != SQLITE_OK)
        return failed(code);
    sqlite3_busy_timeout(a.db, static_cast<int>(options.busyTimeout.count()));
    // A file the process may not write is opened for reading only, without a word.
    if (sqlite3_db_readonly(a.db, "main") == 1)
        return failed(SQLITE_READONLY);

    // The first read: a file that is no database, or a damaged one, shows here.
    std::int64_t version = 0;
    std::int64_t objects = 0;
    if ((code = queryInt(a.db, "PRAGMA user_version", version)) != SQLITE_OK ||
        (code = queryInt(a.db, "SELECT count(*) FROM sqlite_schema", objects)) != SQLITE_OK)
        return failed(code);
    if (version > DownloadArchive::schemaVersion) {
        a.reason = reasonText("它由更新版本的 Picvora 建立");
        return failed(SQLITE_ERROR);
    }
    if (version == 0 && objects > 0) {
        a.reason = reasonText("它不是下载记录");
        return failed(SQLITE_ERROR);
    }

    // The log lets readers go on while one process writes; NORMAL syncs at checkpoints
    // only, which loses no committed row to a killed process.
    sqlite3_stmt* mode = nullptr;
    code = sqlite3_prepare_v2(a.db, "PRAGMA journal_mode=WAL", -1, &mode, nullptr);
    if (code == SQLITE_OK)
        code = sqlite3_step(mode);
    sqlite3_finalize(mode);
    if (code != SQLITE_ROW)
        return failed(code);
    if ((code = execute(a.db, "PRAGMA synchronous=NORMAL")) != SQLITE_OK)
        return failed(code);
    // Checkpoints (two syncs each) every 40 MB of log rather than every 4 MB: a run records
    // a row or two a second, a large first run a few hundred albums. After one, the log is
    // cut back to 4 MB.
    if ((code = execute(a.db, "PRAGMA wal_autocheckpoint=10000; "
                              "PRAGMA journal_size_limit=4194304")) != SQLITE_OK)
        return failed(code);

    if (version == 0) {
        // Two processes may meet a new file at once: the second finds the schema made.
        if ((code = execute(a.db, "BEGIN IMMEDIATE")) != SQLITE_OK)
            return failed(code);
        if ((code = queryInt(a.db, "PRAGMA user_version", version)) == SQLITE_OK && version == 0)
            code = execute(a.db, schemaV1);
        if (code == SQLITE_OK)
            code = execute(a.db, "COMMIT");
        if (code != SQLITE_OK) {
            execute(a.db, "ROLLBACK");
            return failed(code);
        }
    }
    return a;
}

// A corrupt file put aside and a new one made in its place, for the next run; `aside` gets
// where it went. `opened` is the file found corrupt: should another process have put a new
// one in its place meanwhile, that one is left alone. The reason to show.
Text replaceCorrupt(const std::string& path, const struct stat& opened,
                    const ArchiveOptions& options, std::string& aside) {
    struct stat now;
    if (::stat(path.c_str(), &now) != 0 || now.st_ino != opened.st_ino ||
        now.st_dev != opened.st_dev)
        return reasonText("文件已损坏，另一个程序已新建了一个");
    aside = moveAside(path);
    if (aside.empty())
        return reasonText("文件已损坏，也无法移开");
    Attempt fresh = attemptOpen(path, options);
    if (fresh.db)
        sqlite3_close_v2(fresh.db);
    return reasonText("文件已损坏，已移到 ") + utf8ToGbk(aside) + reasonText("，并新建了一个");
}

} // namespace

ArchiveSite archiveSiteOf(const Text& address) {
    ArchiveSite site;
    site.scheme = urlIsSecure(address) ? "https" : "http";
    site.host = urlHost(address);
    site.port = urlPort(address);
    return site;
}

std::string archiveFolderOf(const std::string& folderUtf8) {
    std::error_code error;
    std::filesystem::path path(folderUtf8.empty() ? std::string(".") : folderUtf8);
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (!error)
        path = absolute;
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

ArchiveKey archiveKeyOf(const Text& address, const std::string& folderUtf8) {
    return {archiveSiteOf(address), urlPath(address), archiveFolderOf(folderUtf8)};
}

std::string defaultArchivePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder;
    if (data && data[0] == '/') {
        folder = data;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home ? home : "") + "/.local/share";
    }
    return folder + "/picvora/archive.sqlite3";
}

Text archiveProblemLine(const std::string& pathUtf8, const Text& reason) {
    return utf8ToGbk("无法使用下载记录 ") + utf8ToGbk(pathUtf8) + utf8ToGbk("：") + reason +
           utf8ToGbk("。这次不使用下载记录。");
}

ArchiveOpening DownloadArchive::open(const std::string& pathUtf8, const ArchiveOptions& options) {
    ArchiveOpening opening;
    const auto problem = [&](const Text& reason) {
        opening.problem = archiveProblemLine(pathUtf8, reason);
        return std::move(opening);
    };
    if (pathUtf8.empty()) // SQLite would make a temporary database of its own
        return problem(reasonText("无法打开文件"));
    const std::filesystem::path parent = std::filesystem::path(pathUtf8).parent_path();
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error)
            return problem(reasonOf(SQLITE_CANTOPEN, error.value(), options.busyTimeout));
    }

    // SQLite falls back to reading a file it may not write, and tells a folder it may not
    // write (where its log goes) by the missing file's error: asked first, the reason is
    // the true one.
    struct stat before;
    const bool present = ::stat(pathUtf8.c_str(), &before) == 0;
    if (present && ::access(pathUtf8.c_str(), R_OK) != 0)
        return problem(reasonOf(SQLITE_CANTOPEN, errno, options.busyTimeout));
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    for (const std::string& writable : {present ? pathUtf8 : folder, folder})
        if (::access(writable.c_str(), W_OK) != 0)
            return problem(
                reasonOf(SQLITE_READONLY, errno == EACCES ? EROFS : errno, options.busyTimeout));

    Attempt a = attemptOpen(pathUtf8, options);
    if (!a.reason.empty())
        return problem(a.reason);
    if (isCorrupt(a.code) && present)
        return problem(replaceCorrupt(pathUtf8, before, options, opening.movedAsideUtf8));
    if (a.code != SQLITE_OK)
        return problem(reasonOf(a.code, a.systemErrno, options.busyTimeout));

    std::unique_ptr<DownloadArchive> archive(new DownloadArchive(pathUtf8, a.db, options));
    if (::stat(pathUtf8.c_str(), &archive->opened_) != 0)
        archive->opened_ = before;
    if (!archive->prepare()) {
        // Version 1 without its tables: another program's file.
        return problem(reasonText("它不是下载记录"));
    }
    opening.archive = std::move(archive);
    return opening;
}

DownloadArchive::DownloadArchive(std::string path, sqlite3* db, const ArchiveOptions& options)
    : path_(std::move(path)), db_(db), options_(options) {}

DownloadArchive::~DownloadArchive() {
    flush();
    close();
}

void DownloadArchive::close() {
    for (sqlite3_stmt** s :
         {&findRow_, &findSite_, &addSite_, &findFolder_, &addFolder_, &putRow_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool DownloadArchive::prepare() {
    const auto make = [this](const char* sql, sqlite3_stmt** statement) {
        return sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) ==
               SQLITE_OK;
    };
    return make("SELECT name, size, mtime_ns, sha256, recorded FROM pictures "
                "WHERE folder = ?1 AND site = ?2 AND address = ?3",
                &findRow_) &&
           make("SELECT id FROM sites WHERE scheme = ?1 AND host = ?2 AND port = ?3", &findSite_) &&
           make("INSERT OR IGNORE INTO sites(scheme, host, port) VALUES(?1, ?2, ?3)", &addSite_) &&
           make("SELECT id FROM folders WHERE path = ?1", &findFolder_) &&
           make("INSERT OR IGNORE INTO folders(path) VALUES(?1)", &addFolder_) &&
           make("INSERT OR REPLACE INTO pictures"
                "(folder, site, address, name, size, mtime_ns, sha256, recorded) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                &putRow_);
}

void DownloadArchive::fail(int code) {
    if (problem_.empty()) {
        problem_ = archiveProblemLine(path_, reasonOf(db_, code, options_.busyTimeout));
        corruptFound_ = isCorrupt(code);
    }
}

void DownloadArchive::settle() {
    if (!corruptFound_)
        return;
    // Found damaged in use: put aside now, as an opening would.
    corruptFound_ = false;
    dropQueue();
    close();
    std::string aside;
    problem_ = archiveProblemLine(path_, replaceCorrupt(path_, opened_, options_, aside));
}

bool DownloadArchive::usable() const {
    std::lock_guard guard(lock_);
    return problem_.empty();
}

Text DownloadArchive::problem() const {
    std::lock_guard guard(lock_);
    return problem_;
}

namespace {

void bindBlob(sqlite3_stmt* s, int index, const std::string& bytes) {
    sqlite3_bind_blob64(s, index, bytes.data(), bytes.size(), SQLITE_STATIC);
}

void bindText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

std::string blobColumn(sqlite3_stmt* s, int column) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(s, column));
    const int size = sqlite3_column_bytes(s, column);
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// Runs a statement that yields at most one id. SQLITE_ROW with `id`, SQLITE_DONE without,
// or the error.
int stepId(sqlite3_stmt* s, std::int64_t& id) {
    const int code = sqlite3_step(s);
    if (code == SQLITE_ROW)
        id = sqlite3_column_int64(s, 0);
    sqlite3_reset(s);
    return code;
}

} // namespace

// An id: from the cache, else read, else (with `make`) inserted in the transaction under
// way. Nothing when there is none (or on an error, which has turned the archive off).
std::optional<std::int64_t> DownloadArchive::siteId(const ArchiveSite& site, bool make) {
    const std::string key = siteKeyOf(site);
    if (const auto known = siteIds_.find(key); known != siteIds_.end())
        return known->second;
    std::int64_t id = 0;
    bindText(findSite_, 1, site.scheme);
    bindText(findSite_, 2, site.host);
    sqlite3_bind_int64(findSite_, 3, site.port);
    int code = stepId(findSite_, id);
    if (code == SQLITE_DONE && make) {
        bindText(addSite_, 1, site.scheme);
        bindText(addSite_, 2, site.host);
        sqlite3_bind_int64(addSite_, 3, site.port);
        code = sqlite3_step(addSite_);
        sqlite3_reset(addSite_);
        if (code == SQLITE_DONE)
            code = stepId(findSite_, id);
    }
    if (code == SQLITE_ROW) {
        siteIds_.emplace(key, id);
        if (make)
            sitesThisWrite_.push_back(key);
        return id;
    }
    if (code != SQLITE_DONE)
        fail(code);
    return std::nullopt;
}

std::optional<std::int64_t> DownloadArchive::folderId(const std::string& folderUtf8, bool make) {
    if (const auto known = folderIds_.find(folderUtf8); known != folderIds_.end())
        return known->second;
    std::int64_t id = 0;
    bindBlob(findFolder_, 1, folderUtf8);
    int code = stepId(findFolder_, id);
    if (code == SQLITE_DONE && make) {
        bindBlob(addFolder_, 1, folderUtf8);
        code = sqlite3_step(addFolder_);
        sqlite3_reset(addFolder_);
        if (code == SQLITE_DONE)
            code = stepId(findFolder_, id);
    }
    if (code == SQLITE_ROW) {
        folderIds_.emplace(folderUtf8, id);
        if (make)
            foldersThisWrite_.push_back(folderUtf8);
        return id;
    }
    if (code != SQLITE_DONE)
        fail(code);
    return std::nullopt;
}

std::optional<ArchiveRow> DownloadArchive::lookup(const ArchiveKey& key) {
    std::lock_guard guard(lock_);
    std::optional<ArchiveRow> row = findRow(key);
    settle();
    return row;
}

std::optional<ArchiveRow> DownloadArchive::findRow(const ArchiveKey& key) {
    if (!problem_.empty())
        return std::nullopt;
    if (!queued_.empty())
        if (const auto q = queued_.find(queueKeyOf(key)); q != queued_.end())
            return queue_[q->second].row;
    const auto folder = folderId(key.folderUtf8, false);
    if (!folder)
        return std::nullopt;
    const auto site = siteId(key.site, false);
    if (!site)
        return std::nullopt;
    sqlite3_bind_int64(findRow_, 1, *folder);
    sqlite3_bind_int64(findRow_, 2, *site);
    bindBlob(findRow_, 3, key.addressPath);
    std::optional<ArchiveRow> row;
    const int code = sqlite3_step(findRow_);
    if (code == SQLITE_ROW) {
        row.emplace();
        row->fileNameUtf8 = blobColumn(findRow_, 0);
        row->size = sqlite3_column_int64(findRow_, 1);
        row->mtimeNs = sqlite3_column_int64(findRow_, 2);
        const std::string sha = blobColumn(findRow_, 3);
        if (sha.size() == row->sha256.size())
            std::copy(sha.begin(), sha.end(), row->sha256.begin());
        row->recordedAt = sqlite3_column_int64(findRow_, 4);
    }
    sqlite3_reset(findRow_);
    if (code != SQLITE_ROW && code != SQLITE_DONE)
        fail(code);
    return row;
}

void DownloadArchive::record(const ArchiveKey& key, ArchiveRow row) {
    std::lock_guard guard(lock_);
    if (!problem_.empty())
        return;
    if (row.recordedAt == 0)
        row.recordedAt = nowSeconds();
    if (queue_.empty())
        oldestQueued_ = Clock::now();
    const auto [place, added] = queued_.try_emplace(queueKeyOf(key), queue_.size());
    if (added)
        queue_.push_back({key, std::move(row)});
    else
        queue_[place->second].row = std::move(row);
    if (Clock::now() - oldestQueued_ >= options_.batchAge)
        writeQueue();
    settle();
}

bool DownloadArchive::flush() {
    std::lock_guard guard(lock_);
    const bool written = writeQueue();
    settle();
    return written;
}

void DownloadArchive::dropQueue() {
    queue_.clear();
    queued_.clear();
}

bool DownloadArchive::writeQueue() {
    if (!problem_.empty()) {
        dropQueue();
        return false;
    }
    if (queue_.empty())
        return true;
    int code = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        fail(code);
        dropQueue();
        return false;
    }
    // Ids inserted here exist only if the transaction commits.
    sitesThisWrite_.clear();
    foldersThisWrite_.clear();
    for (const Queued& q : queue_) {
        const auto folder = folderId(q.key.folderUtf8, true);
        const auto site = folder ? siteId(q.key.site, true) : std::nullopt;
        if (!site) {
            if (problem_.empty())
                fail(SQLITE_ERROR); // inserted, yet not found
            break;
        }
        sqlite3_bind_int64(putRow_, 1, *folder);
        sqlite3_bind_int64(putRow_, 2, *site);
        bindBlob(putRow_, 3, q.key.addressPath);
        bindBlob(putRow_, 4, q.row.fileNameUtf8);
        sqlite3_bind_int64(putRow_, 5, q.row.size);
        sqlite3_bind_int64(putRow_, 6, q.row.mtimeNs);
        sqlite3_bind_blob(putRow_, 7, q.row.sha256.data(), static_cast<int>(q.row.sha256.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(putRow_, 8, q.row.recordedAt);
        code = sqlite3_step(putRow_);
        sqlite3_reset(putRow_);
        if (code != SQLITE_DONE)
            break;
        code = SQLITE_OK;
    }
    if (code == SQLITE_OK && problem_.empty())
        code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK || !problem_.empty()) {
        // The reason is that of the failed step, taken before the rollback's own.
        if (code != SQLITE_OK)
            fail(code);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        for (const std::string& key : sitesThisWrite_)
            siteIds_.erase(key);
        for (const std::string& key : foldersThisWrite_)
            folderIds_.erase(key);
        dropQueue();
        return false;
    }
    dropQueue();
    return true;
}

std::vector<DownloadArchive::Entry> DownloadArchive::rowsUnder(const std::string& folderUtf8) {
    std::lock_guard guard(lock_);
    std::vector<Entry> entries;
    if (writeQueue())
        entries = readRowsUnder(folderUtf8);
    settle();
    return entries;
}

std::vector<DownloadArchive::Entry> DownloadArchive::readRowsUnder(const std::string& folderUtf8) {
    std::vector<Entry> entries;
    sqlite3_stmt* s = nullptr;
    int code = sqlite3_prepare_v2(
        db_,
        "SELECT f.path, s.scheme, s.host, s.port, p.address, p.name, p.size, p.mtime_ns, "
        "p.sha256, p.recorded FROM folders f JOIN pictures p ON p.folder = f.id "
        "JOIN sites s ON s.id = p.site WHERE substr(f.path, 1, length(?1)) = ?1 "
        "ORDER BY f.path, p.address",
        -1, &s, nullptr);
    if (code == SQLITE_OK) {
        bindBlob(s, 1, folderUtf8);
        while ((code = sqlite3_step(s)) == SQLITE_ROW) {
            Entry e;
            e.key.folderUtf8 = blobColumn(s, 0);
            e.key.site.scheme = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            e.key.site.host = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
            e.key.site.port = sqlite3_column_int(s, 3);
            e.key.addressPath = blobColumn(s, 4);
            e.row.fileNameUtf8 = blobColumn(s, 5);
            e.row.size = sqlite3_column_int64(s, 6);
            e.row.mtimeNs = sqlite3_column_int64(s, 7);
            const std::string sha = blobColumn(s, 8);
            if (sha.size() == e.row.sha256.size())
                std::copy(sha.begin(), sha.end(), e.row.sha256.begin());
            e.row.recordedAt = sqlite3_column_int64(s, 9);
            entries.push_back(std::move(e));
        }
    }
    sqlite3_finalize(s);
    if (code != SQLITE_DONE) {
        fail(code);
        entries.clear();
    }
    return entries;
}

FileState fileStateAt(const std::string& pathUtf8) {
    FileState state;
    struct stat entry;
    if (::lstat(pathUtf8.c_str(), &entry) != 0)
        return state; // gone (or unreachable: fetched and compared all the same)
    state.kind = S_ISREG(entry.st_mode) ? FileState::Kind::regular : FileState::Kind::other;
    state.size = entry.st_size;
    state.mtimeNs = std::int64_t{entry.st_mtim.tv_sec} * 1000000000 + entry.st_mtim.tv_nsec;
    return state;
}

ArchiveDecision archiveDecision(const std::optional<ArchiveRow>& row, const FileState& file,
                                bool skipDeleted) {
    if (!row)
        return ArchiveDecision::fetch;
    switch (file.kind) {
    case FileState::Kind::missing:
        return skipDeleted ? ArchiveDecision::skipDeleted : ArchiveDecision::fetch;
    case FileState::Kind::regular:
        return file.size == row->size && file.mtimeNs == row->mtimeNs ? ArchiveDecision::skip
                                                                      : ArchiveDecision::fetch;
    case FileState::Kind::other:
        break;
    }
    return ArchiveDecision::fetch;
}

void recordSavedFile(DownloadArchive& archive, const ArchiveKey& key, const std::string& pathUtf8,
                     const Sha256Digest& sha256) {
    const FileState file = fileStateAt(pathUtf8);
    const std::size_t slash = pathUtf8.rfind('/');
    if (file.kind != FileState::Kind::regular || slash == std::string::npos)
        return;
    ArchiveRow row;
    row.fileNameUtf8 = pathUtf8.substr(slash + 1);
    row.size = file.size;
    row.mtimeNs = file.mtimeNs;
    row.sha256 = sha256;
    archive.record(key, std::move(row));
}

} // namespace pv
