/*
 * Exercises the download archive, the SQLite record of which pictures were saved where, along with
 * the skip rule, the key made from an address and a folder, the default file location, the problem
 * lines, the check of archived files on disk and the SHA-256 digest. Rows go into a per-connection
 * queue that lookups on that connection see at once. flush(), a batch old enough or the archive's
 * end writes the queue in one go, and only then does another connection see it. Fault tests build
 * damaged, foreign, locked, unreadable, read-only and full files, some in a child process with
 * mounts of its own, and check both the GBK reason line and what is left on disk. Once a fault is
 * met in use, the archive goes off: lookups find nothing and flushes fail.
 */
#include "core/qtext.h"
#include "download/archiveverify.h"
#include "download/downloadarchive.h"
#include "download/filedigest.h"
#include "inchild.h"
#include "scratchfolder.h"
#include "support/deadline.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace pv {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The GBK reasons the tests look for, written as the reader sees them.
bool mentions(const Text& gbkLine, const char* utf8) {
    // Reasons are GBK bytes, so the UTF-8 phrase is converted first and then searched for as plain
    // bytes.
    return gbkLine.find(utf8ToGbk(utf8)) != Text::npos;
}

// Fills the key in order: site (scheme, host, port), address path, folder. The defaults give one
// site that tests vary one part at a time.
ArchiveKey keyOf(const std::string& folder, const Text& path, const std::string& host = "h",
                 std::int32_t port = 80, const std::string& scheme = "http") {
    return {{scheme, host, port}, path, folder};
}

// The first digest byte is the low byte of the size, so rows of different sizes also differ in
// their digest. The rest of the digest is left as ArchiveRow gives it.
ArchiveRow rowOf(const std::string& name, std::int64_t size = 10, std::int64_t mtimeNs = 1) {
    ArchiveRow row;
    row.fileNameUtf8 = name;
    row.size = size;
    row.mtimeNs = mtimeNs;
    row.sha256[0] = static_cast<unsigned char>(size);
    return row;
}

// The 100 ms wait is the figure that the locking test expects to see in its problem line. Because
// the batch age is an hour, rows reach the file only through flush() or the archive's end, so each
// test decides when that happens.
ArchiveOptions quick() {
    ArchiveOptions options;
    options.busyTimeout = milliseconds(100);
    options.batchAge = std::chrono::hours(1); // only flush() writes
    return options;
}

// A second way into the file, apart from the class: plain SQLite.
struct RawDb {
    // Open errors are not checked here: a failing statement afterwards shows as -1 from count() or
    // as an empty string from text().
    sqlite3* db = nullptr;
    explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~RawDb() { sqlite3_close_v2(db); }
    int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    std::int64_t count(const char* sql) {
        sqlite3_stmt* s = nullptr;
        std::int64_t n = -1;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return n;
    }
    // Like count() but for a text column, empty when nothing comes back. It is used for
    // journal_mode and integrity_check.
    std::string text(const char* sql) {
        sqlite3_stmt* s = nullptr;
        std::string t;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        return t;
    }
};

// With no row, a picture is always fetched. A row whose regular file has the same size and time is
// skipped. A missing file is skipped only when deleted pictures are to be skipped. Any other size
// or time, or something that is not a regular file, is fetched again.
TEST(ArchiveDecision, SkipRuleTable) {
    const ArchiveRow row = rowOf("a.jpg", 100, 5000);
    using K = FileState::Kind;
    struct Case {
        const char* what;
        bool hasRow;
        FileState file;
        bool skipDeleted;
        ArchiveDecision decision;
    } cases[] = {
        {"no row, no file", false, {K::missing, 0, 0}, false, ArchiveDecision::fetch},
        {"no row, a file", false, {K::regular, 100, 5000}, false, ArchiveDecision::fetch},
        {"no row, skip deleted", false, {K::missing, 0, 0}, true, ArchiveDecision::fetch},
        {"row and file the same", true, {K::regular, 100, 5000}, false, ArchiveDecision::skip},
        {"the same, skip deleted", true, {K::regular, 100, 5000}, true, ArchiveDecision::skip},
        {"file gone", true, {K::missing, 0, 0}, false, ArchiveDecision::fetch},
        {"file gone, skip deleted", true, {K::missing, 0, 0}, true, ArchiveDecision::skipDeleted},
        {"size changed", true, {K::regular, 101, 5000}, false, ArchiveDecision::fetch},
        {"size one less", true, {K::regular, 99, 5000}, true, ArchiveDecision::fetch},
        {"time changed by 1 ns", true, {K::regular, 100, 5001}, false, ArchiveDecision::fetch},
        {"time earlier", true, {K::regular, 100, 4999}, true, ArchiveDecision::fetch},
        {"a folder in its place", true, {K::other, 100, 5000}, false, ArchiveDecision::fetch},
        {"a folder, skip deleted", true, {K::other, 100, 5000}, true, ArchiveDecision::fetch},
    };
    for (const Case& c : cases) {
        // std::optional(row) deduces optional<ArchiveRow>, which nullopt converts to, so both arms
        // of the conditional give the same type.
        const std::optional<ArchiveRow> r = c.hasRow ? std::optional(row) : std::nullopt;
        EXPECT_EQ(archiveDecision(r, c.file, c.skipDeleted), c.decision) << c.what;
    }
}

