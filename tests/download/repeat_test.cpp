// Following, stopping and repeating a download: the status line, a stop under way, the
// failed pictures again, and the question about names already taken in the folder.
#include "albumhost/albumhost.h"
#include "commands/downloadcommands.h"
#include "download/downloadrun.h"
#include "download/pendingpicture.h"
#include "scratchfolder.h"
#include "support/hostoptions.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>
#include <thread>

namespace pv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Entries = std::map<std::string, std::string>;

class RepeatTest : public test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        host = std::make_unique<albumhost::AlbumHost>(test::ownMembersHost());
        ASSERT_TRUE(host->start()) << host->error();
        forgetFailedPictures();
    }
    void TearDown() override {
        forgetFailedPictures();
        host.reset();
        StateFixture::TearDown();
    }
    // An album of these pictures (file name, caption), made the listed one.
    std::vector<albumhost::PictureInfo> listAlbum(const std::vector<std::string>& fileNames,
                                                  int width = 64) {
        albumhost::AlbumSpec wanted;
        wanted.name = "album" + std::to_string(++albums);
        for (std::size_t i = 0; i < fileNames.size(); ++i)
            wanted.pictures.push_back({fileNames[i], "", 0, width + static_cast<int>(i), 48});
        const int k = host->addAlbum("tester", wanted);
        auto pictures = host->albums("tester").at(static_cast<std::size_t>(k - 1)).pictures;
        appState().pictureUrls.clear();
        for (const auto& p : pictures)
            appState().pictureUrls.push_back(host->url(p.picturePath));
        return pictures;
    }
    std::string served(const albumhost::PictureInfo& p) const {
        return test::digest(host->contentAt(p.picturePath));
    }
    std::string lastMessage() const {
        return port.messages.empty() ? "<none>" : gbkToUtf8(port.messages.back());
    }
    std::string downloadAllInto(const test::ScratchFolder& into, bool answer) {
        port.folderAnswer = into.text();
        port.questionAnswer = answer;
        downloadAll();
        return lastMessage();
    }

    std::unique_ptr<albumhost::AlbumHost> host;
    test::ScratchFolder folder;
    int albums = 0;
};

