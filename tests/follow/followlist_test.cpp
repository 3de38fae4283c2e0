/*
 * Tests the list of followed members kept in the download archive's SQLite file. It covers adding,
 * forgetting, pausing and resuming members, which members are due for a check, and how recorded
 * checks change their schedule. The fixture prepares an archive file through a separate SQLite
 * connection, then opens a FollowList on it. Tests drive the list with fixed times counted from
 * `start` and read rows back through find, all and due. Some tests open a second list or use raw
 * SQLite, to show that the list works from the file and that opening leaves a refused file
 * unchanged.
 */
#include "download/scratchfolder.h"
#include "follow/followlist.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

namespace pv {
namespace {

std::string stateName(FollowState s) {
    return followStateWord(s);
}

using namespace std::chrono_literals;
using std::chrono::seconds;

// A fixed point in time, so every due time and interval below is exact; tests add to it and never
// read the clock.
const FollowTime start{seconds(1'800'000'000)};
// Other tests change one of scheme, host or port from this site to show that each is part of a
// member's key.
const FollowSite local{"http", "127.0.0.1", 8642};

// Runs `sql` on the file through a connection of its own, as another process would.
void runSql(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // `error` is set only when the call fails, and sqlite3_free accepts the null it holds
    // otherwise.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    sqlite3_close(db);
}

// A folder holding an archive file as the download archive leaves it once opened: in WAL
// mode with its schema version set.
class FollowListFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The file is prepared before the list is opened because FollowList::open refuses a
        // missing file or a database without the archive's layout, as FollowListOpen below shows.
        runSql(file(), "PRAGMA journal_mode=WAL; PRAGMA user_version=1;");
        list_ = openList();
        ASSERT_TRUE(list_);
    }
    std::filesystem::path file() const { return folder_.path() / "archive.sqlite3"; }
    std::unique_ptr<FollowList> openList() {
        Text problem;
        auto list = FollowList::open(file(), problem);
        // The problem text is GBK, so it is converted before it is streamed into a failure
        // message.
        EXPECT_TRUE(problem.empty()) << gbkToUtf8(problem);
        return list;
    }
    // On failure this records the list's problem and returns a default row, so the test goes on
    // with failing expectations instead of dereferencing an empty optional.
    FollowedMember follow(const Text& member, FollowTime now = start) {
        auto row = list_->follow(local, member, folder_.path() / "saved", now);
        EXPECT_TRUE(row) << gbkToUtf8(list_->problem());
        return row.value_or(FollowedMember{});
    }
    std::vector<Text> members(const std::vector<FollowedMember>& rows) {
        std::vector<Text> names;
        for (const auto& r : rows)
            names.push_back(r.member);
        return names;
    }

    test::ScratchFolder folder_;
    std::unique_ptr<FollowList> list_;
};

// A port that is left out takes the scheme's default, 80 or 443, and the host is lower-cased:
// Example.TEST:8443 gives example.test and 8443.
TEST(FollowSiteOf, SchemeHostAndPortAsTheArchiveKeysThem) {
    struct Case {
        AlbumHostAddress host;
        FollowSite site;
    } cases[] = {
        {{"http", "127.0.0.1:8642"}, {"http", "127.0.0.1", 8642}},
        {{"http", "example.test"}, {"http", "example.test", 80}},
        {{"https", "example.test"}, {"https", "example.test", 443}},
        {{"https", "Example.TEST:8443"}, {"https", "example.test", 8443}},
    };
    for (const auto& c : cases) {
        const FollowSite site = followSiteOf(c.host);
        EXPECT_EQ(site.scheme, c.site.scheme) << c.host.host;
        EXPECT_EQ(site.host, c.site.host) << c.host.host;
        EXPECT_EQ(site.port, c.site.port) << c.host.host;
    }
}

// A fresh schedule's next check is the follow time itself, so due(start) already returns the new
// member.
TEST_F(FollowListFile, FollowAddsAMemberDueAtOnce) {
    const FollowedMember erin = follow("erin");
    EXPECT_EQ(erin.site, local);
    EXPECT_EQ(erin.member, "erin");
    EXPECT_EQ(erin.folder, folder_.path() / "saved");
    EXPECT_EQ(erin.added, start);
    EXPECT_FALSE(erin.lastCheck);
    EXPECT_FALSE(erin.lastNewPicture);
    EXPECT_EQ(erin.savedByLastCheck, 0);
    EXPECT_EQ(erin.schedule, freshSchedule(start));
    EXPECT_EQ(members(list_->due(start)), std::vector<Text>{"erin"});
}

// A relative folder is resolved against the working directory and normalised, so a/../b/ becomes
// <scratch>/b. The directory is restored before the ASSERT, because a failing ASSERT returns early
// and would leave the directory changed for later tests.
TEST_F(FollowListFile, FolderKeptAbsoluteWithoutItsLastSlash) {
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    const auto row = list_->follow(local, "erin", "a/../b/", start);
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->folder, folder_.path() / "b");
}

// Scheme, host, port and the exact name bytes each make a separate row, and a repeated follow adds
// none, which leaves six. all() orders rows by site and then by name bytes: Erin (0x45), then erin
// (0x65), then the GBK name starting with 0xCD.
TEST_F(FollowListFile, MembersKeyedBySiteAndExactName) {
    follow("erin");
    follow("Erin");
    follow("\xCD\xBC"); // GBK bytes kept as they are
    ASSERT_TRUE(list_->follow({"https", "127.0.0.1", 8642}, "erin", "/x", start));
    ASSERT_TRUE(list_->follow({"http", "127.0.0.1", 8643}, "erin", "/x", start));
    ASSERT_TRUE(list_->follow({"http", "localhost", 8642}, "erin", "/x", start));
    follow("erin"); // again: still one row
    const auto rows = list_->all();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].site, (FollowSite{"http", "127.0.0.1", 8642}));
    EXPECT_EQ(members({rows[0], rows[1], rows[2]}),
              (std::vector<Text>{"Erin", "erin", "\xCD\xBC"}));
    EXPECT_EQ(rows[3].site, (FollowSite{"http", "127.0.0.1", 8643}));
    EXPECT_EQ(rows[4].site, (FollowSite{"http", "localhost", 8642}));
    EXPECT_EQ(rows[5].site, (FollowSite{"https", "127.0.0.1", 8642}));
}

