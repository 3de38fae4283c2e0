/*
 * Drives the download command and the download run end to end against an album host started for
 * each test, or a capture server that echoes each request. Most tests call listAlbum to add an
 * album and make its addresses the picture list, then downloadAllInto, which sets the picker's
 * answer on port and calls downloadAll. They check the closing message converted from GBK to
 * UTF-8, the folder's entries as names mapped to content digests, and how many picture requests
 * the host saw. Faults on the host, changed settings and a file-size limit make single pictures
 * fail, retry or stall.
 */
#include "albumhost/albumhost.h"
#include "commands/downloadcommands.h"
#include "core/crew.h"
#include "download/downloadrun.h"
#include "scratchfolder.h"
#include "support/hostoptions.h"
#include "support/httpcapture.h"
#include "support/testsupport.h"
#include "web/httpget.h"
#include "web/httptransfer.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <vector>

namespace pv {
namespace {

namespace fs = std::filesystem;
using Entries = std::map<std::string, std::string>;

// Every album the tests add is filed under this one member.
const char* const member = "tester";

// Each test gets its own started host and an empty scratch folder; the host is reset before the
// base fixture's teardown runs.
class DownloadTest : public test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        albumhost::HostOptions options = test::ownMembersHost();
        host = std::make_unique<albumhost::AlbumHost>(options);
        ASSERT_TRUE(host->start()) << host->error();
    }
    void TearDown() override {
        host.reset();
        StateFixture::TearDown();
    }

    // Adds an album of pictures with these file names and makes it the listed one.
    std::vector<albumhost::PictureInfo> listAlbum(const std::vector<std::string>& fileNames) {
        albumhost::AlbumSpec wanted;
        // A counter in the name makes each call's album distinct, so one test can list several
        // albums.
        wanted.name = "album" + std::to_string(++albums);
        for (const auto& f : fileNames)
            wanted.pictures.push_back({f, "", 0, 64, 48});
        const int k = host->addAlbum(member, wanted);
        // addAlbum returns a 1-based index, hence k - 1 into the member's albums.
        auto pictures = host->albums(member).at(static_cast<std::size_t>(k - 1)).pictures;
        // Cleared first, so only this album's pictures are downloaded and a later call replaces
        // the list.
        appState().pictureUrls.clear();
        for (const auto& p : pictures)
            appState().pictureUrls.push_back("http://" + host->hostAndPort() + p.picturePath);
        return pictures;
    }
    std::string served(const albumhost::PictureInfo& p) const {
        // Entries map each file name to a digest of its content, so expected values are built from
        // digests of what the host serves.
        return test::digest(host->contentAt(p.picturePath));
    }
    // downloadAll into `folder`; the message it closed with, in UTF-8.
    std::string downloadAllInto(const std::string& chosen) {
        port.folderAnswer = chosen;
        port.messages.clear();
        downloadAll();
        // Returns a marker rather than calling back() on an empty list, so a run that showed no
        // message fails a comparison instead of crashing.
        return port.messages.empty() ? std::string("<none>") : gbkToUtf8(port.messages.back());
    }
    std::size_t pictureRequests() const {
        const auto all = host->requests();
        // Only targets containing "/pic/" are counted, so listing pages and other requests are
        // left out.
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& r) {
            return r.target.find("/pic/") != std::string::npos;
        }));
    }

    std::unique_ptr<albumhost::AlbumHost> host;
    test::ScratchFolder folder;
    int albums = 0;
};

