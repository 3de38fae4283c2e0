// "下载该用户所有相册" in the window: where it is offered, the folder picker, the gallery left
// alone, and the closing message.
#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "commands/downloadcommands.h"
#include "commands/windowarchive.h"
#include "core/appstate.h"
#include "core/qtext.h"
#include "download/downloadarchive.h"
#include "download/scratchfolder.h"
#include "support/hostoptions.h"
#include "support/windowfixture.h"
#include "ui/mainwindow.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"

#include "download/pendingpicture.h"

#include <QMenu>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pv {
namespace {

namespace fs = std::filesystem;

class DownloadCollectionTest : public test::WindowFixture {
protected:
    void SetUp() override {
        host = std::make_unique<albumhost::AlbumHost>(test::ownMembersHost());
        host->addAlbum("tester", {"甲", albumhost::numberedPictures(3, 40, 30)});
        host->addAlbum("tester", {"乙", albumhost::numberedPictures(1, 40, 30)});
        openWindow();
        mainWindowPort()->folderPicker = [this] {
            ++pickerShown;
            return QString::fromStdString(folderAnswer);
        };
        folderAnswer = folder.text();
    }

    void listAlbumsOf(const char* member) {
        window->userNameEdit->setText(QString::fromUtf8(member));
        QTest::mouseClick(window->listAlbumsButton, Qt::LeftButton);
    }
    // The collection item as the gallery's pop-up menu offers it when opened.
    bool offeredInMenu() const {
        emit window->menu->aboutToShow();
        return window->downloadCollectionAction->isVisible();
    }

    test::ScratchFolder folder;
    std::string folderAnswer;
    int pickerShown = 0;
};

TEST_F(DownloadCollectionTest, OfferedOnceAlbumsAreListedAfterTheWindowsItems) {
    EXPECT_FALSE(offeredInMenu());
    listAlbumsOf("nobody"); // 404: no album
    EXPECT_FALSE(offeredInMenu());
    listAlbumsOf("tester");
    EXPECT_TRUE(offeredInMenu());
    EXPECT_TRUE(window->downloadSeparator->isVisible());
    // After 刷新 and its separator, before the other download items.
    const QList<QAction*> items = window->menu->actions();
    const auto at = [&](QAction* a) { return items.indexOf(a); };
    EXPECT_EQ(at(window->downloadSeparator), at(window->refreshAction) + 1);
    EXPECT_EQ(at(window->downloadCollectionAction), at(window->downloadSeparator) + 1);
    EXPECT_LT(at(window->downloadCollectionAction), at(window->downloadFailedAction));
    EXPECT_LT(at(window->downloadFailedAction), at(window->stopDownloadAction));
    // 组合框1's context menu holds the same item.
    EXPECT_EQ(window->albumCombo->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(window->albumMenu->actions().contains(window->downloadCollectionAction));
    // Not while another command runs.
    appState().commandActive = true;
    EXPECT_FALSE(offeredInMenu());
    appState().commandActive = false;
}

TEST_F(DownloadCollectionTest, NoFolderChosen) {
    listAlbumsOf("tester");
    folderAnswer.clear();
    window->downloadCollectionAction->trigger();
    EXPECT_EQ(pickerShown, 1);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("没有选择保存路径！")});
    EXPECT_TRUE(folder.entries().empty());
    EXPECT_TRUE(window->listAlbumsButton->isEnabled());
}

