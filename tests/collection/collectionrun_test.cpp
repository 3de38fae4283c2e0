// A member's whole collection: the status line's album, the tree, repeated runs that fetch
// only what is new, an album that cannot be listed, and a stop in the middle.
#include "albumhost/albumhost.h"
#include "collection/collectionrun.h"
#include "commands/downloadcollection.h"
#include "download/downloadarchive.h"
#include "download/pendingpicture.h"
#include "download/scratchfolder.h"
#include "support/hostoptions.h"
#include "support/testsupport.h"

#include <QProcess>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace pv {
namespace {

using namespace std::chrono_literals;
using Entries = std::map<std::string, std::string>;
namespace fs = std::filesystem;

// The prefix gives the album's position, the album count and its name, GBK in and GBK out.
TEST(CollectionFolderNames, StatusPrefix) {
    EXPECT_EQ(gbkToUtf8(collectionStatusPrefix(2, 10, utf8ToGbk("旅行"))), "相册 2/10 旅行：");
}

class CollectionTest : public test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        // Two albums share a name, one name holds a slash, one album is empty and one name is
        // empty, so folder naming and skipping are both exercised.
        startHost({{"旅行", 3}, {"旅行", 2}, {"a/b", 2}, {"空", 0}, {"", 2}});
    }

    // The host anew with these albums (name, pictures) of member "tester", two pictures a
    // listing page. A picture's bytes depend on its album position and number only, so a
    // second host serves the same bytes for the same album.
    void startHost(const std::vector<std::pair<std::string, int>>& albums) {
        // The old host is destroyed before the new one is built, so no two hosts exist at once.
        host.reset();
        albumhost::HostOptions options = test::ownMembersHost();
        options.picturesPerPage = 2;
        host = std::make_unique<albumhost::AlbumHost>(options);
        for (const auto& [name, count] : albums)
            host->addAlbum("tester", {name, albumhost::numberedPictures(count, 40, 30)});
        ASSERT_TRUE(host->start()) << host->error();
    }

    CollectionRequest request() const {
        CollectionRequest r;
        r.member = "tester";
        r.folder = folder.text();
        for (const auto& album : host->albums("tester"))
            r.albums.push_back(
                {host->url(album.path), album.name, integerValue(album.declaredCount)});
        return r;
    }

    CollectionResult runOnce() {
        // Statuses are cleared so that checks on one run see only that run's status lines.
        port.statuses.clear();
        CollectionRun run(request());
        return run.run();
    }

    // The files of album k (1-based) as the host serves them.
    Entries served(int k) const {
        Entries out;
        const auto albums = host->albums("tester");
        for (const auto& p : albums.at(static_cast<std::size_t>(k - 1)).pictures)
            out[gbkToUtf8(p.fileName)] = test::digest(host->contentAt(p.picturePath));
        return out;
    }
    Entries inFolder(const std::string& album) const {
        Entries out;
        const fs::path at = folder.path() / "tester" / album;
        for (const auto& e : fs::directory_iterator(at)) {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            out[e.path().filename().string()] = test::digest(bytes.str());
        }
        return out;
    }
    std::vector<std::string> albumFolders() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder.path() / "tester"))
            out.push_back(e.path().filename().string());
        // Sorted because directory iteration order is unspecified.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::size_t pictureRequests() const {
        std::size_t n = 0;
        for (const auto& r : host->requests())
            n += r.target.find("/pic/") != std::string::npos;
        return n;
    }

    std::unique_ptr<albumhost::AlbumHost> host;
    test::ScratchFolder folder;
};