// The status line's figures while a run goes on: the time left is what the pictures not yet
// handled take at the pace of those handled so far.
TEST(DownloadFigures, TimeLeftAtThePaceOfThePicturesHandled) {
    using std::chrono::milliseconds;
    // rate, left and took are optional; an empty one means the figure is not shown.
    struct Case {
        const char* what;
        DownloadCounts counts;
        bool ended;
        std::optional<double> rate;
        std::optional<milliseconds> left, took;
    };
    // Builds counts from the total, the three outcomes, the bytes and the elapsed milliseconds.
    const auto counts = [](int total, int saved, int there, int failed, std::int64_t bytes,
                           int ms) {
        DownloadCounts c;
        c.total = total;
        c.saved = saved;
        c.alreadyThere = there;
        c.failed = failed;
        c.bytes = bytes;
        c.elapsed = milliseconds(ms);
        return c;
    };
    // Handled is saved + alreadyThere + failed. In the first case 2 + 1 + 1 = 4 of 10 handled in
    // 8000 ms gives 2000 ms per picture, so the 6 left take 12000 ms, and 8000 bytes in 8 s is
    // 1000 bytes a second. In the second, 99 left at 2000 ms each gives 198000 ms. With nothing
    // handled, or no time elapsed, neither rate nor time left is given, even with bytes counted.
    // Once ended, only took is set, equal to the elapsed time.
    const Case cases[] = {
        {"4 of 10 handled in 8 s: 6 more take 12 s",
         counts(10, 2, 1, 1, 8000, 8000),
         false,
         1000.0,
         milliseconds(12000),
         {}},
        {"1 of 100 in 2 s",
         counts(100, 1, 0, 0, 500, 2000),
         false,
         250.0,
         milliseconds(198000),
         {}},
        {"every one handled", counts(4, 3, 0, 1, 4000, 1000), false, 4000.0, milliseconds(0), {}},
        {"none handled yet", counts(10, 0, 0, 0, 1234, 5000), false, {}, {}, {}},
        {"no time yet", counts(10, 2, 0, 0, 10, 0), false, {}, {}, {}},
        {"ended", counts(10, 9, 0, 1, 9000, 7000), true, {}, {}, milliseconds(7000)},
    };
    // The four counts must pass through unchanged whatever the case.
    for (const Case& c : cases) {
        const DownloadFigures f = downloadFigures(c.counts, c.ended);
        EXPECT_EQ(f.total, c.counts.total) << c.what;
        EXPECT_EQ(f.saved, c.counts.saved) << c.what;
        EXPECT_EQ(f.alreadyThere, c.counts.alreadyThere) << c.what;
        EXPECT_EQ(f.failed, c.counts.failed) << c.what;
        EXPECT_EQ(f.bytesPerSecond, c.rate) << c.what;
        EXPECT_EQ(f.left, c.left) << c.what;
        EXPECT_EQ(f.took, c.took) << c.what;
    }
}

struct NamingCase {
    const char* what;
    std::vector<std::string> files;       // in the folder before
    std::vector<std::string> directories; // in the folder before
    std::vector<std::string> pictures;    // file names of the album's pictures
    std::vector<std::string> saved;       // names the pictures end up under, in album order
};