// The link points at a regular file yet counts as other, so the state is taken from the entry
// itself, not from what it links to.
TEST(ArchiveDecision, FileStateFromDisk) {
    test::ScratchFolder folder;
    folder.addFile("a.jpg", "12345");
    fs::create_directory(folder.path() / "d");
    fs::create_symlink("a.jpg", folder.path() / "link");
    const FileState file = fileStateAt(folder.text() + "/a.jpg");
    struct stat entry;
    ASSERT_EQ(::stat((folder.text() + "/a.jpg").c_str(), &entry), 0);
    EXPECT_EQ(file.kind, FileState::Kind::regular);
    EXPECT_EQ(file.size, 5);
    // Times are nanoseconds since the epoch: the seconds times 1e9 plus the nanosecond part that
    // stat reports.
    EXPECT_EQ(file.mtimeNs, entry.st_mtim.tv_sec * 1000000000LL + entry.st_mtim.tv_nsec);
    EXPECT_EQ(fileStateAt(folder.text() + "/none").kind, FileState::Kind::missing);
    EXPECT_EQ(fileStateAt(folder.text() + "/d").kind, FileState::Kind::other);
    EXPECT_EQ(fileStateAt(folder.text() + "/link").kind, FileState::Kind::other);
}

TEST(ArchiveKey, SiteAndFolderOfAnAddress) {
    // Scheme and host are lower-cased, the given port is kept, the query stays in the address
    // path, and the folder is normalized with '..' resolved and a trailing slash added.
    const ArchiveKey key = archiveKeyOf("https://Photos.Example:8443/u/m/a.jpg?x=1", "/p/q/../r");
    EXPECT_EQ(key.site, (ArchiveSite{"https", "photos.example", 8443}));
    EXPECT_EQ(key.addressPath, "/u/m/a.jpg?x=1");
    EXPECT_EQ(key.folderUtf8, "/p/r/");
    // Without a port, the scheme's default is used: 80 for http, 443 for https.
    EXPECT_EQ(archiveSiteOf("http://h/a.jpg"), (ArchiveSite{"http", "h", 80}));
    EXPECT_EQ(archiveSiteOf("https://h/a.jpg"), (ArchiveSite{"https", "h", 443}));
    // Doubled slashes collapse, and a relative folder is taken against the current directory.
    EXPECT_EQ(archiveFolderOf("/p//q/"), "/p/q/");
    EXPECT_EQ(archiveFolderOf("/"), "/");
    EXPECT_EQ(archiveFolderOf("rel/x"), archiveFolderOf(fs::current_path().string() + "/rel/x"));
}

// The default location follows XDG: XDG_DATA_HOME if it is absolute, otherwise HOME/.local/share.
// The variable is put back afterwards so that later tests see the environment as before.
TEST(ArchivePath, DataHomeOrLocalShare) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string saved = savedData ? savedData : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(defaultArchivePath(), "/data/home/picvora/archive.sqlite3");
    ::setenv("XDG_DATA_HOME", "relative", 1); // not absolute: ignored, as XDG has it
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    EXPECT_EQ(defaultArchivePath(), home + "/.local/share/picvora/archive.sqlite3");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(defaultArchivePath(), home + "/.local/share/picvora/archive.sqlite3");
    // It is restored only if it was set; if it was unset before, unsetenv above has already left
    // it unset again.
    if (savedData)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

// The reason, given in GBK, is wrapped in fixed text that names the file and says the archive is
// not used this run.
TEST(ArchiveProblemLine, TheProgramsOwnWords) {
    EXPECT_EQ(gbkToUtf8(archiveProblemLine("/a/archive.sqlite3", gbk("磁盘已满"))),
              "无法使用下载记录 /a/archive.sqlite3：磁盘已满。这次不使用下载记录。");
}