TEST_F(CollectionTest, EveryAlbumIntoAFolderOfItsOwn) {
    const CollectionResult result = runOnce();

    // 9 pictures is 3 + 2 + 2 + 2; the empty album adds none and is not counted among the 4
    // albums.
    EXPECT_EQ(gbkToUtf8(collectionMessage(result)), "已成功下载9张图片（4个相册）。");
    // Sorted by bytes: "_" (from the empty name) comes before "a_b" (from "a/b"), and both come
    // before the UTF-8 bytes of 旅行; the second 旅行 gets its counter.
    EXPECT_EQ(albumFolders(), (std::vector<std::string>{"_", "a_b", "旅行", "旅行(1)"}));
    EXPECT_EQ(inFolder("旅行"), served(1));
    EXPECT_EQ(inFolder("旅行(1)"), served(2));
    EXPECT_EQ(inFolder("a_b"), served(3));
    // Album 5 is compared, not album 4, because album 4 is the empty one.
    EXPECT_EQ(inFolder("_"), served(5));
    // The empty album is left out: no folder, no count.
    ASSERT_EQ(result.albums.size(), 4u);
    const int saved[] = {3, 2, 2, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(result.albums[i].listed) << i;
        EXPECT_EQ(result.albums[i].counts.saved, saved[i]) << i;
        EXPECT_EQ(result.albums[i].counts.total, saved[i]) << i;
    }
    EXPECT_EQ(result.totals.total, 9);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.notDownloaded, 0);
    // The bar over every picture of every album, full at the end.
    port.dispatchPending();
    EXPECT_EQ(port.progressMaximum, 9);
    EXPECT_EQ(port.progressPosition, 9);
    // The status line names the album and counts over the whole run.
    bool sawSecond = false;
    for (const Text& status : port.statuses)
        sawSecond = sawSecond || gbkToUtf8(status).rfind("相册 2/4 旅行：", 0) == 0;
    EXPECT_TRUE(sawSecond);
    ASSERT_FALSE(port.statuses.empty());
    // The last status belongs to album 4 of 4, whose name is empty, hence nothing before the
    // colon.
    EXPECT_EQ(gbkToUtf8(port.statuses.back()).rfind("相册 4/4 ：已保存 9/9 张，用时 ", 0), 0u)
        << gbkToUtf8(port.statuses.back());
}

TEST_F(CollectionTest, TheBarsMaximumIsWhatTheListingsHoldWhateverTheCountsDeclare) {
    // Listed: 3, 2, 2, (the empty album left out) and 2 pictures.
    struct Case {
        const char* what;
        // One declared count per host album, the empty one included.
        std::vector<std::int64_t> declared;
    };
    const Case cases[] = {
        {"fewer declared than listed", {1, 1, 1, 0, 1}},
        {"more declared than listed", {5, 4, 3, 0, 6}},
        {"some more, some fewer", {1, 4, 2, 0, 2}},
    };
    for (const Case& c : cases) {
        CollectionRequest r = request();
        ASSERT_EQ(r.albums.size(), c.declared.size());
        for (std::size_t i = 0; i < r.albums.size(); ++i)
            r.albums[i].declared = c.declared[i];
        // Zeroed so that each case must set the maximum itself.
        port.progressMaximum = 0;
        CollectionRun run(std::move(r));
        const CollectionResult result = run.run();
        port.dispatchPending();
        EXPECT_EQ(result.totals.total, 9) << c.what;
        EXPECT_EQ(port.progressMaximum, 9) << c.what;
        EXPECT_EQ(port.progressPosition, 9) << c.what;
    }
}

TEST_F(CollectionTest, NamesAreDecodedAndAFolderSavedUnderTheNameAsListedIsKept) {
    // Entities in the names are decoded before folder naming: "Cats &lt;3" becomes "Cats <3", and
    // "a&#47;b" becomes "a/b" and then "a_b".
    startHost({{"Big &amp; Co", 2}, {"Cats &lt;3", 2}, {"a&#47;b", 1}});
    // An earlier version saved the first album's first picture under the name as listed.
    const auto first = host->albums("tester").at(0).pictures.at(0);
    // A folder under the undecoded name, holding the first picture, is kept: the run saves into it
    // and counts that picture as already there, so 4 are saved and 1 exists.
    fs::create_directories(folder.path() / "tester" / "Big &amp; Co");
    std::ofstream(folder.path() / "tester" / "Big &amp; Co" / gbkToUtf8(first.fileName),
                  std::ios::binary)
        << host->contentAt(first.picturePath);

    const CollectionResult result = runOnce();
    EXPECT_EQ(gbkToUtf8(collectionMessage(result)),
              "已成功下载4张图片（3个相册）。\n1张图片已经存在，没有再保存。");
    EXPECT_EQ(albumFolders(), (std::vector<std::string>{"Big &amp; Co", "Cats <3", "a_b"}));
    EXPECT_EQ(inFolder("Big &amp; Co"), served(1));
    EXPECT_EQ(inFolder("Cats <3"), served(2));
    EXPECT_EQ(inFolder("a_b"), served(3));
}

