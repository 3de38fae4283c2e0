/*
 * Keeps the followed members in a table inside an existing download archive, an SQLite file, with
 * one row per scheme, host, port and member. open accepts only a writable file whose user_version
 * is set, then makes the table if needed. Each method clears problem_, prepares a Statement, binds
 * the key as parameters 1 to 4 and steps; a failure leaves a GBK reason in problem_. follow
 * upserts and rereads through find, changeState uses find to tell a missing row from one in
 * another state, and recordCheck reads, reckons with afterCheck and writes back in one immediate
 * transaction.
 */
#include "follow/followlist.h"

#include "web/urlparts.h"

#include <sqlite3.h>
#include <system_error>

namespace pv {

namespace {

// Time points, intervals and counts are whole seconds or plain integers; texts that are
// bytes (a GBK member, a folder as the file system spells it) are BLOBs.
constexpr const char* createTable = R"(
CREATE TABLE IF NOT EXISTS followed(
    scheme TEXT NOT NULL,
    host TEXT NOT NULL,
    port INTEGER NOT NULL,
    member BLOB NOT NULL,
    folder BLOB NOT NULL,
    added INTEGER NOT NULL,
    last_check INTEGER,
    last_new_picture INTEGER,
    saved_by_last_check INTEGER NOT NULL DEFAULT 0,
    next_check INTEGER NOT NULL,
    interval_s INTEGER NOT NULL,
    failures_in_row INTEGER NOT NULL DEFAULT 0,
    not_found_in_row INTEGER NOT NULL DEFAULT 0,
    first_not_found INTEGER,
    state TEXT NOT NULL CHECK(state IN ('following', 'paused', 'gone')),
    PRIMARY KEY(scheme, host, port, member)))";

// Statement::member reads by these positions, so the two must change together.
constexpr const char* columns =
    "scheme, host, port, member, folder, added, last_check, last_new_picture, "
    "saved_by_last_check, next_check, interval_s, failures_in_row, not_found_in_row, "
    "first_not_found, state";
// Parameters 1 to 4 are the key; statements using it number their own parameters from 5.
constexpr const char* byKey = " WHERE scheme = ?1 AND host = ?2 AND port = ?3 AND member = ?4";

// Anything but 'paused' or 'gone' reads as following; the table's CHECK admits only the three
// words.
FollowState stateOf(std::string_view text) {
    if (text == "paused")
        return FollowState::paused;
    if (text == "gone")
        return FollowState::gone;
    return FollowState::following;
}

std::int64_t secondsOf(FollowTime t) {
    return t.time_since_epoch().count();
}

FollowTime timeOf(std::int64_t seconds) {
    return FollowTime{std::chrono::seconds(seconds)};
}

// Example: "pics/" with working folder /srv becomes "/srv/pics/" when normalised, then "/srv/pics"
// without the trailing separator; when absolute fails, the path is normalised as given.
std::filesystem::path absoluteFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(folder, error);
    if (error)
        path = folder;
    path = path.lexically_normal();
    if (!path.has_filename() && path != path.root_path())
        path = path.parent_path(); // "a/b/" is the folder "a/b"
    return path;
}