// Two connections on one file show the queue: a record is visible at once through its own
// connection, and to the other only after flush().
TEST(DownloadArchive, RoundTripAcrossTwoConnections) {
    test::ScratchFolder scratch;
    const std::string file = scratch.text() + "/sub/archive.sqlite3"; // its folder is made
    ArchiveOpening first = DownloadArchive::open(file, quick());
    ArchiveOpening second = DownloadArchive::open(file, quick());
    ASSERT_TRUE(first.archive) << gbkToUtf8(first.problem);
    ASSERT_TRUE(second.archive) << gbkToUtf8(second.problem);
    DownloadArchive& a = *first.archive;
    DownloadArchive& b = *second.archive;

    const std::string folder = "/p/m/album/";
    const ArchiveKey key = keyOf(folder, "/u/m/a.jpg");
    ArchiveRow row = rowOf("a(1).jpg", 123456789012, 1700000000123456789);
    // Every digest byte is different, so digest bytes stored out of order or cut short would not
    // compare equal.
    for (std::size_t i = 0; i < row.sha256.size(); ++i)
        row.sha256[i] = static_cast<unsigned char>(255 - i);
    a.record(key, row);
    // Queued: this connection sees it, the other not yet.
    ASSERT_TRUE(a.lookup(key));
    EXPECT_FALSE(b.lookup(key));
    ASSERT_TRUE(a.flush());
    const auto found = b.lookup(key);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fileNameUtf8, "a(1).jpg");
    EXPECT_EQ(found->size, 123456789012);
    EXPECT_EQ(found->mtimeNs, 1700000000123456789);
    EXPECT_EQ(found->sha256, row.sha256);
    // recordedAt is seconds since the epoch taken at record(); the bound only shows that it is a
    // current time and not left at zero.
    EXPECT_GT(found->recordedAt, 1600000000); // set at record()

    // The key is site, folder and address: any other part of it finds nothing.
    const ArchiveKey others[] = {
        keyOf("/p/m/album2/", "/u/m/a.jpg"),
        keyOf("/p/m/", "/u/m/a.jpg"),
        keyOf(folder, "/u/m/a.jpg", "h2"),
        keyOf(folder, "/u/m/a.jpg", "h", 81),
        keyOf(folder, "/u/m/a.jpg", "h", 80, "https"),
        keyOf(folder, "/u/m/A.jpg"),
        keyOf(folder, "/u/m/a.jpg?"),
    };
    // Each key differs from the recorded one in one part only: folder, parent folder, host, port,
    // scheme, case of the path, or a trailing '?'. The lookup therefore compares every part
    // exactly.
    for (const ArchiveKey& other : others) {
        EXPECT_FALSE(a.lookup(other)) << other.folderUtf8 << other.addressPath;
        EXPECT_FALSE(b.lookup(other)) << other.folderUtf8 << other.addressPath;
    }

    // A later record of the key replaces its row, queued or written.
    b.record(key, rowOf("a.jpg", 7));
    b.record(key, rowOf("a.jpg", 8));
    EXPECT_EQ(b.lookup(key)->size, 8);
    ASSERT_TRUE(b.flush());
    EXPECT_EQ(a.lookup(key)->size, 8);
    EXPECT_EQ(a.lookup(key)->fileNameUtf8, "a.jpg");

    // GBK bytes of an address path are kept as they are.
    const ArchiveKey gbkKey = keyOf(folder, "/u/m/\xCD\xBC.jpg");
    // The file name is UTF-8 while the key path is raw GBK bytes, and both come back unchanged.
    a.record(gbkKey, rowOf("图.jpg"));
    ASSERT_TRUE(a.flush());
    EXPECT_EQ(b.lookup(gbkKey)->fileNameUtf8, "图.jpg");

    RawDb raw(file);
    // The schema version sits in user_version and the file is in write-ahead-log mode, which lets
    // reads go on beside a writer. Two distinct keys give two rows, because the replaced row was
    // not kept as a duplicate.
    EXPECT_EQ(raw.count("PRAGMA user_version"), DownloadArchive::schemaVersion);
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.count("SELECT count(*) FROM pictures"), 2);
    EXPECT_TRUE(a.usable());
    EXPECT_TRUE(a.problem().empty());
}

// With a batch age of zero, each record is written as soon as it is queued, so a separate plain
// connection counts it straight away. With an hour, rows wait until the archive is destroyed.
TEST(DownloadArchive, BatchWrittenOnceItsOldestRowIsDue) {
    test::ScratchFolder scratch;
    const std::string file = scratch.text() + "/archive.sqlite3";
    ArchiveOptions options = quick();
    options.batchAge = milliseconds(0); // every record is due at once
    ArchiveOpening writer = DownloadArchive::open(file, options);
    ASSERT_TRUE(writer.archive);
    writer.archive->record(keyOf("/f/", "/a.jpg"), rowOf("a.jpg"));
    RawDb raw(file);
    EXPECT_EQ(raw.count("SELECT count(*) FROM pictures"), 1);

    options.batchAge = std::chrono::hours(1);
    {
        ArchiveOpening held = DownloadArchive::open(file, options);
        ASSERT_TRUE(held.archive);
        held.archive->record(keyOf("/f/", "/b.jpg"), rowOf("b.jpg"));
        held.archive->record(keyOf("/f/", "/c.jpg"), rowOf("c.jpg"));
        EXPECT_EQ(raw.count("SELECT count(*) FROM pictures"), 1);
    } // the end writes the queue
    EXPECT_EQ(raw.count("SELECT count(*) FROM pictures"), 3);
}

// rowsUnder matches whole folder components. /d/m/ finds itself and /d/m/x/, in that order, but
// not /d/mm/, which shares its text without the slash.
TEST(DownloadArchive, RowsUnderAFolderOnly) {
    test::ScratchFolder scratch;
    ArchiveOpening opening = DownloadArchive::open(scratch.text() + "/a.sqlite3", quick());
    ASSERT_TRUE(opening.archive);
    DownloadArchive& a = *opening.archive;
    for (const char* folder : {"/d/m/x/", "/d/m/", "/d/mm/", "/d/n/", "/e/"})
        a.record(keyOf(folder, "/p.jpg"), rowOf("p.jpg"));
    std::vector<std::string> seen;
    for (const auto& e : a.rowsUnder("/d/m/"))
        seen.push_back(e.key.folderUtf8);
    EXPECT_EQ(seen, (std::vector<std::string>{"/d/m/", "/d/m/x/"}));
    EXPECT_EQ(a.rowsUnder("/").size(), 5u);
    EXPECT_TRUE(a.rowsUnder("/none/").empty());
}