// An absent member gives false without a problem; the same name under https is a different member,
// so bob stays.
TEST_F(FollowListFile, UnfollowForgetsOnlyThatMember) {
    follow("erin");
    follow("bob");
    EXPECT_TRUE(list_->unfollow(local, "erin"));
    EXPECT_FALSE(list_->find(local, "erin"));
    EXPECT_FALSE(list_->unfollow(local, "erin"));
    EXPECT_TRUE(list_->problem().empty());
    EXPECT_FALSE(list_->unfollow({"https", "127.0.0.1", 8642}, "bob"));
    EXPECT_EQ(members(list_->all()), std::vector<Text>{"bob"});
}

TEST_F(FollowListFile, PauseAndResumeTable) {
    follow("following");
    follow("paused");
    ASSERT_EQ(list_->pause(local, "paused"), FollowChange::changed);
    follow("gone");
    FollowTime now = start;
    // Three not-found checks spanning 72h make this member gone.
    for (auto after : {0h, 36h, 36h})
        ASSERT_TRUE(list_->recordCheck(local, "gone", CheckResult::notFound, 0, now += after));

    struct Case {
        const char* member;
        bool pause;
        FollowChange change;
        const char* state; // afterwards
    } cases[] = {
        {"following", false, FollowChange::unchanged, "following"},
        {"following", true, FollowChange::changed, "paused"},
        {"following", true, FollowChange::unchanged, "paused"},
        {"following", false, FollowChange::changed, "following"},
        {"paused", false, FollowChange::changed, "following"},
        {"gone", false, FollowChange::unchanged, "gone"},
        {"gone", true, FollowChange::unchanged, "gone"},
        {"nobody", true, FollowChange::notFollowed, nullptr},
        {"nobody", false, FollowChange::notFollowed, nullptr},
    };
    // The cases run in order on one list, so each starts from the state the previous one left. A
    // gone member stays gone, and an unknown one yields notFollowed and no row, which compares as
    // an empty word.
    for (const auto& c : cases) {
        const FollowChange change =
            c.pause ? list_->pause(local, c.member) : list_->resume(local, c.member);
        EXPECT_EQ(change, c.change) << c.member << (c.pause ? " pause" : " resume");
        const auto row = list_->find(local, c.member);
        EXPECT_EQ(row ? stateName(row->schedule.state) : "", c.state ? c.state : "") << c.member;
    }
}