// One prepared statement, finalised however the call ends.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        // The result code is kept for prepared(); on failure s_ stays null, which sqlite3_finalize
        // accepts, so the destructor holds either way.
        code_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr);
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepared() const { return code_; }
    sqlite3_stmt* get() const { return s_; }

    void bindKey(const FollowSite& site, const Text& member) {
        bindText(1, site.scheme);
        bindText(2, site.host);
        sqlite3_bind_int64(s_, 3, site.port);
        bindBlob(4, member);
    }
    void bindText(int n, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not outlive the step.
        sqlite3_bind_text(s_, n, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int n, const std::string& bytes) {
        sqlite3_bind_blob(s_, n, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    void bindOptional(int n, const std::optional<FollowTime>& t) {
        if (t)
            sqlite3_bind_int64(s_, n, secondsOf(*t));
        else
            sqlite3_bind_null(s_, n);
    }

    std::string bytes(int column) const {
        // Also reads TEXT columns as raw bytes; a NULL or zero-length value gives a null pointer
        // and so an empty string.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(s_, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(s_, column)))
                    : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(s_, column); }
    std::optional<FollowTime> optionalTime(int column) const {
        // Checked first because integer would read NULL as 0, the epoch.
        if (sqlite3_column_type(s_, column) == SQLITE_NULL)
            return std::nullopt;
        return timeOf(integer(column));
    }

    // A row read with `columns` in their order.
    FollowedMember member() const {
        FollowedMember m;
        m.site = {bytes(0), bytes(1), static_cast<std::int32_t>(integer(2))};
        m.member = bytes(3);
        m.folder = bytes(4);
        m.added = timeOf(integer(5));
        m.lastCheck = optionalTime(6);
        m.lastNewPicture = optionalTime(7);
        m.savedByLastCheck = integer(8);
        m.schedule.nextCheck = timeOf(integer(9));
        m.schedule.interval = std::chrono::seconds(integer(10));
        m.schedule.failuresInRow = integer(11);
        m.schedule.notFoundInRow = integer(12);
        m.schedule.firstNotFound = optionalTime(13);
        m.schedule.state = stateOf(bytes(14));
        return m;
    }

private:
    sqlite3_stmt* s_ = nullptr;
    int code_;
};

std::string selectSql(const std::string& tail) {
    return std::string("SELECT ") + columns + " FROM followed" + tail;
}

int execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

Text reasonOf(int code) {
    // Extended result codes, asked for at open, keep the primary code in the low byte, so masking
    // sends e.g. SQLITE_BUSY_SNAPSHOT to the SQLITE_BUSY case.
    switch (code & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return utf8ToGbk("文件已损坏");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return utf8ToGbk("被另一个程序锁住");
    case SQLITE_CANTOPEN:
        return utf8ToGbk("无法打开文件");
    case SQLITE_READONLY:
        return utf8ToGbk("磁盘或文件是只读的");
    case SQLITE_FULL:
        return utf8ToGbk("磁盘已满");
    default:
        // Any other code gets SQLite's own description, turned into GBK.
        return utf8ToGbk(sqlite3_errstr(code));
    }
}

// The rows a statement gives until its end; false on an error (its code in `code`).
bool readAll(Statement& s, std::vector<FollowedMember>& rows, int& code) {
    // A failure mid-way leaves the rows read so far; callers drop them.
    while ((code = sqlite3_step(s.get())) == SQLITE_ROW)
        rows.push_back(s.member());
    return code == SQLITE_DONE;
}

} // namespace

FollowSite followSiteOf(const AlbumHostAddress& host) {
    // The trailing slash makes a whole URL for the url helpers; any scheme they do not find secure
    // is stored as http.
    const Text address = host.scheme + "://" + host.host + "/";
    return {urlIsSecure(address) ? "https" : "http", urlHost(address), urlPort(address)};
}

std::unique_ptr<FollowList> FollowList::open(const std::filesystem::path& archive, Text& problem,
                                             std::chrono::milliseconds busyTimeout) {
    sqlite3* db = nullptr;
    // sqlite3_open_v2 may hand back a handle even when it fails, so every refusal closes db as
    // well; closing null does nothing.
    const auto refuse = [&](const Text& reason) -> std::unique_ptr<FollowList> {
        sqlite3_close_v2(db);
        problem = reason;
        return nullptr;
    };
    // Never made here: only the archive makes its file.
    int code = sqlite3_open_v2(archive.c_str(), &db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                               nullptr);
    if (code != SQLITE_OK)
        return refuse(reasonOf(code));
    // Waits up to busyTimeout for another connection's lock before giving up with SQLITE_BUSY.
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
    // SQLite opens a write-protected file read-only rather than failing, so that case is caught
    // here.
    if (sqlite3_db_readonly(db, "main") == 1)
        return refuse(reasonOf(SQLITE_READONLY));

    Statement version(db, "PRAGMA user_version");
    if (version.prepared() != SQLITE_OK)
        return refuse(reasonOf(version.prepared()));
    code = sqlite3_step(version.get());
    if (code != SQLITE_ROW)
        return refuse(reasonOf(code));
    // A user_version never set reads 0; only a file whose version was set is taken as an archive.
    if (version.integer(0) == 0)
        return refuse(utf8ToGbk("它不是下载记录"));

    // The archive has put the file in WAL mode, which stays with the file; the sync level
    // is each connection's own.
    if ((code = execute(db, "PRAGMA synchronous=NORMAL")) != SQLITE_OK ||
        (code = execute(db, createTable)) != SQLITE_OK)
        return refuse(reasonOf(code));
    problem.clear();
    return std::unique_ptr<FollowList>(new FollowList(db));
}

FollowList::FollowList(sqlite3* db) : db_(db) {}

FollowList::~FollowList() {
    sqlite3_close_v2(db_);
}

// Always false, so bool methods can end with it.
bool FollowList::fail(int code) {
    problem_ = reasonOf(code);
    return false;
}

std::optional<FollowedMember> FollowList::follow(const FollowSite& site, const Text& member,
                                                 const std::filesystem::path& folder,
                                                 FollowTime now) {
    problem_.clear();
    // freshSchedule gives the nextCheck and interval of a new follow; the counts and the state are
    // set in the SQL.
    const FollowSchedule fresh = freshSchedule(now);
    // One statement: a new row, or the member's row brought back with the schedule of a
    // new one; when it began and what its checks found stay.
    Statement s(db_, "INSERT INTO followed(scheme, host, port, member, folder, added, "
                     "next_check, interval_s, failures_in_row, not_found_in_row, "
                     "first_not_found, state) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, 0, "
                     "NULL, 'following') ON CONFLICT(scheme, host, port, member) DO UPDATE SET "
                     "folder = excluded.folder, next_check = excluded.next_check, "
                     "interval_s = excluded.interval_s, failures_in_row = 0, "
                     "not_found_in_row = 0, first_not_found = NULL, state = 'following'");
    if (s.prepared() != SQLITE_OK) {
        fail(s.prepared());
        return std::nullopt;
    }
    s.bindKey(site, member);
    // Stored absolute and normalised, so one folder given two ways stores the same bytes.
    s.bindBlob(5, absoluteFolder(folder).string());
    sqlite3_bind_int64(s.get(), 6, secondsOf(now));
    sqlite3_bind_int64(s.get(), 7, secondsOf(fresh.nextCheck));
    sqlite3_bind_int64(s.get(), 8, fresh.interval.count());
    const int code = sqlite3_step(s.get());
    if (code != SQLITE_DONE) {
        fail(code);
        return std::nullopt;
    }
    // Reread so the caller sees a returning member's kept fields, such as added and lastCheck; a
    // failed reread leaves its reason in problem_.
    return find(site, member);
}

bool FollowList::unfollow(const FollowSite& site, const Text& member) {
    problem_.clear();
    Statement s(db_, std::string("DELETE FROM followed") + byKey);
    if (s.prepared() != SQLITE_OK)
        return fail(s.prepared());
    s.bindKey(site, member);
    const int code = sqlite3_step(s.get());
    if (code != SQLITE_DONE)
        return fail(code);
    // Zero rows changed means the member was not followed: false, with problem_ empty.
    return sqlite3_changes(db_) > 0;
}

FollowChange FollowList::pause(const FollowSite& site, const Text& member) {
    return changeState(site, member, FollowState::following, FollowState::paused);
}

FollowChange FollowList::resume(const FollowSite& site, const Text& member) {
    return changeState(site, member, FollowState::paused, FollowState::following);
}

FollowChange FollowList::changeState(const FollowSite& site, const Text& member, FollowState from,
                                     FollowState to) {
    problem_.clear();
    // The state condition allows the change only from `from`: pausing a paused or gone member
    // changes no row.
    Statement s(db_, std::string("UPDATE followed SET state = ?5") + byKey + " AND state = ?6");
    if (s.prepared() != SQLITE_OK) {
        fail(s.prepared());
        return FollowChange::failed;
    }
    s.bindKey(site, member);
    s.bindText(5, followStateWord(to));
    s.bindText(6, followStateWord(from));
    const int code = sqlite3_step(s.get());
    if (code != SQLITE_DONE) {
        fail(code);
        return FollowChange::failed;
    }
    if (sqlite3_changes(db_) > 0)
        return FollowChange::changed;
    // When no row changed, find tells a member in another state (unchanged, e.g. resuming a gone
    // one) from a missing one; a failure inside find leaves problem_ set, which reads as failed.
    if (find(site, member))
        return FollowChange::unchanged;
    return problem_.empty() ? FollowChange::notFollowed : FollowChange::failed;
}

std::optional<FollowedMember> FollowList::find(const FollowSite& site, const Text& member) {
    // Cleared here too, so an earlier problem does not outlive a good lookup.
    problem_.clear();
    Statement s(db_, selectSql(byKey));
    if (s.prepared() != SQLITE_OK) {
        fail(s.prepared());
        return std::nullopt;
    }
    s.bindKey(site, member);
    const int code = sqlite3_step(s.get());
    // The key is the primary key, so there is one row at most.
    if (code == SQLITE_ROW)
        return s.member();
    if (code != SQLITE_DONE)
        fail(code);
    return std::nullopt;
}

std::vector<FollowedMember> FollowList::all() {
    problem_.clear();
    std::vector<FollowedMember> rows;
    Statement s(db_, selectSql(" ORDER BY scheme, host, port, member"));
    int code = s.prepared();
    // When preparing fails, readAll is not reached and code keeps the prepare's code.
    if (code != SQLITE_OK || !readAll(s, rows, code)) {
        fail(code);
        return std::vector<FollowedMember>{};
    }
    return rows;
}

std::vector<FollowedMember> FollowList::due(FollowTime now) {
    problem_.clear();
    std::vector<FollowedMember> rows;
    Statement s(db_, selectSql(" WHERE state = 'following' AND next_check <= ?1 "
                               "ORDER BY next_check, scheme, host, port, member"));
    int code = s.prepared();
    // As in all, an empty list with problem_ set means failure; with problem_ empty, nothing is
    // due.
    if (code != SQLITE_OK) {
        fail(code);
        return rows;
    }
    // Equal counts as due; the order puts the longest-waiting member first.
    sqlite3_bind_int64(s.get(), 1, secondsOf(now));
    if (!readAll(s, rows, code)) {
        fail(code);
        return std::vector<FollowedMember>{};
    }
    return rows;
}

std::optional<FollowedMember> FollowList::recordCheck(const FollowSite& site, const Text& member,
                                                      CheckResult result, std::int64_t saved,
                                                      FollowTime now) {
    problem_.clear();
    // Read, reckon and write in one transaction that holds the write lock from its start:
    // a pause made meanwhile elsewhere is either seen here or made after this.
    int code = execute(db_, "BEGIN IMMEDIATE");
    if (code != SQLITE_OK) {
        fail(code);
        return std::nullopt;
    }
    // With SQLITE_OK nothing is recorded: a missing member leaves problem_ as find left it, empty
    // when the lookup itself worked.
    const auto rollback = [this](int failure) -> std::optional<FollowedMember> {
        execute(db_, "ROLLBACK");
        if (failure != SQLITE_OK)
            fail(failure);
        return std::nullopt;
    };
    // Read inside the transaction, so the row reckoned is the row written.
    std::optional<FollowedMember> row = find(site, member);
    if (!row)
        return rollback(SQLITE_OK);

    row->schedule = afterCheck(row->schedule, result, now);
    row->lastCheck = now;
    row->savedByLastCheck = saved;
    // A check that saved nothing keeps the earlier lastNewPicture.
    if (saved > 0)
        row->lastNewPicture = now;
    // Every schedule column is written back as afterCheck left it, state included.
    Statement s(db_, std::string("UPDATE followed SET last_check = ?5, last_new_picture = ?6, "
                                 "saved_by_last_check = ?7, next_check = ?8, interval_s = ?9, "
                                 "failures_in_row = ?10, not_found_in_row = ?11, "
                                 "first_not_found = ?12, state = ?13") +
                         byKey);
    if (s.prepared() != SQLITE_OK)
        return rollback(s.prepared());
    s.bindKey(site, member);
    s.bindOptional(5, row->lastCheck);
    s.bindOptional(6, row->lastNewPicture);
    sqlite3_bind_int64(s.get(), 7, row->savedByLastCheck);
    sqlite3_bind_int64(s.get(), 8, secondsOf(row->schedule.nextCheck));
    sqlite3_bind_int64(s.get(), 9, row->schedule.interval.count());
    sqlite3_bind_int64(s.get(), 10, row->schedule.failuresInRow);
    sqlite3_bind_int64(s.get(), 11, row->schedule.notFoundInRow);
    s.bindOptional(12, row->schedule.firstNotFound);
    s.bindText(13, followStateWord(row->schedule.state));
    if ((code = sqlite3_step(s.get())) != SQLITE_DONE)
        return rollback(code);
    // A COMMIT that fails, e.g. with SQLITE_BUSY, can leave the transaction open; the rollback
    // ends it.
    if ((code = execute(db_, "COMMIT")) != SQLITE_OK)
        return rollback(code);
    return row;
}

} // namespace pv