// Eight threads each record 200 distinct keys and look each one up straight after. With a 1 ms
// batch age, writes happen while other threads queue and read, yet every lookup must still see its
// own latest row. 8 × 200 = 1600 rows in the end.
TEST(DownloadArchive, ManyThreadsRecordAndLookUp) {
    test::Deadline deadline(std::chrono::seconds(60), "threads on one archive");
    test::ScratchFolder scratch;
    ArchiveOptions options = quick();
    options.batchAge = milliseconds(1);
    ArchiveOpening opening = DownloadArchive::open(scratch.text() + "/a.sqlite3", options);
    ASSERT_TRUE(opening.archive);
    DownloadArchive& a = *opening.archive;
    std::vector<std::thread> threads;
    std::atomic<int> misses{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const ArchiveKey key =
                    keyOf("/f" + std::to_string(t) + "/", "/" + std::to_string(i));
                a.record(key, rowOf("x", i));
                const auto row = a.lookup(key);
                if (!row || row->size != i)
                    ++misses;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(misses.load(), 0);
    ASSERT_TRUE(a.flush());
    EXPECT_EQ(a.rowsUnder("/").size(), 1600u);
}

// Open faults: the file as the test leaves it, the reason the line gives, and whether the
// file is left where it was.
TEST(DownloadArchive, CorruptFileMovedAsideAndANewOneMade) {
    test::ScratchFolder scratch;
    const std::string file = scratch.text() + "/archive.sqlite3";
    // A fixed pattern, so the moved-aside copy can be compared byte for byte below.
    std::string garbage(8192, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919 + 13) % 251);
    std::ofstream(file, std::ios::binary) << garbage;
    // A log beside it: the new file must not take it for its own.
    std::ofstream(file + "-wal", std::ios::binary) << garbage;

    // The open gives no archive this run. It moves the damaged file to a name that starts with the
    // file's own path and '.corrupt-', and the problem line names both paths.
    const ArchiveOpening opening = DownloadArchive::open(file, quick());
    EXPECT_FALSE(opening.archive);
    ASSERT_FALSE(opening.movedAsideUtf8.empty());
    EXPECT_EQ(opening.movedAsideUtf8.rfind(file + ".corrupt-", 0), 0u) << opening.movedAsideUtf8;
    EXPECT_EQ(gbkToUtf8(opening.problem), "无法使用下载记录 " + file + "：文件已损坏，已移到 " +
                                              opening.movedAsideUtf8 +
                                              "，并新建了一个。这次不使用下载记录。");
    // The moved-aside file holds the original bytes unchanged, so it was renamed, not rewritten.
    std::ifstream aside(opening.movedAsideUtf8, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), garbage);

    // The new file is an empty archive the next run uses.
    {
        const ArchiveOpening next = DownloadArchive::open(file, quick());
        ASSERT_TRUE(next.archive) << gbkToUtf8(next.problem);
        EXPECT_FALSE(next.archive->lookup(keyOf("/f/", "/a.jpg")));
    }
    // A second corruption (within the same second, likely) gets a name of its own, and the
    // first one's is kept.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << garbage;
    const ArchiveOpening again = DownloadArchive::open(file, quick());
    EXPECT_FALSE(again.archive);
    EXPECT_NE(again.movedAsideUtf8, opening.movedAsideUtf8);
    EXPECT_TRUE(fs::exists(again.movedAsideUtf8));
    EXPECT_TRUE(fs::exists(opening.movedAsideUtf8));
}

// Damage that the open does not read shows up at the first lookup. The archive then moves the file
// aside, goes off, and puts the aside name in its problem line.
TEST(DownloadArchive, DamageFoundInUseMovesTheFileAside) {
    test::ScratchFolder scratch;
    const std::string file = scratch.text() + "/archive.sqlite3";
    {
        ArchiveOpening made = DownloadArchive::open(file, quick());
        ASSERT_TRUE(made.archive);
        // 2000 rows over 50 folders make the file larger than two 4096-byte pages, which the size
        // check below requires.
        for (int i = 0; i < 2000; ++i)
            made.archive->record(
                keyOf("/f" + std::to_string(i % 50) + "/", "/" + std::to_string(i)), rowOf("x"));
    } // written, and the log folded in at the close
    // Every page but the first (the schema) overwritten: the opening reads only the first.
    const auto size = fs::file_size(file);
    ASSERT_GT(size, 8192u);
    {
        std::fstream damage(file, std::ios::binary | std::ios::in | std::ios::out);
        // Writing from offset 4096 onward keeps the first page, so the open still succeeds and the
        // fault shows only when rows are read.
        damage.seekp(4096);
        for (auto at = 4096u; at < size; ++at)
            damage.put(static_cast<char>(at * 31 % 253));
    }
    ArchiveOpening opening = DownloadArchive::open(file, quick());
    ASSERT_TRUE(opening.archive) << gbkToUtf8(opening.problem);
    DownloadArchive& a = *opening.archive;
    EXPECT_FALSE(a.lookup(keyOf("/f1/", "/1")));
    EXPECT_FALSE(a.usable());
    const std::string line = gbkToUtf8(a.problem());
    const std::string start =
        "无法使用下载记录 " + file + "：文件已损坏，已移到 " + file + ".corrupt-";
    EXPECT_EQ(line.rfind(start, 0), 0u) << line;
    // The aside path is cut out of the line between the file name and the phrase that follows it.
    // Its size shows that the whole damaged file was moved.
    const auto from = line.find(file + ".corrupt-");
    const std::string aside = line.substr(from, line.find("，并新建了一个") - from);
    EXPECT_EQ(fs::file_size(aside), size) << aside;
    // Nothing more is read or written through it; the new file serves the next run.
    a.record(keyOf("/f1/", "/new"), rowOf("x"));
    // After the fault, flush() reports failure even though a record was queued.
    EXPECT_FALSE(a.flush());
    ArchiveOpening next = DownloadArchive::open(file, quick());
    ASSERT_TRUE(next.archive) << gbkToUtf8(next.problem);
    EXPECT_FALSE(next.archive->lookup(keyOf("/f1/", "/1")));
}