// due(t) lists following members whose next check is at or before t, earliest first. Paused and
// gone members are left out however late they are; once resumed, the paused member returns ahead
// of late (start+2h).
TEST_F(FollowListFile, DueAtItsTimeOnlyWhenFollowingLongestOverdueFirst) {
    follow("late", start + 2h);
    follow("early", start);
    follow("paused", start);
    follow("gone", start);
    ASSERT_EQ(list_->pause(local, "paused"), FollowChange::changed);
    FollowTime now = start;
    for (auto after : {0h, 36h, 36h})
        ASSERT_TRUE(list_->recordCheck(local, "gone", CheckResult::notFound, 0, now += after));
    // "gone" is now far past its next check, and still not due.
    const FollowTime later = now + 1000h;
    EXPECT_EQ(members(list_->due(start - 1s)), std::vector<Text>{});
    EXPECT_EQ(members(list_->due(start)), std::vector<Text>{"early"});
    EXPECT_EQ(members(list_->due(start + 2h - 1s)), std::vector<Text>{"early"});
    EXPECT_EQ(members(list_->due(start + 2h)), (std::vector<Text>{"early", "late"}));
    EXPECT_EQ(members(list_->due(later)), (std::vector<Text>{"early", "late"}));
    ASSERT_EQ(list_->resume(local, "paused"), FollowChange::changed);
    EXPECT_EQ(members(list_->due(later)), (std::vector<Text>{"early", "paused", "late"}));
}

// New pictures halve the first 6h interval to 3h and nothing new doubles it back to 6h. A failure
// keeps the interval and sets the next check 15 minutes ahead, and lastNewPicture moves only on
// new pictures.
TEST_F(FollowListFile, ChecksRecordedThroughTheSchedule) {
    follow("erin");
    auto row = list_->recordCheck(local, "erin", CheckResult::newPictures, 3, start + 1min);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->lastCheck, start + 1min);
    EXPECT_EQ(row->lastNewPicture, start + 1min);
    EXPECT_EQ(row->savedByLastCheck, 3);
    EXPECT_EQ(row->schedule.interval, 3h);
    EXPECT_EQ(row->schedule.nextCheck, start + 1min + 3h);

    row = list_->recordCheck(local, "erin", CheckResult::nothingNew, 0, start + 4h);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->lastCheck, start + 4h);
    EXPECT_EQ(row->lastNewPicture, start + 1min); // the check that found some
    EXPECT_EQ(row->savedByLastCheck, 0);
    EXPECT_EQ(row->schedule.interval, 6h);

    row = list_->recordCheck(local, "erin", CheckResult::failed, 0, start + 10h);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->schedule.failuresInRow, 1);
    EXPECT_EQ(row->schedule.nextCheck, start + 10h + 15min);

    // What was written is what is read back, by this connection and by a new one.
    const auto stored = list_->find(local, "erin");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->schedule, row->schedule);
    // Resetting closes the first connection, so the reopened list has to read the row back from
    // the file.
    list_.reset();
    list_ = openList();
    const auto reopened = list_->find(local, "erin");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->schedule, row->schedule);
    EXPECT_EQ(reopened->lastCheck, row->lastCheck);
    EXPECT_EQ(reopened->lastNewPicture, row->lastNewPicture);
    EXPECT_EQ(reopened->added, start);
}

