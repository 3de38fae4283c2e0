#include "download/freename.h"
#include "download/openpicture.h"
#include "download/pendingpicture.h"
#include "download/placeholderpicture.h"
#include "download/unnamedpicture.h"
#include "scratchfolder.h"
#include "support/deadline.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace pv {
namespace {

namespace fs = std::filesystem;

TEST(FileName, TextAfterTheLastSlash) {
    struct Case {
        Text address, name;
    } cases[] = {
        {"http://h/a/pic/a.jpg", "a.jpg"},
        {"a.jpg", "a.jpg"},      // no slash: the whole text
        {"http://h/a/pic/", ""}, // ends in "/": empty
        {"", ""},
        {"http://h/pic/a.jpg?x=1/y", "y"},       // the query is not removed...
        {"http://h/pic/a.jpg?x=1", "a.jpg?x=1"}, // ...nor decoded
        {"http://h/pic/%E5%9B%BE.jpg", "%E5%9B%BE.jpg"},
        {"http://h/pic/\xCD\xBC.jpg", "\xCD\xBC.jpg"}, // GBK bytes kept
        {"http://h/pic/\x81/b", "\x81/b"},             // a "/" behind a lead byte is no separator
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileNameOf(c.address), c.name) << c.address;
}

TEST(CandidateName, CounterAtTheFirstDotOrAtTheEnd) {
    struct Case {
        Text fileName;
        std::int64_t k;
        Text candidate;
    } cases[] = {
        {"a.jpg", 0, "a.jpg"},
        {"a.jpg", 1, "a(1).jpg"},
        {"a.jpg", 2, "a(2).jpg"}, // made from the name, not from a(1).jpg
        {"a.jpg", 10, "a(10).jpg"},
        {"x.y.jpg", 1, "x(1).y.jpg"},
        {"photo", 1, "photo(1)"},
        {".hidden", 1, "(1).hidden"},
        {"a.", 3, "a(3)."},
        {"\xCD\xBC.jpg", 1, "\xCD\xBC(1).jpg"},
        // 0xA3 0x2E is one double-byte character: its second byte is not a dot.
        {"\xA3.b.jpg", 1, "\xA3.b(1).jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(candidateName(c.fileName, c.k), c.candidate) << c.fileName << " " << c.k;
}

TEST(CompletedFolder, SeparatorAppendedOnce) {
    EXPECT_EQ(completedFolder("/tmp/pictures"), "/tmp/pictures/");
    EXPECT_EQ(completedFolder("/tmp/pictures/"), "/tmp/pictures/");
    EXPECT_EQ(completedFolder("/"), "/");
}

// What is in the folder before, the file name, and the name reserved (empty: refused).
struct ReserveCase {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> directories;
    std::vector<std::string> links; // dangling symbolic links
    Text fileName;
    std::string reserved;
};

TEST(ReserveFreeName, FirstFreeCandidateOrRefused) {
    test::Deadline deadline(std::chrono::seconds(10), "the free-name search");
    const ReserveCase cases[] = {
        {"empty folder", {}, {}, {}, "a.jpg", "a.jpg"},
        {"two taken", {"a.jpg", "a(1).jpg"}, {}, {}, "a.jpg", "a(2).jpg"},
        {"a gap is filled", {"a.jpg", "a(2).jpg"}, {}, {}, "a.jpg", "a(1).jpg"},
        {"two dots", {"x.y.jpg"}, {}, {}, "x.y.jpg", "x(1).y.jpg"},
        {"no dot", {"photo"}, {}, {}, "photo", "photo(1)"},
        {"a directory in the way", {}, {"a.jpg"}, {}, "a.jpg", "a(1).jpg"},
        {"a dangling link in the way", {}, {}, {"a.jpg"}, "a.jpg", "a(1).jpg"},
        {"GBK name saved as UTF-8", {}, {}, {}, "\xCD\xBC.jpg", "图.jpg"},
        {"GBK name taken in UTF-8", {"图.jpg"}, {}, {}, "\xCD\xBC.jpg", "图(1).jpg"},
        {"empty name", {}, {}, {}, "", ""},
        {"dot", {}, {}, {}, ".", ""},
        {"dot dot", {}, {}, {}, "..", ""},
        {"longer than a file name may be", {}, {}, {}, Text(256, 'a'), ""},
        {"as long as a file name may be", {}, {}, {}, Text(255, 'a'), std::string(255, 'a')},
        {"counter makes it too long", {std::string(255, 'a')}, {}, {}, Text(255, 'a'), ""},
        {"slash hidden behind a lead byte", {}, {}, {}, "\x81/b", ""},
        {"line break", {}, {}, {}, "crlf\r\nX.jpg", "crlf__X.jpg"},
        {"every control byte", {}, {}, {}, "\x01\x1F\t\x7F\x20~.jpg", "____ ~.jpg"},
        {"replaced name taken",
         {"a_b.jpg"},
         {},
         {},
         "a\x1B"
         "b.jpg",
         "a_b(1).jpg"},
        {"GBK around a control byte", {}, {}, {}, "\xCD\xBC\n\xCD\xBC", "图_图"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchFolder folder;
        for (const auto& f : c.files)
            folder.addFile(f, "old " + f);
        for (const auto& d : c.directories)
            fs::create_directory(folder.path() / d);
        for (const auto& l : c.links)
            fs::create_symlink(folder.path() / "nowhere", folder.path() / l);
        const auto before = folder.entries();

        const std::string path = reserveFreeName(folder.text() + "/", c.fileName);

        auto after = folder.entries();
        if (c.reserved.empty()) {
            EXPECT_EQ(path, "");
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(path, folder.text() + "/" + c.reserved);
            ASSERT_EQ(after.count(c.reserved), 1u);
            EXPECT_EQ(after[c.reserved], ""); // an empty placeholder
            after.erase(c.reserved);
            EXPECT_EQ(after, before); // nothing else touched
        }
    }
}

TEST(ReserveFreeName, FolderThatCannotTakeAFile) {
    test::Deadline deadline(std::chrono::seconds(5), "the free-name search");
    test::ScratchFolder folder;
    EXPECT_EQ(reserveFreeName(folder.text() + "/missing/", "a.jpg"), "");
}

// The candidates offered in order, each once, until one is claimed; a refusal ends the
// search there, and so does the last candidate there may be.
TEST(ClaimFreeName, OffersEachCandidateOnceUntilClaimedOrRefused) {
    test::Deadline deadline(std::chrono::seconds(10), "the free-name search");
    constexpr std::int64_t last = maxNameCandidates - 1; // the last candidate's counter
    const struct {
        const char* what;
        std::int64_t taken; // candidates answered "taken" before the last answer
        Claim answer;       // the last answer
        std::string result;
    } cases[] = {
        {"free at once", 0, Claim::claimed, "/f/a.jpg"},
        {"three taken", 3, Claim::claimed, "/f/a(3).jpg"},
        {"refused at once", 0, Claim::refused, ""},
        {"refused after two taken", 2, Claim::refused, ""},
        {"free at the last candidate", last, Claim::claimed,
         "/f/a(" + std::to_string(last) + ").jpg"},
        {"every candidate taken", maxNameCandidates, Claim::claimed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::int64_t offered = 0;
        std::int64_t outOfTurn = 0; // candidates not offered in their turn
        const std::string got = claimFreeName("/f/", "a.jpg", [&](const std::string& path) {
            if (path != "/f/" + candidateName("a.jpg", offered))
                ++outOfTurn;
            if (++offered > maxNameCandidates)
                return Claim::refused; // a search that does not end by itself ends here
            return offered <= c.taken ? Claim::taken : c.answer;
        });
        EXPECT_EQ(got, c.result);
        EXPECT_EQ(offered, std::min(c.taken + 1, maxNameCandidates));
        EXPECT_EQ(outOfTurn, 0);
    }
}

TEST(ReserveFreeName, ThreadsNeverShareAName) {
    test::Deadline deadline(std::chrono::seconds(20), "the free-name search");
    test::ScratchFolder folder;
    constexpr int threads = 10;
    constexpr int each = 20;
    std::vector<std::vector<std::string>> got(threads);
    std::vector<std::thread> crew;
    for (int t = 0; t < threads; ++t)
        crew.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                got[static_cast<std::size_t>(t)].push_back(
                    reserveFreeName(folder.text() + "/", "a.jpg"));
        });
    for (auto& th : crew)
        th.join();
    std::set<std::string> names;
    for (const auto& list : got)
        for (const auto& p : list) {
            EXPECT_FALSE(p.empty());
            names.insert(p);
        }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(threads * each));
    EXPECT_EQ(folder.entries().size(), static_cast<std::size_t>(threads * each));
    EXPECT_EQ(names.count(folder.text() + "/a(199).jpg"), 1u);
}

// Both ways a picture can be saved: an unnamed file linked under a name held in memory,
// and the named way (a placeholder and a temporary file) where unnamed files are refused.
class PendingPictureTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { acceptPendingPictures(); }
    void TearDown() override { acceptPendingPictures(); }
    bool unnamed() const { return GetParam(); }
    // A picture of the way under test, not yet opened.
    std::unique_ptr<PendingPicture> make() const {
        if (unnamed())
            return std::make_unique<UnnamedPicture>();
        return std::make_unique<PlaceholderPicture>();
    }
    std::string dir() const { return folder.text() + "/"; }
    test::ScratchFolder folder;
};

TEST_P(PendingPictureTest, CommitPutsTheWholeBodyUnderTheName) {
    auto picture = make();
    ASSERT_TRUE(picture->open(dir(), "a.jpg"));
    EXPECT_EQ(pendingPictureCount(), 1u);
    // No entry at all, or a placeholder beside the temporary file.
    EXPECT_EQ(folder.entries().size(), unnamed() ? 0u : 2u);
    ASSERT_TRUE(picture->write("abc", 3));
    ASSERT_TRUE(picture->write("def", 3));
    // Nothing under the name until the body is whole.
    const auto written = folder.entries();
    EXPECT_EQ(written.count("a.jpg") ? written.at("a.jpg") : "<none>", unnamed() ? "<none>" : "");
    ASSERT_EQ(picture->commit(), Committed::saved);
    EXPECT_EQ(folder.entries(), (std::map<std::string, std::string>{{"a.jpg", "abcdef"}}));
    EXPECT_EQ(pendingPictureCount(), 0u);
}

TEST_P(PendingPictureTest, RestartEmptiesTheBody) {
    auto picture = make();
    ASSERT_TRUE(picture->open(dir(), "a.jpg"));
    ASSERT_TRUE(picture->write("first try", 9));
    ASSERT_TRUE(picture->restart());
    ASSERT_TRUE(picture->write("2nd", 3));
    EXPECT_EQ(picture->path(), dir() + "a.jpg");
    ASSERT_EQ(picture->commit(), Committed::saved);
    EXPECT_EQ(folder.entries(), (std::map<std::string, std::string>{{"a.jpg", "2nd"}}));
}

TEST_P(PendingPictureTest, AnythingButCommitLeavesNoFile) {
    {
        auto dropped = make();
        ASSERT_TRUE(dropped->open(dir(), "a.jpg"));
        ASSERT_TRUE(dropped->write("abc", 3));
    }
    auto discarded = make();
    ASSERT_TRUE(discarded->open(dir(), "a.jpg"));
    EXPECT_EQ(discarded->path(), dir() + "a.jpg"); // the dropped picture gave its name back
    discarded->cancel();
    EXPECT_EQ(discarded->commit(), Committed::failed);
    EXPECT_TRUE(folder.entries().empty());
    EXPECT_EQ(pendingPictureCount(), 0u);
}

TEST_P(PendingPictureTest, TheNameStaysReservedUntilTheEnd) {
    auto first = make();
    auto second = make();
    ASSERT_TRUE(first->open(dir(), "a.jpg"));
    ASSERT_TRUE(second->open(dir(), "a.jpg"));
    EXPECT_EQ(second->path(), dir() + "a(1).jpg");
    first->write("1", 1);
    second->write("2", 1);
    EXPECT_EQ(second->commit(), Committed::saved);
    EXPECT_EQ(first->commit(), Committed::saved);
    EXPECT_EQ(folder.entries(),
              (std::map<std::string, std::string>{{"a.jpg", "1"}, {"a(1).jpg", "2"}}));
}

TEST_P(PendingPictureTest, ThreadsNeverShareAName) {
    constexpr int threads = 10;
    constexpr int each = 10;
    std::vector<std::vector<std::unique_ptr<PendingPicture>>> got(threads);
    std::vector<std::thread> crew;
    for (int t = 0; t < threads; ++t)
        crew.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                auto picture = make();
                if (picture->open(dir(), "a.jpg") && picture->write("x", 1))
                    got[static_cast<std::size_t>(t)].push_back(std::move(picture));
            }
        });
    for (auto& th : crew)
        th.join();
    std::set<std::string> names;
    for (const auto& list : got)
        for (const auto& p : list) {
            names.insert(p->path());
            EXPECT_EQ(p->commit(), Committed::saved);
        }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(threads * each));
    EXPECT_EQ(folder.entries().size(), static_cast<std::size_t>(threads * each));
    EXPECT_EQ(names.count(dir() + "a(99).jpg"), 1u);
}