TEST_F(CollectionTest, RunsAgainFetchingOnlyWhatIsNew) {
    runOnce();
    const auto before = albumFolders();
    const Entries first = inFolder("旅行");

    // Everything there: nothing written.
    CollectionResult again = runOnce();
    EXPECT_EQ(gbkToUtf8(collectionMessage(again)),
              "已成功下载0张图片（4个相册）。\n9张图片已经存在，没有再保存。");
    EXPECT_EQ(albumFolders(), before);
    EXPECT_EQ(inFolder("旅行"), first);

    // The host with one more picture in the first album: exactly that one is saved.
    startHost({{"旅行", 4}, {"旅行", 2}, {"a/b", 2}, {"空", 0}, {"", 2}});
    again = runOnce();
    EXPECT_EQ(gbkToUtf8(collectionMessage(again)),
              "已成功下载1张图片（4个相册）。\n9张图片已经存在，没有再保存。");
    EXPECT_EQ(inFolder("旅行"), served(1));
    EXPECT_EQ(inFolder("旅行").size(), 4u);
    EXPECT_EQ(inFolder("旅行(1)"), served(2));
}

// The window's collection run beside a picvora-get into the same folder, both sharing the
// default archive, their pictures slow enough to overlap: each picture saved once.
TEST_F(CollectionTest, BesideAProgramRunIntoTheSameFolderEachPictureOnce) {
    // A 40 ms delay on every picture makes the two runs overlap.
    for (int k = 1; k <= 5; ++k)
        host->addFault(
            {"/tester/album/" + std::to_string(k) + "/pic/*", albumhost::Fault::delay, 40});
    // The window's run is given the same default archive that picvora-get uses, which is how the
    // two runs are kept from saving the same picture twice.
    ArchiveOpening opening = DownloadArchive::open(defaultArchivePath());
    ASSERT_TRUE(opening.archive) << gbkToUtf8(opening.problem);
    QProcess get;
    // The program saves member "tester" from the same host into the same folder, with -q.
    get.start(QStringLiteral(PICVORA_GET),
              {"-q", "--album-host", QString::fromStdString(host->hostAndPort()), "-o",
               QString::fromStdString(folder.text()), "tester"});
    ASSERT_TRUE(get.waitForStarted(10000));
    CollectionRequest r = request();
    r.archive = opening.archive.get();
    CollectionRun run(std::move(r));
    const CollectionResult result = run.run();
    ASSERT_TRUE(get.waitForFinished(20000));
    EXPECT_EQ(get.exitCode(), 0) << get.readAllStandardError().toStdString();
    const std::string summary = get.readAllStandardOutput().toStdString();
    // "已保存 {n} 张，已有 {e} 张，..."
    ASSERT_EQ(summary.rfind("已保存 ", 0), 0u) << summary;
    // std::stoi reads the digits and stops at the space after them.
    const int saved = std::stoi(summary.substr(std::string("已保存 ").size()));
    // Between the two runs each of the 9 pictures is saved exactly once.
    EXPECT_EQ(saved + result.totals.saved, 9) << summary;
    // The window's run accounts for every picture, either saving it or finding it there.
    EXPECT_EQ(result.totals.saved + result.totals.alreadyThere, 9);
    EXPECT_EQ(inFolder("旅行"), served(1));
    EXPECT_EQ(inFolder("旅行(1)"), served(2));
    EXPECT_EQ(inFolder("a_b"), served(3));
    EXPECT_EQ(inFolder("_"), served(5));
}

TEST_F(CollectionTest, ADifferentPictureOfATakenNameGetsItsCounter) {
    runOnce();
    // Different bytes under the name of album 3's second picture.
    std::ofstream(folder.path() / "tester" / "a_b" / "0002.jpg", std::ios::binary) << "other";

    // That picture no longer matches, so it is saved again under "0002(1).jpg" and the remaining 8
    // count as already there.
    const CollectionResult again = runOnce();
    EXPECT_EQ(gbkToUtf8(collectionMessage(again)),
              "已成功下载1张图片（4个相册）。\n8张图片已经存在，没有再保存。");
    Entries expected = served(3);
    expected["0002(1).jpg"] = expected["0002.jpg"];
    expected["0002.jpg"] = "other";
    EXPECT_EQ(inFolder("a_b"), expected);
}