TEST_F(DownloadCollectionTest, SavesEveryAlbumLeavingTheGalleryAlone) {
    listAlbumsOf(" tester "); // the trimmed name is the member folder
    window->albumCombo->setCurrentIndex(1);
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    const std::size_t cells = appState().cellCheckBoxes.size();
    const auto urls = appState().pictureUrls;
    ASSERT_EQ(cells, 1u);

    window->downloadCollectionAction->trigger();
    EXPECT_EQ(shown.last(), QString::fromUtf8("已成功下载4张图片（2个相册）。"));
    std::size_t files = 0;
    for (const char* album : {"甲", "乙"})
        for ([[maybe_unused]] const auto& e :
             fs::directory_iterator(folder.path() / "tester" / album))
            ++files;
    EXPECT_EQ(files, 4u);
    // The gallery and its lists are those of the album shown, before and after.
    EXPECT_EQ(appState().cellCheckBoxes.size(), cells);
    EXPECT_EQ(appState().pictureUrls, urls);
    EXPECT_EQ(window->albumCombo->currentIndex(), 1);
    EXPECT_TRUE(
        window->statusLabel->text().startsWith(QString::fromUtf8("相册 2/2 乙：已保存 4/4 张")))
        << window->statusLabel->text().toStdString();
    EXPECT_EQ(window->progressBar->value(), 0);
    EXPECT_TRUE(window->downloadAllButton->isEnabled());
    EXPECT_FALSE(appState().commandActive);
    // Esc and 停止下载 have nothing left to stop.
    EXPECT_FALSE(downloadRunning());
}

// A pasted address: the member it names is the member folder, whatever else the text holds.
TEST_F(DownloadCollectionTest, APastedAddressNamesTheMemberFolder) {
    const std::string address = host->url("/tester/album/2/index/0?from=share");
    listAlbumsOf(address.c_str());
    ASSERT_EQ(window->albumCombo->count(), 2);
    window->downloadCollectionAction->trigger();
    EXPECT_EQ(shown.last(), QString::fromUtf8("已成功下载4张图片（2个相册）。"));
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(folder.path()))
        entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"tester"});
}

// An archive that cannot be used costs the run nothing but one line after the message's
// first: every picture saved, the corrupt file moved aside.
TEST_F(DownloadCollectionTest, ACorruptArchiveIsOneLineOfTheClosingMessage) {
    closeWindowArchive();
    const fs::path archive = defaultArchivePath();
    fs::create_directories(archive.parent_path());
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << std::string(8192, 'Z');
    listAlbumsOf("tester");
    window->downloadCollectionAction->trigger();
    const QStringList lines = shown.last().split('\n');
    ASSERT_EQ(lines.size(), 2) << shown.last().toStdString();
    EXPECT_EQ(lines[0], QString::fromUtf8("已成功下载4张图片（2个相册）。"));
    EXPECT_TRUE(
        lines[1].startsWith(QString::fromStdString("无法使用下载记录 " + archive.string() + "：")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8("。这次不使用下载记录。")));
    int aside = 0;
    for (const auto& e : fs::directory_iterator(archive.parent_path()))
        aside += e.path().filename().string().rfind("archive.sqlite3.corrupt-", 0) == 0;
    EXPECT_EQ(aside, 1);
    // The next run has an archive again, and says nothing of it.
    window->downloadCollectionAction->trigger();
    EXPECT_EQ(shown.last(), QString::fromUtf8("已成功下载0张图片（2个相册）。\n"
                                              "4张图片已经存在，没有再保存。"));
    closeWindowArchive();
}

// Esc stops it as it stops a download: the message counts what was not downloaded, and
// only whole pictures are left.
TEST_F(DownloadCollectionTest, EscStopsIt) {
    albumhost::FaultRule slow("/tester/album/1/pic/*", albumhost::Fault::throttle);
    slow.bytesPerSecond = 1000;
    host->addFault(slow);
    listAlbumsOf("tester");
    bool offered = false;
    auto* timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, [this, timer, &offered] {
        if (pendingPictureCount() < 2)
            return;
        timer->stop();
        offered = window->stopDownloadAction->isVisible();
        QTest::keyClick(window, Qt::Key_Escape);
    });
    timer->start(5);
    const auto started = std::chrono::steady_clock::now();
    window->downloadCollectionAction->trigger();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.last().endsWith(QString::fromUtf8("张图片没有下载。")))
        << shown.last().toStdString();
    EXPECT_TRUE(offered); // 停止下载 is shown while it runs
    EXPECT_EQ(pendingPictureCount(), 0u);
    EXPECT_FALSE(fs::exists(folder.path() / "tester" / "乙"));
}

} // namespace
} // namespace pv