TEST_F(DownloadTest, FreeNamesInTheFolder) {
    // Free names follow a counter rule. "(n)" goes before the first dot, as in x(1).y.jpg, or at
    // the end when there is no dot. The lowest free n is taken: a(2) when a.jpg and a(1).jpg
    // exist. A directory of the same name counts as taken.
    const NamingCase cases[] = {
        {"two names taken", {"a.jpg", "a(1).jpg"}, {}, {"a.jpg"}, {"a(2).jpg"}},
        {"two dots", {"x.y.jpg"}, {}, {"x.y.jpg"}, {"x(1).y.jpg"}},
        {"no dot", {"photo"}, {}, {"photo"}, {"photo(1)"}},
        {"a directory in the way", {}, {"a.jpg"}, {"a.jpg"}, {"a(1).jpg"}},
        {"GBK name saved as UTF-8", {}, {}, {"图片 1.jpg"}, {"图片 1.jpg"}},
        {"free name", {"b.jpg"}, {}, {"a.jpg"}, {"a.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchFolder into;
        for (const auto& f : c.files)
            into.addFile(f, "old " + f);
        for (const auto& d : c.directories)
            fs::create_directory(into.path() / d);
        // Expected starts as the folder's prior contents, so files already there must come through
        // untouched.
        Entries expected = into.entries();
        const auto pictures = listAlbum(c.pictures);
        for (std::size_t i = 0; i < pictures.size(); ++i)
            expected[c.saved[i]] = served(pictures[i]);

        // The closing message carries the number of pictures saved.
        EXPECT_EQ(downloadAllInto(into.text()),
                  "已成功下载" + std::to_string(pictures.size()) + "张图片。");
        EXPECT_EQ(into.entries(), expected);
    }
}

// Addresses as a page may write them, control bytes and all: the pictures are saved, the
// bytes in their names replaced.
TEST_F(DownloadTest, ControlBytesInNamesBecomeUnderscores) {
    test::HttpCapture server;
    // The reply body is the request line itself, so each file's digest shows exactly how its
    // address was sent, here with control bytes percent-encoded.
    server.setResponder([](const std::string& request) {
        return test::ScriptedReply{test::httpReply(200, test::parseRequest(request).requestLine)};
    });
    // This existing file makes the cleaned name of the first address collide. Each control byte,
    // including CR, LF, tab and DEL, becomes one underscore, and the free-name search then yields
    // crlf__X(1).jpg.
    folder.addFile("crlf__X.jpg", "old");
    appState().pictureUrls = {server.origin() + "/pic/crlf\r\nX.jpg",
                              server.origin() + "/pic/tab\tdel\x7F\x01.jpg"};
    EXPECT_EQ(downloadAllInto(folder.text()), "已成功下载2张图片。");
    EXPECT_EQ(folder.entries(),
              (Entries{{"crlf__X.jpg", "old"},
                       {"crlf__X(1).jpg", test::digest("GET /pic/crlf%0D%0AX.jpg HTTP/1.1")},
                       {"tab_del__.jpg", test::digest("GET /pic/tab%09del%7F%01.jpg HTTP/1.1")}}));
}

TEST_F(DownloadTest, TwoPicturesOfOneNameGiveTwoFiles) {
    const auto pictures = listAlbum({"a.jpg", "a.jpg"});
    // The two pictures must differ, or the content comparison below could not tell whether both
    // were saved.
    ASSERT_NE(served(pictures[0]), served(pictures[1]));
    EXPECT_EQ(downloadAllInto(folder.text()), "已成功下载2张图片。");
    const Entries got = folder.entries();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got.count("a.jpg") + got.count("a(1).jpg"), 2u);
    // Which picture got which name is the crew's affair; each is saved whole once.
    std::vector<std::string> bytes{got.at("a.jpg"), got.at("a(1).jpg")};
    std::vector<std::string> want{served(pictures[0]), served(pictures[1])};
    std::sort(bytes.begin(), bytes.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(bytes, want);
}

TEST_F(DownloadTest, ManyPicturesOfOneNameRaceForFreeNames) {
    // Forty pictures share one name, so the crew's concurrent naming must hand out a.jpg and
    // a(1).jpg up to a(39).jpg with no overlap; the sorted contents show each picture saved once.
    const auto pictures = listAlbum(std::vector<std::string>(40, "a.jpg"));
    EXPECT_EQ(downloadAllInto(folder.text()), "已成功下载40张图片。");
    const Entries got = folder.entries();
    std::vector<std::string> bytes, want;
    for (const auto& [name, content] : got)
        bytes.push_back(content);
    for (const auto& p : pictures)
        want.push_back(served(p));
    std::sort(bytes.begin(), bytes.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(got.count("a.jpg"), 1u);
    EXPECT_EQ(got.count("a(39).jpg"), 1u);
}

// Answering 否 to the question about names already taken keeps the counter rule.
TEST_F(DownloadTest, SameAlbumTwiceGivesTheCounterNames) {
    const auto pictures = listAlbum({"a.jpg", "b.c.jpg", "d"});
    EXPECT_EQ(downloadAllInto(folder.text()), "已成功下载3张图片。");
    // The question comes only when the folder already holds files of the listed names.
    EXPECT_TRUE(port.questions.empty()); // an empty folder: nothing to ask
    // Answering no means identical pictures are not skipped, so the second run saves all three
    // again under counter names.
    port.questionAnswer = false;
    EXPECT_EQ(downloadAllInto(folder.text()), "已成功下载3张图片。");
    ASSERT_EQ(port.questions.size(), 1u);
    EXPECT_EQ(gbkToUtf8(port.questions[0]),
              "所选文件夹中已有3个同名文件。\n是否跳过内容相同的图片？");
    const Entries expected{
        {"a.jpg", served(pictures[0])},   {"a(1).jpg", served(pictures[0])},
        {"b.c.jpg", served(pictures[1])}, {"b(1).c.jpg", served(pictures[1])},
        {"d", served(pictures[2])},       {"d(1)", served(pictures[2])},
    };
    EXPECT_EQ(folder.entries(), expected);
}

TEST_F(DownloadTest, FolderEndingInASeparatorIsKept) {
    const auto pictures = listAlbum({"a.jpg"});
    // The folder is stored exactly as the picker answered, separator included.
    EXPECT_EQ(downloadAllInto(folder.text() + "/"), "已成功下载1张图片。");
    EXPECT_EQ(appState().saveFolder, folder.text() + "/");
    EXPECT_EQ(folder.entries(), (Entries{{"a.jpg", served(pictures[0])}}));

    // A later answer without the separator leaves the stored folder unchanged.
    EXPECT_EQ(downloadAllInto(folder.text()), "已成功下载1张图片。");
    EXPECT_EQ(appState().saveFolder, folder.text() + "/"); // completed once
}

TEST_F(DownloadTest, FolderWithAChineseName) {
    const auto pictures = listAlbum({"a.jpg"});
    const fs::path chinese = folder.path() / "我的图片";
    fs::create_directory(chinese);
    // The picker answers in the program's text, GBK.
    EXPECT_EQ(downloadAllInto(utf8ToGbk(chinese.string())), "已成功下载1张图片。");
    // The picture lands inside the Chinese-named directory, which is the only entry of the scratch
    // folder.
    EXPECT_EQ(folder.entries(), (Entries{{"我的图片", "<dir>"}}));
    ASSERT_TRUE(fs::exists(chinese / "a.jpg"));
    EXPECT_EQ(fs::file_size(chinese / "a.jpg"), host->contentAt(pictures[0].picturePath).size());
}

TEST_F(DownloadTest, FailedPicturesLeaveNoFileAndAreCounted) {
    // The hanging picture fails by the stall rule on each of its three tries.
    test::changeSettings([](Settings& s) {
        // The fault rules are attached after listAlbum because they name the pictures' paths.
        s.downloadTimeouts = {std::chrono::seconds(2), std::chrono::seconds(1)};
    });
    const auto pictures = listAlbum({"ok.jpg", "missing.jpg", "cut.jpg", "hang.jpg"});
    host->addFault({pictures[1].picturePath, albumhost::Fault::notFound});
    host->addFault({pictures[2].picturePath, albumhost::Fault::cutOff});
    host->addFault({pictures[3].picturePath, albumhost::Fault::hang});
    // An address that ends in "/" has no file name at all.
    appState().pictureUrls.push_back(host->url("/tester/album/1/pic/"));

    // Four failures: 404, a reply cut off, a hang, and an address ending in "/" that gives no file
    // name.
    EXPECT_EQ(downloadAllInto(folder.text()), "已成功下载1张图片。\n4张图片下载失败。");
    EXPECT_EQ(folder.entries(), (Entries{{"ok.jpg", served(pictures[0])}}));
}

TEST_F(DownloadTest, FolderThatTakesNoFiles) {
    listAlbum({"a.jpg", "b.jpg"});
    // The folder does not exist. Each picture fails when its file name is taken, before any
    // transfer, so the host sees no picture request.
    EXPECT_EQ(downloadAllInto(folder.text() + "/gone"), "已成功下载0张图片。\n2张图片下载失败。");
    EXPECT_EQ(pictureRequests(), 0u); // no name, no transfer
    EXPECT_TRUE(folder.entries().empty());
}

TEST_F(DownloadTest, PickerCancelled) {
    listAlbum({"a.jpg", "b.jpg"});
    // An empty picker answer counts as cancelled. The bar's maximum is already set to the picture
    // count, no picture is requested, and the command is no longer active.
    EXPECT_EQ(downloadAllInto(""), "没有选择保存路径！");
    EXPECT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(port.progressMaximum, 2);
    EXPECT_EQ(port.progressPosition, 0);
    EXPECT_EQ(pictureRequests(), 0u);
    EXPECT_FALSE(appState().commandActive);
}

TEST_F(DownloadTest, NothingToDownloadChangesNothing) {
    ApplicationState& s = appState();
    // With no album listed there is nothing to download. The queue and the save folder keep their
    // earlier values, and only one message is shown.
    s.downloadQueue = {7};
    s.saveFolder = "/before";
    port.folderAnswer = folder.text();
    downloadAll();
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(gbkToUtf8(port.messages[0]), "没有可以下载的图片");
    EXPECT_EQ(s.downloadQueue, std::vector<std::int32_t>{7});
    EXPECT_EQ(s.saveFolder, "/before");
}

TEST_F(DownloadTest, RequestsCarryTheUserAgentAndTheStoredCookie) {
    const auto pictures = listAlbum({"a.jpg"});
    host->setCookie("visit=42", true); // pictures without the cookie get 403
    // A listing page sets the cookie, as before any download.
    ASSERT_FALSE(httpGet(host->url(albumhost::AlbumHost::indexPath(member))).empty());
    // Cleared after the listing page, so the download's request is the only one left to inspect.
    host->clearRequests();

    EXPECT_EQ(downloadAllInto(folder.text()), "已成功下载1张图片。");
    const auto requests = host->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("User-Agent"), userAgent);
    EXPECT_NE(requests[0].header("Cookie").find("visit=42"), std::string::npos);
}

// The run on its own, as a program without a window drives it: an empty address is a
// failed item, and every item advances the bar once.
TEST_F(DownloadTest, RunCountsEveryItemOnce) {
    const auto pictures = listAlbum({"a.jpg", "b.jpg"});
    ApplicationState& s = appState();
    // Items 1 and 2 are empty addresses. They fail without a request, while items 0 and 3 are
    // saved, and each of the four items advances the bar once, to 4.
    DownloadRun run({{s.pictureUrls[1], "", "", s.pictureUrls[0]}, folder.text()});
    const DownloadResult result = run.run();
    // Every worker of the crew has finished by the time run() returns.
    EXPECT_EQ(s.finishedWorkers.load(), crewSize);
    EXPECT_EQ(result.counts.saved, 2);
    EXPECT_EQ(result.counts.failed, 2);
    EXPECT_EQ(result.failedItems, (std::vector<std::size_t>{1, 2}));
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.notDownloaded, 0);
    EXPECT_EQ(port.progressPosition, 4);
    EXPECT_EQ(folder.entries(),
              (Entries{{"a.jpg", served(pictures[0])}, {"b.jpg", served(pictures[1])}}));
}

} // namespace
} // namespace pv