TEST_F(CollectionTest, AnAlbumThatCannotBeListedCountsAsFailed) {
    // Album 1's second page, and album 5's first, answer 404.
    host->addFault({"/tester/album/1/index/1", albumhost::Fault::notFound});
    host->addFault({"/tester/album/5", albumhost::Fault::notFound});
    // Album 5's first page is refused both at the album's own address and as "/index/0", so
    // neither request can list it.
    host->addFault({"/tester/album/5/index/0", albumhost::Fault::notFound});

    const CollectionResult result = runOnce();
    EXPECT_EQ(gbkToUtf8(collectionMessage(result)),
              "已成功下载4张图片（4个相册）。\n5张图片下载失败。");
    EXPECT_FALSE(result.albums[0].listed);
    EXPECT_EQ(result.albums[0].counts.failed, 3);
    // Index 3 is the fifth host album, because the empty album is left out of the results.
    EXPECT_FALSE(result.albums[3].listed);
    // Only the albums listed get a folder; the others go on after the failure.
    EXPECT_EQ(albumFolders(), (std::vector<std::string>{"a_b", "旅行(1)"}));
    EXPECT_EQ(inFolder("a_b"), served(3));
    port.dispatchPending();
    // The bar still reaches 9, with the failed pictures counted too.
    EXPECT_EQ(port.progressPosition, 9);
}

TEST_F(CollectionTest, StopInTheSecondAlbumLeavesTheFirstWholeAndNothingPartial) {
    startHost({{"one", 3}, {"two", 6}, {"three", 2}});
    albumhost::FaultRule slow("/tester/album/2/pic/*", albumhost::Fault::throttle);
    // At 2000 bytes a second, album two's pictures arrive slowly enough for the stop to land while
    // they download.
    slow.bytesPerSecond = 2000;
    host->addFault(slow);
    CollectionRun run(request());
    std::atomic<bool> done{false};
    // Polls every 2 ms, for at most 10 seconds, until album two's folder exists and at least 2
    // pictures are pending, then stops the run from this second thread.
    std::thread stopper([&] {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!done && std::chrono::steady_clock::now() < until) {
            if (fs::exists(folder.path() / "tester" / "two") && pendingPictureCount() >= 2) {
                run.stop();
                return;
            }
            std::this_thread::sleep_for(2ms);
        }
    });
    const auto started = std::chrono::steady_clock::now();
    const CollectionResult result = run.run();
    // Lets the stopper thread end if its condition was never met.
    done = true;
    stopper.join();
    // The stop must end the run well before the throttled pictures could finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    ASSERT_TRUE(result.stopped);
    EXPECT_EQ(inFolder("one"), served(1));
    // Album two holds only whole pictures, album three was never begun.
    const Entries two = inFolder("two");
    const Entries servedTwo = served(2);
    for (const auto& [name, bytes] : two)
        EXPECT_EQ(bytes, servedTwo.at(name)) << name;
    EXPECT_FALSE(fs::exists(folder.path() / "tester" / "three"));
    // 3 + 6 + 2 = 11 pictures: each one is saved, failed or left not downloaded.
    EXPECT_EQ(result.totals.saved + result.totals.failed + result.notDownloaded, 11);
    // Album three was never reached, so both its pictures count as not downloaded.
    EXPECT_EQ(result.albums[2].notDownloaded, 2);
    EXPECT_FALSE(result.albums[2].reached);
    EXPECT_EQ(gbkToUtf8(collectionMessage(result)),
              "已成功下载" + std::to_string(result.totals.saved) + "张图片（3个相册）。\n已停止，" +
                  std::to_string(result.notDownloaded) + "张图片没有下载。");
    // No picture is left pending after the run returns.
    EXPECT_EQ(pendingPictureCount(), 0u);
}

} // namespace
} // namespace pv