// Not-found checks at 0, 36h and 72h make the member gone. Following again gives a fresh schedule
// and the new folder, but keeps the time following began and the last check.
TEST_F(FollowListFile, GoneAfterThreeNotFoundOverThreeDaysRevivedByFollowingAgain) {
    follow("erin");
    FollowTime now = start;
    std::optional<FollowedMember> row;
    for (auto after : {0h, 36h, 36h})
        row = list_->recordCheck(local, "erin", CheckResult::notFound, 0, now += after);
    ASSERT_TRUE(row);
    EXPECT_EQ(stateName(row->schedule.state), "gone");
    EXPECT_EQ(row->schedule.firstNotFound, start);
    EXPECT_TRUE(list_->due(now + 1000h).empty());

    const auto again = list_->follow(local, "erin", folder_.path() / "elsewhere", now + 1h);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->schedule, freshSchedule(now + 1h));
    EXPECT_EQ(again->folder, folder_.path() / "elsewhere");
    EXPECT_EQ(again->added, start);   // following began then
    EXPECT_EQ(again->lastCheck, now); // and the checks stay on record
    EXPECT_EQ(members(list_->due(now + 1h)), std::vector<Text>{"erin"});
}

TEST_F(FollowListFile, CheckOfAMemberNoLongerFollowedDoesNotBringItBack) {
    follow("erin");
    ASSERT_TRUE(list_->unfollow(local, "erin"));
    // No row is returned and no problem is set, and the member is not inserted again.
    EXPECT_FALSE(list_->recordCheck(local, "erin", CheckResult::newPictures, 5, start));
    EXPECT_TRUE(list_->problem().empty());
    EXPECT_TRUE(list_->all().empty());
}

// list_ records a check after the other connection has paused the row, and the row stays paused,
// so recordCheck works from the row as stored rather than from what list_ last wrote.
TEST_F(FollowListFile, TwoConnectionsSeeEachOthersChanges) {
    auto other = openList();
    ASSERT_TRUE(other);
    follow("erin");
    ASSERT_EQ(other->pause(local, "erin"), FollowChange::changed);
    const auto row = list_->recordCheck(local, "erin", CheckResult::nothingNew, 0, start);
    ASSERT_TRUE(row);
    EXPECT_EQ(stateName(row->schedule.state), "paused"); // the pause is not overwritten
    EXPECT_EQ(stateName(other->find(local, "erin")->schedule.state), "paused");
}

// open never creates or lays out a file: a missing file is not made, non-database bytes keep their
// digest, and a foreign database gets no followed table. Each refusal sets a problem, with
// different text for a damaged file and for a database of another layout.
TEST(FollowListOpen, RefusesWhatIsNoArchiveAndLeavesItAlone) {
    test::ScratchFolder folder;
    Text problem;
    // Missing: the archive makes its file, not the list.
    EXPECT_FALSE(FollowList::open(folder.path() / "missing.sqlite3", problem));
    EXPECT_FALSE(problem.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing.sqlite3"));

    // Not a database.
    folder.addFile("text.sqlite3", std::string(4096, 'x'));
    problem.clear();
    EXPECT_FALSE(FollowList::open(folder.path() / "text.sqlite3", problem));
    EXPECT_EQ(gbkToUtf8(problem), "文件已损坏");
    EXPECT_EQ(folder.entries().at("text.sqlite3"), test::digest(std::string(4096, 'x')));

    // A database the archive has not laid out: no table is added to it.
    runSql(folder.path() / "other.sqlite3", "CREATE TABLE t(x);");
    problem.clear();
    EXPECT_FALSE(FollowList::open(folder.path() / "other.sqlite3", problem));
    EXPECT_EQ(gbkToUtf8(problem), "它不是下载记录");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder.path() / "other.sqlite3").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // A count of zero shows that the refused open added no followed table.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'followed'",
                                 -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

} // namespace
} // namespace pv