TEST_P(PendingPictureTest, EndOfProgramRemovesEverythingInFlight) {
    auto a = make();
    auto b = make();
    ASSERT_TRUE(a->open(dir(), "a.jpg"));
    ASSERT_TRUE(b->open(dir(), "b.jpg"));
    a->write("x", 1);
    removePendingPictures();
    EXPECT_TRUE(folder.entries().empty());
    // The workers go on for a moment: nothing they do may bring a file back.
    EXPECT_EQ(a->commit(), Committed::failed);
    auto late = make();
    EXPECT_FALSE(late->open(dir(), "c.jpg"));
    b->cancel();
    EXPECT_TRUE(folder.entries().empty());
}

// A commit that skips identical pictures: the bytes of the files under the name and its
// counter names decide, never their size alone; a different picture gets its counter.
TEST_P(PendingPictureTest, IdenticalBytesUnderTheNameOrACounterName) {
    const std::string big(200 * 1024, 'x'); // beyond one piece of the comparison
    std::string bigTail = big;
    bigTail.back() = 'y';
    struct Case {
        const char* what;
        std::map<std::string, std::string> before;
        std::string body;
        Identical identical;
        Committed want;
        std::string wantPath; // of the file saved or found
    };
    const std::vector<Case> cases{
        {"same bytes",
         {{"a.jpg", "abc"}},
         "abc",
         Identical::skip,
         Committed::alreadyThere,
         "a.jpg"},
        {"through a counter name",
         {{"a.jpg", "other"}, {"a(1).jpg", "abc"}},
         "abc",
         Identical::skip,
         Committed::alreadyThere,
         "a(1).jpg"},
        {"same size, other bytes",
         {{"a.jpg", "abd"}},
         "abc",
         Identical::skip,
         Committed::saved,
         "a(1).jpg"},
        {"last byte of a large picture",
         {{"a.jpg", big}},
         bigTail,
         Identical::skip,
         Committed::saved,
         "a(1).jpg"},
        {"large and the same",
         {{"a.jpg", big}},
         big,
         Identical::skip,
         Committed::alreadyThere,
         "a.jpg"},
        {"empty and the same",
         {{"a.jpg", ""}},
         "",
         Identical::skip,
         Committed::alreadyThere,
         "a.jpg"},
        {"not asked to skip",
         {{"a.jpg", "abc"}},
         "abc",
         Identical::saveAnyway,
         Committed::saved,
         "a(1).jpg"},
        {"past a free counter name nothing is looked at",
         {{"a.jpg", "other"}, {"a(2).jpg", "abc"}},
         "abc",
         Identical::skip,
         Committed::saved,
         "a(1).jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchFolder here;
        for (const auto& [name, bytes] : c.before)
            here.addFile(name, bytes);
        auto picture = make();
        ASSERT_TRUE(picture->open(here.text() + "/", "a.jpg"));
        ASSERT_TRUE(picture->write(c.body.data(), c.body.size()));
        EXPECT_EQ(picture->commit(c.identical), c.want);
        EXPECT_EQ(picture->path(), here.text() + "/" + c.wantPath);
        auto after = c.before;
        if (c.want == Committed::saved)
            after[c.wantPath] = c.body;
        std::map<std::string, std::string> want;
        for (const auto& [name, bytes] : after)
            want[name] = test::digest(bytes);
        EXPECT_EQ(here.entries(), want); // nothing overwritten, nothing left over
        EXPECT_EQ(pendingPictureCount(), 0u);
    }
}

// Another picture in flight holds a name between the file and this picture's own: an empty
// placeholder or a name held in memory is never taken for a file of the same bytes.
TEST_P(PendingPictureTest, APictureInFlightIsNotAFileAlreadyThere) {
    folder.addFile("a.jpg", "other");
    auto held = make();
    ASSERT_TRUE(held->open(dir(), "a.jpg"));
    ASSERT_EQ(held->path(), dir() + "a(1).jpg");
    auto picture = make();
    ASSERT_TRUE(picture->open(dir(), "a.jpg"));
    EXPECT_EQ(picture->commit(Identical::skip), Committed::saved); // an empty body
    EXPECT_EQ(picture->path(), dir() + "a(2).jpg");
    held->cancel();
    EXPECT_EQ(folder.entries(),
              (std::map<std::string, std::string>{{"a.jpg", "other"}, {"a(2).jpg", ""}}));
}

// The program's way: unnamed where the folder allows it, the placeholder way when switched
// off; neither in a folder that is gone.
TEST(OpenPendingPicture, ChoosesTheWayAndFailsWithoutAFolder) {
    test::ScratchFolder folder;
    const std::string dir = folder.text() + "/";
    acceptPendingPictures();
    for (const bool unnamed : {true, false}) {
        setUnnamedPictureFiles(unnamed);
        auto picture = openPendingPicture(dir, "a.jpg");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(folder.entries().size(), unnamed ? 0u : 2u);
        EXPECT_EQ(openPendingPicture(dir + "gone/", "a.jpg"), nullptr);
        picture->cancel();
        EXPECT_TRUE(folder.entries().empty());
    }
    setUnnamedPictureFiles(true);
}

INSTANTIATE_TEST_SUITE_P(Ways, PendingPictureTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Unnamed" : "Named"; });

// Faults only an unnamed picture meets: its name is held in memory alone, and its folder
// is not kept busy by any entry.
class UnnamedPictureTest : public ::testing::Test {
protected:
    static std::unique_ptr<PendingPicture> make() { return std::make_unique<UnnamedPicture>(); }
    void SetUp() override { acceptPendingPictures(); }
    void TearDown() override { acceptPendingPictures(); }
    std::string dir() const { return folder.text() + "/"; }
    test::ScratchFolder folder;
};

TEST_F(UnnamedPictureTest, ANameTakenMeanwhileGivesTheNextFreeOne) {
    auto first = make();
    auto second = make();
    ASSERT_TRUE(first->open(dir(), "a.jpg"));
    ASSERT_TRUE(second->open(dir(), "a.jpg"));
    ASSERT_EQ(first->path(), dir() + "a.jpg");
    ASSERT_EQ(folder.entries().size(), 0u) << "no unnamed files here";
    // Another program makes the chosen name, a file and a dangling link, after the choice.
    folder.addFile("a.jpg", "theirs");
    fs::create_symlink(folder.path() / "nowhere", folder.path() / "a(2).jpg");
    first->write("1", 1);
    second->write("2", 1);
    // a(1).jpg is held by the second picture, a(2).jpg is taken on disk.
    ASSERT_EQ(first->commit(), Committed::saved);
    ASSERT_EQ(second->commit(), Committed::saved);
    EXPECT_EQ(
        folder.entries(),
        (std::map<std::string, std::string>{
            {"a.jpg", "theirs"}, {"a(1).jpg", "2"}, {"a(2).jpg", "<link>"}, {"a(3).jpg", "1"}}));
    EXPECT_EQ(pendingPictureCount(), 0u);
    auto next = make(); // the names committed are no longer held in memory, but on disk
    ASSERT_TRUE(next->open(dir(), "a.jpg"));
    EXPECT_EQ(next->path(), dir() + "a(4).jpg");
}

// Another process (a second run into the folder) commits under the name this picture holds
// in memory: the same bytes there are this picture already there, never a twin beside them;
// other bytes send it to the next free name.
TEST_F(UnnamedPictureTest, TheNameItHoldsCommittedByAnotherProcess) {
    struct Case {
        const char* what;
        std::string theirs;
        std::string ours;
        Committed want;
        std::map<std::string, std::string> after;
    };
    const std::vector<Case> cases{
        {"same bytes", "abc", "abc", Committed::alreadyThere, {{"a.jpg", "abc"}}},
        {"other bytes", "abd", "abc", Committed::saved, {{"a.jpg", "abd"}, {"a(1).jpg", "abc"}}},
        {"both empty", "", "", Committed::alreadyThere, {{"a.jpg", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchFolder here;
        auto picture = make();
        ASSERT_TRUE(picture->open(here.text() + "/", "a.jpg"));
        ASSERT_EQ(picture->path(), here.text() + "/a.jpg");
        ASSERT_TRUE(picture->write(c.ours.data(), c.ours.size()));
        here.addFile("a.jpg", c.theirs);
        EXPECT_EQ(picture->commit(Identical::skip), c.want);
        EXPECT_EQ(here.entries(), c.after);
        EXPECT_EQ(pendingPictureCount(), 0u);
    }
}

TEST_F(UnnamedPictureTest, AFolderGoneMeanwhileFailsAndLeavesNothing) {
    const fs::path sub = folder.path() / "sub";
    fs::create_directory(sub);
    auto picture = make();
    ASSERT_TRUE(picture->open(sub.string() + "/", "a.jpg"));
    ASSERT_TRUE(picture->write("abc", 3));
    ASSERT_TRUE(fs::remove(sub)); // empty to the eye: the body has no entry
    EXPECT_EQ(picture->commit(), Committed::failed);
    EXPECT_TRUE(folder.entries().empty());
    EXPECT_EQ(pendingPictureCount(), 0u);
    // The name was given back: a new folder of that name offers it again.
    fs::create_directory(sub);
    auto again = make();
    ASSERT_TRUE(again->open(sub.string() + "/", "a.jpg"));
    EXPECT_EQ(again->path(), sub.string() + "/a.jpg");
}

} // namespace
} // namespace pv