// Files that are valid SQLite but not this archive are refused without being moved or changed: a
// foreign table, a later user_version, and version 1 with no tables all leave the size as it was.
TEST(DownloadArchive, FilesNotOursAreLeftAsTheyAre) {
    test::ScratchFolder scratch;
    struct Case {
        const char* what;
        const char* sql; // run on a new SQLite file
        const char* reason;
    } cases[] = {
        {"another program's database", "CREATE TABLE t(x)", "它不是下载记录"},
        {"a later schema", "PRAGMA user_version = 2", "它由更新版本的 Picvora 建立"},
        {"version 1 without tables", "PRAGMA user_version = 1", "它不是下载记录"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A numbered file per case, so each case starts from a new SQLite file.
        const std::string file = scratch.text() + "/" + std::to_string(++n) + ".sqlite3";
        {
            // The raw connection closes at the end of this block, before the archive opens the
            // file.
            RawDb raw(file);
            ASSERT_EQ(raw.exec(c.sql), SQLITE_OK) << c.what;
        }
        const auto before = fs::file_size(file);
        const ArchiveOpening opening = DownloadArchive::open(file, quick());
        EXPECT_FALSE(opening.archive) << c.what;
        EXPECT_TRUE(opening.movedAsideUtf8.empty()) << c.what;
        EXPECT_EQ(gbkToUtf8(opening.problem),
                  "无法使用下载记录 " + file + "：" + c.reason + "。这次不使用下载记录。")
            << c.what;
        EXPECT_EQ(fs::file_size(file), before) << c.what;
    }
}

// These open failures come from access, not content. The problem line says the file cannot be
// opened, and nothing is moved.
TEST(DownloadArchive, UnreadableFile) {
    test::ScratchFolder scratch;
    // A folder where the file should be: nothing can read it, root included.
    const std::string file = scratch.text() + "/archive.sqlite3";
    fs::create_directory(file);
    const ArchiveOpening opening = DownloadArchive::open(file, quick());
    EXPECT_FALSE(opening.archive);
    EXPECT_TRUE(opening.movedAsideUtf8.empty());
    EXPECT_TRUE(mentions(opening.problem, "无法打开文件")) << gbkToUtf8(opening.problem);
    EXPECT_TRUE(fs::is_directory(file));

    // A file under a file: its folder cannot be made.
    scratch.addFile("plain", "x");
    const ArchiveOpening under =
        DownloadArchive::open(scratch.text() + "/plain/a.sqlite3", quick());
    EXPECT_FALSE(under.archive);
    EXPECT_TRUE(mentions(under.problem, "无法打开文件")) << gbkToUtf8(under.problem);

    // Skipped for root, whom file permissions do not stop.
    if (::geteuid() != 0) {
        // Where permissions hold: a file without read permission.
        const std::string locked = scratch.text() + "/locked.sqlite3";
        { ASSERT_TRUE(DownloadArchive::open(locked, quick()).archive); }
        // The file was made through the archive just before, so only the missing permission is at
        // fault.
        fs::permissions(locked, fs::perms::none);
        const ArchiveOpening denied = DownloadArchive::open(locked, quick());
        EXPECT_FALSE(denied.archive);
        EXPECT_TRUE(mentions(denied.problem, "没有读写它的权限")) << gbkToUtf8(denied.problem);
        fs::permissions(locked, fs::perms::owner_all);
    }
}

// Read-only and full disks are made in a child with a mount namespace of its own: a folder
// bound read-only onto itself, a tmpfs of a few pages. This works as root (CI) and, through
// a user namespace, as anyone where the kernel allows it.
TEST(DownloadArchive, ReadOnlyDisk) {
    // An archive with one row is made outside the child. Inside, the folder is bound read-only
    // over itself. Opening the existing file, a new file and one in a new subfolder must each give
    // the read-only reason.
    test::ScratchFolder scratch;
    const std::string folder = scratch.text() + "/ro";
    const std::string file = folder + "/archive.sqlite3";
    fs::create_directory(folder);
    {
        ArchiveOpening made = DownloadArchive::open(file, quick());
        ASSERT_TRUE(made.archive);
        made.archive->record(keyOf("/f/", "/a.jpg"), rowOf("a.jpg"));
    }
    // The lambda runs in a child whose returned string comes back as child.text. A leading 'SKIP '
    // marks a host that cannot make the mounts.
    const test::ChildOutcome child = test::inChild([&]() -> std::string {
        const std::string why = test::privateMounts();
        if (!why.empty())
            return "SKIP " + why;
        // A bind mount cannot be made read-only in one call: the folder is first bound onto
        // itself, then the bind is remounted with MS_RDONLY.
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                0)
            return "SKIP no read-only bind (" + std::to_string(errno) + ")";
        std::string lines;
        for (const std::string& path : {file, folder + "/new.sqlite3", folder + "/d/new.sqlite3"}) {
            const ArchiveOpening opening = DownloadArchive::open(path, quick());
            // An unexpected success is marked 'opened ', so the expected text below would not
            // match.
            lines += (opening.archive ? "opened " : "") + gbkToUtf8(opening.problem) + "\n";
        }
        return lines;
    });
    ASSERT_TRUE(child.exited);
    if (child.text.rfind("SKIP ", 0) == 0)
        GTEST_SKIP() << child.text.substr(5);
    const std::string reason = "：磁盘或文件是只读的。这次不使用下载记录。\n";
    EXPECT_EQ(child.text, "无法使用下载记录 " + file + reason + "无法使用下载记录 " + folder +
                              "/new.sqlite3" + reason + "无法使用下载记录 " + folder +
                              "/d/new.sqlite3" + reason);
    // Out of the child's namespace the file is as it was.
    ArchiveOpening after = DownloadArchive::open(file, quick());
    ASSERT_TRUE(after.archive);
    // Back in the test's own namespace, the earlier row is still found, so the read-only attempts
    // changed nothing.
    EXPECT_TRUE(after.archive->lookup(keyOf("/f/", "/a.jpg")));
}

