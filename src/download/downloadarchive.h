// The download archive: one SQLite file that remembers every picture saved, keyed by the
// album site, the picture's address path and the folder it went into, so that a later run
// can tell a picture already there without asking the host. Processes share the file (WAL,
// a busy timeout); rows are queued and written in one transaction per album or per second.
//
// The caller's duty: a row is recorded only once its file is whole under its final name.
// A row then never names a file that is not (or was not) on disk; a process killed before
// the queue is written leaves files without rows, which the next run fetches, compares and
// records.
//
// No call throws (short of memory). An archive that cannot be opened is reported as a
// value; one that fails later (disk full, locked past the timeout, found corrupt) goes off
// for the rest of its life: lookups find nothing, records are dropped, and problem() tells
// why. A corrupt file, found at the opening or later, is moved aside and a new one made.
#pragma once

#include "core/text.h"
#include "download/filedigest.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

struct sqlite3;
struct sqlite3_stmt;

namespace pv {

// The album site a picture came from.
struct ArchiveSite {
    std::string scheme; // "http" or "https"
    std::string host;   // lower case, no port
    std::int32_t port = 0;
    bool operator==(const ArchiveSite&) const = default;
};

// The site of a full picture address (GBK), as the web request reaches it.
ArchiveSite archiveSiteOf(const Text& address);

// What identifies a row: a row for another site or folder is another picture.
struct ArchiveKey {
    ArchiveSite site;
    Text addressPath;       // from the first "/" after the host, query included, GBK bytes
    std::string folderUtf8; // the absolute folder the picture was saved into, ending in "/"
};

// The folder as a key: made absolute against the working folder, "." and ".." steps and
// doubled "/" taken out, one "/" at the end. Symbolic links are not followed.
std::string archiveFolderOf(const std::string& folderUtf8);

// The key of a full picture address (GBK) saved into `folderUtf8` (made a key first).
ArchiveKey archiveKeyOf(const Text& address, const std::string& folderUtf8);

// What was saved.
struct ArchiveRow {
    std::string fileNameUtf8; // the name under the folder, as committed
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0; // modification time, ns since the epoch
    Sha256Digest sha256{};
    std::int64_t recordedAt = 0; // seconds since the epoch; set by record() when 0
};

struct ArchiveOptions {
    // How long a statement waits for another process's lock before the archive goes off.
    std::chrono::milliseconds busyTimeout{5000};
    // The longest a recorded row waits in the queue before it is written.
    std::chrono::milliseconds batchAge{1000};
};

class DownloadArchive;

// An archive opened, or why not: `archive` null and `problem` the one line to show.
struct ArchiveOpening {
    std::unique_ptr<DownloadArchive> archive;
    Text problem; // GBK: "无法使用下载记录 FILE：reason。这次不使用下载记录。"
    // The corrupt file was moved here (UTF-8) and a new empty archive made in its place.
    std::string movedAsideUtf8;
};

class DownloadArchive {
public:
    // The schema this build writes (PRAGMA user_version).
    static constexpr int schemaVersion = 1;

    // Opens the archive at `pathUtf8`, making it and its folder when missing. A corrupt
    // file is moved aside to "<path>.corrupt-<time>" and a new one made; that run still
    // goes without the archive. A file of a newer schema is left as it is.
    static ArchiveOpening open(const std::string& pathUtf8, const ArchiveOptions& options = {});

    ~DownloadArchive(); // writes what is queued
    DownloadArchive(const DownloadArchive&) = delete;
    DownloadArchive& operator=(const DownloadArchive&) = delete;

    // Any thread. The row of the key, written by this or any other process; a row still
    // queued here counts too. Nothing once the archive is off.
    std::optional<ArchiveRow> lookup(const ArchiveKey& key);

    // Any thread. Queues the row (replacing an earlier one of the key); the queue is written
    // once its oldest row is `batchAge` old, or at flush().
    void record(const ArchiveKey& key, ArchiveRow row);