namespace pv {
namespace {

// A disk that fills up: a file-size limit that the small pictures fit under and the large
// ones do not. Those that did not fit are counted failed and leave no file behind.
TEST_F(DownloadTest, PicturesThatDoNotFitFailAndLeaveNoFile) {
    albumhost::AlbumSpec wanted;
    wanted.name = "sizes";
    const std::vector<std::string> names = {"s1.jpg", "big1.jpg", "s2.jpg", "big2.jpg", "s3.jpg"};
    for (const auto& n : names) {
        // A prefix test: true only for names that start with "big".
        const bool big = n.rfind("big", 0) == 0;
        wanted.pictures.push_back({n, "", 0, big ? 1600 : 64, big ? 1200 : 48});
    }
    const int k = host->addAlbum(member, wanted);
    const auto pictures = host->albums(member).at(static_cast<std::size_t>(k - 1)).pictures;
    appState().pictureUrls.clear();
    std::size_t smallest = SIZE_MAX, largestSmall = 0;
    for (const auto& p : pictures) {
        appState().pictureUrls.push_back(host->url(p.picturePath));
        const std::size_t size = host->contentAt(p.picturePath).size();
        if (gbkToUtf8(p.fileName).rfind("big", 0) == 0)
            smallest = std::min(smallest, size);
        else
            largestSmall = std::max(largestSmall, size);
    }
    // The smallest large picture must exceed twice the largest small one, so the midpoint limit
    // below lies clearly between the two groups.
    ASSERT_LT(largestSmall * 2, smallest);

    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit limited = before;
    // The limit is the midpoint; with a largest small picture of 3000 bytes and a smallest large
    // one of 100000, it is 51500 bytes.
    limited.rlim_cur = static_cast<rlim_t>((largestSmall + smallest) / 2);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string message = downloadAllInto(folder.text());
    // The limit and the handler are restored before any expectation, so later tests write
    // normally.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, "已成功下载3张图片。\n2张图片下载失败。");
    Entries expected;
    for (const auto& p : pictures)
        if (gbkToUtf8(p.fileName).rfind("s", 0) == 0)
            expected[gbkToUtf8(p.fileName)] = served(p);
    EXPECT_EQ(folder.entries(), expected); // no partial picture, no temporary file
}

} // namespace
} // namespace pv