// A 256 KiB tmpfs fills while batches of 20 long-pathed rows are flushed. The child reports how
// many batches fitted, the problem line, that the archive went off, whether only whole batches
// reached the file, and SQLite's integrity check. It then fills the disk completely and tries to
// make a new archive.
TEST(DownloadArchive, FullDisk) {
    test::Deadline deadline(std::chrono::seconds(60), "the full disk");
    test::ScratchFolder scratch;
    const std::string folder = scratch.text() + "/small";
    fs::create_directory(folder);
    constexpr int batch = 20;
    const test::ChildOutcome child = test::inChild([&]() -> std::string {
        const std::string why = test::privateMounts();
        if (!why.empty())
            return "SKIP " + why;
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0)
            return "SKIP no tmpfs (" + std::to_string(errno) + ")";
        std::string out;
        // Full while rows are written: a batch is refused whole.
        const std::string file = folder + "/archive.sqlite3";
        {
            ArchiveOpening opening = DownloadArchive::open(file, quick());
            if (!opening.archive)
                return "not opened: " + gbkToUtf8(opening.problem);
            DownloadArchive& a = *opening.archive;
            // A 900-byte path per key makes each batch large, so the small disk fills well within
            // the 1000-batch cap.
            const std::string longPath(900, 'p');
            int batches = 0;
            for (; batches < 1000; ++batches) {
                for (int i = 0; i < batch; ++i)
                    a.record(keyOf("/f/", longPath + std::to_string(batches * batch + i)),
                             rowOf("x"));
                // The first failed flush ends the loop, so batches counts the flushes that
                // succeeded.
                if (!a.flush())
                    break;
            }
            out += "batches " + std::to_string(batches) + "\n";
            out += gbkToUtf8(a.problem()) + "\n";
            // Off from now on: nothing found, nothing queued.
            a.record(keyOf("/f/", "/new"), rowOf("x"));
            out += a.lookup(keyOf("/f/", longPath + "0")) ? "found\n" : "none\n";
            out += a.usable() ? "usable\n" : "off\n";
        }
        {
            // A plain connection, opened after the archive is destroyed, counts what actually
            // reached the file.
            RawDb raw(file);
            const std::int64_t rows = raw.count("SELECT count(*) FROM pictures");
            // A row count that is a multiple of 20 shows that the refused batch left none of its
            // rows behind.
            out += "whole batches " + std::string(rows > 0 && rows % batch == 0 ? "yes" : "no") +
                   " " + std::to_string(rows) + "\n";
            out += raw.text("PRAGMA integrity_check") + "\n";
        }
        // Full before the file is made.
        {
            std::ofstream filler(folder + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            // Writes 4 KiB blocks until the stream fails, leaving no room for the new file.
            while (filler.write(block.data(), block.size()))
                ;
        }
        const ArchiveOpening none = DownloadArchive::open(folder + "/new.sqlite3", quick());
        out += (none.archive ? "opened " : "") + gbkToUtf8(none.problem) + "\n";
        return out;
    });
    ASSERT_TRUE(child.exited);
    if (child.text.rfind("SKIP ", 0) == 0)
        GTEST_SKIP() << child.text.substr(5);
    const std::string file = folder + "/archive.sqlite3";
    const std::string full = "：磁盘已满。这次不使用下载记录。\n";
    std::istringstream lines(child.text);
    std::string line;
    std::getline(lines, line);
    // 0 batches would mean the disk was full from the start, and 1000 that it never filled; either
    // way the rest of the checks would say nothing.
    EXPECT_NE(line, "batches 0") << "nothing fitted";
    EXPECT_NE(line, "batches 1000") << "never full";
    std::string rest((std::istreambuf_iterator<char>(lines)), {});
    // Everything before 'whole' is the problem line followed by the two answers given after the
    // fault: the lookup finds nothing and the archive is off.
    EXPECT_EQ(rest.substr(0, rest.find("whole")),
              "无法使用下载记录 " + file + full + "none\noff\n");
    EXPECT_NE(rest.find("whole batches yes"), std::string::npos) << rest;
    EXPECT_NE(rest.find("\nok\n"), std::string::npos) << rest;
    EXPECT_NE(rest.find("无法使用下载记录 " + folder + "/new.sqlite3" + full), std::string::npos)
        << rest;
}