    // Any thread. Writes the queue in one transaction (the end of an album). false when the
    // archive is off; the queue is then dropped.
    bool flush();

    // Every row whose folder is `folderUtf8` (ending in "/") or lies under it, by folder and
    // address path. Queued rows are written first.
    struct Entry {
        ArchiveKey key;
        ArchiveRow row;
    };
    std::vector<Entry> rowsUnder(const std::string& folderUtf8);

    // Whether a fault turned the archive off, and the line telling why (GBK, empty when on).
    bool usable() const;
    Text problem() const;
    const std::string& path() const { return path_; }

private:
    DownloadArchive(std::string path, sqlite3* db, const ArchiveOptions& options);
    bool prepare();
    void fail(int code);
    void settle(); // under lock_, at the end of a call: a corrupt file found is put aside
    void close();
    std::optional<ArchiveRow> findRow(const ArchiveKey& key);        // under lock_
    std::vector<Entry> readRowsUnder(const std::string& folderUtf8); // under lock_
    bool writeQueue();                                               // under lock_
    void dropQueue();
    std::optional<std::int64_t> siteId(const ArchiveSite& site, bool make);
    std::optional<std::int64_t> folderId(const std::string& folderUtf8, bool make);

    struct Queued {
        ArchiveKey key;
        ArchiveRow row;
    };

    mutable std::mutex lock_;
    std::string path_;
    sqlite3* db_;
    ArchiveOptions options_;
    Text problem_; // empty while usable
    bool corruptFound_ = false;
    struct stat opened_ {}; // the file opened, to know it from one put in its place
    std::vector<Queued> queue_;
    std::unordered_map<std::string, std::size_t> queued_; // key text -> place in queue_
    std::chrono::steady_clock::time_point oldestQueued_;
    // Ids known to be committed; a failed transaction forgets them all.
    std::unordered_map<std::string, std::int64_t> siteIds_;
    std::unordered_map<std::string, std::int64_t> folderIds_;
    // Those the write under way added to them, forgotten should it roll back.
    std::vector<std::string> sitesThisWrite_;
    std::vector<std::string> foldersThisWrite_;
    sqlite3_stmt* findRow_ = nullptr;
    sqlite3_stmt* findSite_ = nullptr;
    sqlite3_stmt* addSite_ = nullptr;
    sqlite3_stmt* findFolder_ = nullptr;
    sqlite3_stmt* addFolder_ = nullptr;
    sqlite3_stmt* putRow_ = nullptr;
};

// The default archive: $XDG_DATA_HOME/picvora/archive.sqlite3, or
// ~/.local/share/picvora/archive.sqlite3 when XDG_DATA_HOME is unset or not absolute.
std::string defaultArchivePath();

// "无法使用下载记录 FILE：reason。这次不使用下载记录。" for the file (UTF-8) and reason (GBK).
Text archiveProblemLine(const std::string& pathUtf8, const Text& reason);

// A file's state where a row says its picture is, as lstat finds it.
struct FileState {
    enum class Kind { missing, regular, other };
    Kind kind = Kind::missing;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
};
FileState fileStateAt(const std::string& pathUtf8);

// What a run does with a picture before any request.
enum class ArchiveDecision {
    skip,        // its file is there as recorded: already there, no request
    fetch,       // fetched and compared as without an archive
    skipDeleted, // recorded, its file gone, and the run skips deleted pictures
};

// The skip rule. `row` is the key's row (the key holds site and folder, so a row of
// another site or folder never reaches here); `file` the state of folder + row's name.
ArchiveDecision archiveDecision(const std::optional<ArchiveRow>& row, const FileState& file,
                                bool skipDeleted);

// Records the file at `pathUtf8` (whole, under its final name in the key's folder) with its
// size and time as they are now and the digest of its bytes.
void recordSavedFile(DownloadArchive& archive, const ArchiveKey& key, const std::string& pathUtf8,
                     const Sha256Digest& sha256);

} // namespace pv