namespace pv {
namespace {

// The album host's transient faults, picture by picture: what is saved, how many requests
// it took, and the closing count.
TEST_F(DownloadTest, TransientFaultsOfTheHost) {
    struct Case {
        const char* what;
        albumhost::Fault fault;
        int times;
        int retryAfterSeconds;
        bool saved;
        std::size_t requests;
    };
    using albumhost::Fault;
    // A times of 0 makes the fault apply to every request. Retry-After of -1 sends no header.
    // Three requests is the most any picture gets; a 404 is not tried again.
    const Case cases[] = {
        {"503 twice, then the picture", Fault::unavailable, 2, -1, true, 3},
        {"503 with Retry-After: 1, once", Fault::unavailable, 1, 1, true, 2},
        {"404", Fault::notFound, 0, -1, false, 1},
        {"dropped once", Fault::drop, 1, -1, true, 2},
        {"503 for ever", Fault::unavailable, 0, -1, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case keeps p.jpg free, so the expected entry needs no counter.
        const test::ScratchFolder into;
        const auto pictures = listAlbum({"p.jpg"});
        albumhost::FaultRule rule(pictures[0].picturePath, c.fault);
        rule.times = c.times;
        rule.retryAfterSeconds = c.retryAfterSeconds;
        // Only the current case's rule may be active.
        host->clearFaults();
        host->addFault(rule);
        host->clearRequests();
        const auto start = std::chrono::steady_clock::now();
        port.folderAnswer = into.text();
        port.messages.clear();
        downloadAll();
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(port.messages.size(), 1u);
        EXPECT_EQ(gbkToUtf8(port.messages.back()),
                  c.saved ? "已成功下载1张图片。" : "已成功下载0张图片。\n1张图片下载失败。");
        EXPECT_EQ(pictureRequests(), c.requests);
        const Entries saved = {{"p.jpg", served(pictures[0])}};
        EXPECT_EQ(into.entries(), c.saved ? saved : Entries());
        // The run must wait about the one second the header asked for, but not much longer.
        if (c.retryAfterSeconds > 0) {
            EXPECT_GE(took, std::chrono::milliseconds(950)) << "the second try waited a second";
            EXPECT_LT(took, std::chrono::milliseconds(2500));
        }
    }
}

// The host sends a picture slower than it takes to fail by the stall time, yet steadily:
// it is saved whole. Sent at a few bytes a second, it stalls and fails, without a file.
TEST_F(DownloadTest, ThrottledPicturesAndTheStallRule) {
    test::changeSettings([](Settings& s) {
        s.downloadTimeouts = {std::chrono::seconds(5), std::chrono::seconds(1)};
    });
    albumhost::AlbumSpec wanted;
    wanted.name = "throttled";
    wanted.pictures = {{"slow.jpg", "", 0, 1600, 1200}, {"stalled.jpg", "", 0, 64, 48}};
    const int k = host->addAlbum(member, wanted);
    const auto pictures = host->albums(member).at(static_cast<std::size_t>(k - 1)).pictures;
    appState().pictureUrls = {host->url(pictures[0].picturePath),
                              host->url(pictures[1].picturePath)};
    const std::size_t size = host->contentAt(pictures[0].picturePath).size();
    // A large picture makes the throttled transfer last long enough to measure.
    ASSERT_GT(size, 20000u);
    albumhost::FaultRule slow(pictures[0].picturePath, albumhost::Fault::throttle);
    // About two and a half seconds for the whole picture, well over the stall time.
    slow.bytesPerSecond = static_cast<int>(size * 2 / 5);
    albumhost::FaultRule stalled(pictures[1].picturePath, albumhost::Fault::throttle);
    // At 100 bytes a second the small picture stalls and fails.
    stalled.bytesPerSecond = 100;
    host->addFault(slow);
    host->addFault(stalled);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(downloadAllInto(folder.text()), "已成功下载1张图片。\n1张图片下载失败。");
    const auto took = std::chrono::steady_clock::now() - start;
    // The slow picture alone needs about 2.5 s, so the run cannot finish sooner.
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_EQ(folder.entries(), (Entries{{"slow.jpg", served(pictures[0])}}));
    EXPECT_EQ(pictureRequests(), 2u) << "a transfer that stalled after its reply began is final";
}

} // namespace
} // namespace pv