// Both halves rely on the 100 ms busy timeout from quick(), which is why the reason line names 100
// ms.
TEST(DownloadArchive, LockedPastTheTimeout) {
    test::ScratchFolder scratch;
    // A new file whose schema another connection's open transaction keeps from being made.
    const std::string fresh = scratch.text() + "/fresh.sqlite3";
    {
        RawDb holder(fresh);
        // In a WAL file, an exclusive transaction holds the write lock. The archive therefore
        // cannot create its schema in the new file and gives up once the timeout has passed.
        ASSERT_EQ(holder.exec("PRAGMA journal_mode=WAL"), SQLITE_OK);
        ASSERT_EQ(holder.exec("BEGIN EXCLUSIVE; CREATE TABLE pending(x);"), SQLITE_OK);
        const ArchiveOpening opening = DownloadArchive::open(fresh, quick());
        EXPECT_FALSE(opening.archive);
        EXPECT_EQ(gbkToUtf8(opening.problem),
                  "无法使用下载记录 " + fresh +
                      "：被另一个程序锁住超过 100 毫秒。这次不使用下载记录。");
        // Once the holder rolls back, the same file opens normally, so the refused open left
        // nothing behind.
        holder.exec("ROLLBACK");
    }
    EXPECT_TRUE(DownloadArchive::open(fresh, quick()).archive);

    // An archive in use: reading goes on beside the writer, writing waits, then gives up.
    const std::string file = scratch.text() + "/archive.sqlite3";
    ArchiveOpening opening = DownloadArchive::open(file, quick());
    ASSERT_TRUE(opening.archive);
    DownloadArchive& a = *opening.archive;
    a.record(keyOf("/f/", "/a.jpg"), rowOf("a.jpg"));
    ASSERT_TRUE(a.flush());
    // On the archive in use, the holder's exclusive transaction blocks writes but in WAL mode not
    // reads. The lookup still sees the committed row, while the flush waits 100 ms and fails.
    RawDb holder(file);
    ASSERT_EQ(holder.exec("BEGIN EXCLUSIVE; DELETE FROM pictures;"), SQLITE_OK);
    EXPECT_TRUE(a.lookup(keyOf("/f/", "/a.jpg")));
    a.record(keyOf("/f/", "/b.jpg"), rowOf("b.jpg"));
    EXPECT_FALSE(a.flush());
    EXPECT_EQ(gbkToUtf8(a.problem()),
              "无法使用下载记录 " + file + "：被另一个程序锁住超过 100 毫秒。这次不使用下载记录。");
    EXPECT_FALSE(a.lookup(keyOf("/f/", "/a.jpg"))); // off for the rest of the run
    holder.exec("ROLLBACK");
    // The holder's delete is rolled back and the archive's failed batch never landed, so exactly
    // the first row remains.
    EXPECT_EQ(holder.count("SELECT count(*) FROM pictures"), 1);
}

// A child writes 50-row batches in an endless loop and is killed with SIGKILL once the file holds
// at least 20 batches. Afterwards the row count must be a multiple of 50 and the file sound: a
// batch is written all or nothing even when its writer dies in the middle.
TEST(DownloadArchive, KilledInTheMiddleOfABatch) {
    test::Deadline deadline(std::chrono::seconds(60), "the killed writer");
    test::ScratchFolder scratch;
    const std::string file = scratch.text() + "/archive.sqlite3";
    { ASSERT_TRUE(DownloadArchive::open(file, quick()).archive); }
    constexpr int batch = 50;
    test::Child child = test::startChild([&]() -> std::string {
        ArchiveOpening opening = DownloadArchive::open(file, quick());
        if (!opening.archive)
            return "not opened";
        for (int n = 0;; ++n) {
            for (int i = 0; i < batch; ++i)
                opening.archive->record(keyOf("/f/", "/" + std::to_string(n * batch + i)),
                                        rowOf(std::string(200, 'n')));
            opening.archive->flush();
        }
    });
    ASSERT_GT(child.pid, 0);
    {
        RawDb watcher(file);
        // The watcher waits up to a second on the child's lock instead of having the count fail at
        // once.
        sqlite3_busy_timeout(watcher.db, 1000);
        // count() gives -1 on failure, which keeps the loop waiting.
        while (watcher.count("SELECT count(*) FROM pictures") < 20 * batch)
            std::this_thread::sleep_for(milliseconds(1));
    }
    ::kill(child.pid, SIGKILL);
    const test::ChildOutcome outcome = test::finishChild(child);
    // Killed by a signal, the child did not exit normally.
    EXPECT_FALSE(outcome.exited);

    ArchiveOpening after = DownloadArchive::open(file, quick());
    ASSERT_TRUE(after.archive) << gbkToUtf8(after.problem);
    RawDb raw(file);
    const std::int64_t rows = raw.count("SELECT count(*) FROM pictures");
    EXPECT_EQ(rows % batch, 0) << rows << " rows: a batch was written in part";
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    // The archive takes rows again after the kill.
    after.archive->record(keyOf("/f/", "/after"), rowOf("x"));
    EXPECT_TRUE(after.archive->flush());
}