// The closing message: the saved count first, then each other count on a line of its own
// when it is not 0, the stop's line last.
TEST(ClosingMessage, LinesInTheirOrder) {
    const auto result = [](int saved, int already, int failed, bool stopped, int left) {
        DownloadResult r;
        r.counts = {saved + already + failed + left, saved, already, failed, 0, {}};
        r.stopped = stopped;
        r.notDownloaded = left;
        return r;
    };
    const struct {
        DownloadResult result;
        const char* text;
    } cases[] = {
        {result(3, 0, 0, false, 0), "已成功下载3张图片。"},
        {result(0, 1, 0, false, 0), "已成功下载0张图片。\n1张图片已经存在，没有再保存。"},
        {result(3, 2, 1, true, 4),
         "已成功下载3张图片。\n2张图片已经存在，没有再保存。\n1张图片下载失"
         "败。\n已停止，4张图片没有下载。"},
        {result(5, 0, 0, true, 0), "已成功下载5张图片。\n已停止，0张图片没有下载。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gbkToUtf8(downloadedMessage(c.result)), c.text);
}

// 是: identical pictures, under their name or a counter name, are not saved again; a
// different picture of a taken name still gets its counter. Nothing is overwritten.
TEST_F(RepeatTest, YesSkipsIdenticalPicturesOnly) {
    const auto pictures = listAlbum({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    folder.addFile("a.jpg", host->contentAt(pictures[0].picturePath));
    folder.addFile("b.jpg", "another picture");
    folder.addFile("c.jpg", "another picture");
    folder.addFile("c(1).jpg", host->contentAt(pictures[2].picturePath));

    EXPECT_EQ(downloadAllInto(folder, true), "已成功下载2张图片。\n2张图片已经存在，没有再保存。");
    ASSERT_EQ(port.questions.size(), 1u);
    EXPECT_EQ(gbkToUtf8(port.questions[0]),
              "所选文件夹中已有3个同名文件。\n是否跳过内容相同的图片？");
    EXPECT_EQ(folder.entries(), (Entries{{"a.jpg", served(pictures[0])},
                                         {"b.jpg", "another picture"},
                                         {"b(1).jpg", served(pictures[1])},
                                         {"c.jpg", "another picture"},
                                         {"c(1).jpg", served(pictures[2])},
                                         {"d.jpg", served(pictures[3])}}));

    // The same album a third time: everything is there, nothing new, no twin.
    const Entries before = folder.entries();
    EXPECT_EQ(downloadAllInto(folder, true), "已成功下载0张图片。\n4张图片已经存在，没有再保存。");
    EXPECT_EQ(folder.entries(), before);
    EXPECT_EQ(gbkToUtf8(port.statuses.back()).rfind("已保存 0/4 张，已有 4 张，用时 ", 0), 0u)
        << gbkToUtf8(port.statuses.back());
}

// 否, and no question at all where no name is taken.
TEST_F(RepeatTest, NoGivesTheCounterNamesAndAnEmptyFolderNoQuestion) {
    const auto pictures = listAlbum({"a.jpg", "b.jpg"});
    EXPECT_EQ(downloadAllInto(folder, true), "已成功下载2张图片。");
    EXPECT_TRUE(port.questions.empty());
    EXPECT_EQ(downloadAllInto(folder, false), "已成功下载2张图片。");
    EXPECT_EQ(port.questions.size(), 1u);
    EXPECT_EQ(folder.entries(), (Entries{{"a.jpg", served(pictures[0])},
                                         {"a(1).jpg", served(pictures[0])},
                                         {"b.jpg", served(pictures[1])},
                                         {"b(1).jpg", served(pictures[1])}}));
}

// A stop while throttled pictures are in flight: those under way are cut within a second
// and leave nothing, no further picture starts, and the counts add up to the queue.
TEST_F(RepeatTest, StopCutsTransfersAndLeavesOnlyWholePictures) {
    // Twenty small pictures, then eleven large ones sent at 4,000 bytes a second (above the
    // stall rule, and far longer than the test): the ten workers end up on ten large ones.
    albumhost::AlbumSpec wanted;
    wanted.name = "stopped";
    for (int i = 0; i < 31; ++i)
        wanted.pictures.push_back(
            {"p" + std::to_string(i) + ".jpg", "", 0, i < 20 ? 64 : 1600, i < 20 ? 48 : 1200});
    const int k = host->addAlbum("tester", wanted);
    const auto pictures = host->albums("tester").at(static_cast<std::size_t>(k - 1)).pictures;
    std::vector<Text> addresses;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        addresses.push_back(host->url(pictures[i].picturePath));
        if (i >= 20) {
            ASSERT_GT(host->contentAt(pictures[i].picturePath).size(), 20000u);
            albumhost::FaultRule slow(pictures[i].picturePath, albumhost::Fault::throttle);
            slow.bytesPerSecond = 4000;
            host->addFault(slow);
        }
    }

    DownloadRun run({addresses, folder.text()});
    Clock::time_point stoppedAt{};
    std::thread stopper([&] {
        const auto deadline = Clock::now() + 10s;
        while ((run.counts().saved < 20 || pendingPictureCount() < 10) && Clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        stoppedAt = Clock::now();
        run.stop();
    });
    const DownloadResult result = run.run();
    const auto ended = Clock::now();
    stopper.join();

    EXPECT_LT(ended - stoppedAt, 1500ms);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.counts.saved, 20);
    EXPECT_EQ(result.counts.failed, 0);
    EXPECT_EQ(result.notDownloaded, 11); // ten cut, one never started
    EXPECT_TRUE(result.failedItems.empty());
    EXPECT_EQ(port.progressPosition, 30); // the one never started is no step
    EXPECT_EQ(pendingPictureCount(), 0u);
    Entries want;
    for (std::size_t i = 0; i < 20; ++i)
        want[gbkToUtf8(pictures[i].fileName)] = served(pictures[i]);
    EXPECT_EQ(folder.entries(), want);
    EXPECT_EQ(gbkToUtf8(downloadedMessage(result)),
              "已成功下载20张图片。\n已停止，11张图片没有下载。");
}

// A stop before the run starts anything: nothing is saved and every picture is counted.
TEST_F(RepeatTest, StopBeforeTheStart) {
    listAlbum({"a.jpg", "b.jpg"});
    DownloadRun run({appState().pictureUrls, folder.text()});
    run.stop();
    const DownloadResult result = run.run();
    EXPECT_EQ(result.notDownloaded, 2);
    EXPECT_EQ(result.counts.handled(), 0);
    EXPECT_TRUE(folder.entries().empty());
    EXPECT_EQ(port.progressPosition, 0);
}

// The failed ones again: a picture that fails all its tries and then answers is saved by
// the second round, a 404 fails again, nothing is asked, no twin is made.
TEST_F(RepeatTest, FailedPicturesAgain) {
    const auto pictures = listAlbum({"ok.jpg", "busy.jpg", "gone.jpg"});
    albumhost::FaultRule busy(pictures[1].picturePath, albumhost::Fault::unavailable);
    busy.times = 3; // every try of the first round
    busy.retryAfterSeconds = -1;
    host->addFault(busy);
    host->addFault({pictures[2].picturePath, albumhost::Fault::notFound});

    EXPECT_EQ(downloadAllInto(folder, true), "已成功下载1张图片。\n2张图片下载失败。");
    EXPECT_EQ(failedPicturesOffered(), 2u);
    port.folderAnswer = "/nowhere"; // never asked
    downloadFailedAgain();
    EXPECT_EQ(lastMessage(), "已成功下载1张图片。\n1张图片下载失败。");
    EXPECT_TRUE(port.questions.empty());
    EXPECT_EQ(port.progressMaximum, 2);
    EXPECT_EQ(folder.entries(),
              (Entries{{"ok.jpg", served(pictures[0])}, {"busy.jpg", served(pictures[1])}}));
    EXPECT_EQ(failedPicturesOffered(), 1u);

    // The 404 now answers.
    host->clearFaults();
    downloadFailedAgain();
    EXPECT_EQ(lastMessage(), "已成功下载1张图片。");
    EXPECT_EQ(failedPicturesOffered(), 0u);
    downloadFailedAgain(); // nothing left to offer: nothing happens
    EXPECT_EQ(port.messages.size(), 3u);
    EXPECT_EQ(folder.entries().size(), 3u);
}

TEST_F(RepeatTest, FailedPicturesIdenticalByNowAreAlreadyThere) {
    const auto pictures = listAlbum({"a.jpg"});
    host->addFault({pictures[0].picturePath, albumhost::Fault::notFound});
    EXPECT_EQ(downloadAllInto(folder, true), "已成功下载0张图片。\n1张图片下载失败。");
    host->clearFaults();
    folder.addFile("a.jpg", host->contentAt(pictures[0].picturePath));
    downloadFailedAgain();
    EXPECT_EQ(lastMessage(), "已成功下载0张图片。\n1张图片已经存在，没有再保存。");
    EXPECT_EQ(folder.entries(), (Entries{{"a.jpg", served(pictures[0])}}));
}

// A new listing of pictures ends the offer.
TEST_F(RepeatTest, ForgottenFailuresAreNotOffered) {
    const auto pictures = listAlbum({"a.jpg"});
    host->addFault({pictures[0].picturePath, albumhost::Fault::notFound});
    downloadAllInto(folder, true);
    EXPECT_EQ(failedPicturesOffered(), 1u);
    forgetFailedPictures();
    downloadFailedAgain();
    EXPECT_EQ(port.messages.size(), 1u);
}

// The status line of a download from a slowed host: its first text, texts with a rate and
// the time left while it runs, at most five a second, and the counts with the time taken.
TEST_F(RepeatTest, StatusLineDuringAndAfterADownload) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("s" + std::to_string(i) + ".jpg");
    listAlbum(names);
    host->addFault({"/tester/album/1/pic/*", albumhost::Fault::delay, 150, {}});
    const auto start = Clock::now();
    downloadAllInto(folder, true);
    const auto took = Clock::now() - start;
    ASSERT_GE(port.statuses.size(), 3u);
    EXPECT_EQ(gbkToUtf8(port.statuses.front()), "已保存 0/40 张");
    const std::string last = gbkToUtf8(port.statuses.back());
    EXPECT_EQ(last.rfind("已保存 40/40 张，用时 ", 0), 0u) << last;
    int running = 0;
    for (std::size_t i = 1; i + 1 < port.statuses.size(); ++i) {
        const std::string text = gbkToUtf8(port.statuses[i]);
        EXPECT_EQ(text.rfind("已保存 ", 0), 0u) << text;
        if (text.find(" KB/s，剩余约 ") != std::string::npos ||
            text.find(" MB/s，剩余约 ") != std::string::npos)
            ++running;
    }
    EXPECT_GE(running, 1);
    // Two for the start and the end, the rest paced at five a second.
    EXPECT_LE(port.statuses.size(), 2u + 1u + static_cast<std::size_t>(took / 200ms));
}

} // namespace
} // namespace pv