// verifyArchivedFiles checks the rows under a root folder, optionally narrowed to a subfolder. It
// lists each missing or changed file, and checked counts the rows it looked at.
TEST(VerifyArchivedFiles, MissingAndChangedFilesListed) {
    test::ScratchFolder scratch;
    const std::string root = scratch.text() + "/d";
    // Writes a file and returns a row with its real size and SHA-256, as a download would record
    // it.
    const auto save = [&](const std::string& folder, const std::string& name,
                          const std::string& bytes) {
        fs::create_directories(folder);
        std::ofstream(folder + name, std::ios::binary) << bytes;
        ArchiveRow row = rowOf(name, static_cast<std::int64_t>(bytes.size()));
        row.sha256 = *sha256OfFile(folder + name);
        return row;
    };
    ArchiveOpening opening = DownloadArchive::open(scratch.text() + "/a.sqlite3", quick());
    ASSERT_TRUE(opening.archive);
    DownloadArchive& a = *opening.archive;
    const std::string album1 = root + "/m/album1/";
    const std::string album2 = root + "/m/album2/";
    const std::string other = root + "/n/";
    const std::string sibling = root + "x/"; // shares the text "…/d", not the folder
    a.record(keyOf(album1, "/1"), save(album1, "a.jpg", "aaa"));
    a.record(keyOf(album1, "/2"), save(album1, "b.jpg", "bbb"));
    a.record(keyOf(album1, "/3"), save(album1, "e.jpg", ""));
    a.record(keyOf(album2, "/1"), save(album2, "c.jpg", "ccc"));
    a.record(keyOf(album2, "/2"), save(album2, "f.jpg", "fff"));
    a.record(keyOf(other, "/1"), save(other, "x.jpg", "xxx"));
    a.record(keyOf(sibling, "/1"), save(sibling, "s.jpg", "sss"));
    fs::remove(album1 + "b.jpg");
    // The size is the same, so only the digest can show the change.
    std::ofstream(album2 + "c.jpg", std::ios::binary) << "ccC"; // same size, other bytes
    fs::remove(album2 + "f.jpg");
    // A folder in the file's place is reported as missing, not as unreadable.
    fs::create_directory(album2 + "f.jpg"); // a folder in its place
    fs::remove(sibling + "s.jpg");

    // Turns a report into the checked count followed by each finding's path below '/d/' and its
    // kind, so one string comparison covers the whole report.
    const auto listed = [](const VerifyReport& r) {
        std::string text = std::to_string(r.checked) + ":";
        for (const VerifyFinding& f : r.findings)
            text += " " + f.pathUtf8.substr(f.pathUtf8.rfind("/d/") + 3) +
                    (f.kind == VerifyFinding::Kind::missing   ? "=missing"
                     : f.kind == VerifyFinding::Kind::changed ? "=changed"
                                                              : "=unreadable");
        return text;
    };
    // Six rows are checked: three in album1, two in album2 and one in n. The sibling's missing
    // file is not counted because …/dx/ is a different folder. The empty e.jpg and the untouched
    // files pass.
    EXPECT_EQ(listed(verifyArchivedFiles(a, root)),
              "6: m/album1/b.jpg=missing m/album2/c.jpg=changed m/album2/f.jpg=missing");
    // Narrowed to m, five rows are checked, and all three faults lie there.
    EXPECT_EQ(listed(verifyArchivedFiles(a, root, "m")),
              "5: m/album1/b.jpg=missing m/album2/c.jpg=changed m/album2/f.jpg=missing");
    // A trailing slash on the root changes nothing, and n holds one sound file.
    EXPECT_EQ(listed(verifyArchivedFiles(a, root + "/", "n")), "1:");
    EXPECT_EQ(listed(verifyArchivedFiles(a, root, "none")), "0:");
    EXPECT_FALSE(verifyArchivedFiles(a, root).archiveFailed);
}

TEST(Sha256, KnownDigests) {
    test::ScratchFolder scratch;
    scratch.addFile("abc", "abc");
    scratch.addFile("empty", "");
    EXPECT_EQ(hexOf(*sha256OfFile(scratch.text() + "/abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexOf(*sha256OfFile(scratch.text() + "/empty")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A file that does not exist gives an empty optional, not a digest.
    EXPECT_FALSE(sha256OfFile(scratch.text() + "/none"));
    // Fed in two pieces, the running hash must equal the digest of the whole file.
    Sha256 hash;
    hash.add("a", 1);
    hash.add("bc", 2);
    EXPECT_EQ(hexOf(hash.finish()), hexOf(*sha256OfFile(scratch.text() + "/abc")));
}

} // namespace
} // namespace pv
