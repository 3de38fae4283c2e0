// Following from the window: "关注该用户" in the menus, and the dialog "关注的用户" with its
// buttons, on the real window offscreen against an album host on 127.0.0.1.
#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "commands/followmembers.h"
#include "commands/windowarchive.h"
#include "core/qtext.h"
#include "core/settings.h"
#include "download/downloadarchive.h"
#include "download/scratchfolder.h"
#include "support/hostoptions.h"
#include "support/windowfixture.h"
#include "ui/followingdialog.h"
#include "ui/followingmodel.h"
#include "ui/mainwindow.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"

#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

namespace pv {
namespace {

namespace fs = std::filesystem;
using albumhost::numberedPictures;

// Fixture for the follow commands. Each test gets a host with erin's two albums and an open window
// whose folder picker answers the scratch folder. It also gets the follow list stored at the
// default archive path, emptied so that every test starts with no member followed.
class FollowMembersTest : public test::WindowFixture {
protected:
    void SetUp() override {
        host = std::make_unique<albumhost::AlbumHost>(test::ownMembersHost());
        addAlbums(*host, 3);
        openWindow();
        // The picker never asks, so any follow or update saves under folder/erin without a dialog.
        mainWindowPort()->folderPicker = [this] { return QString::fromStdString(folder.text()); };
        // Every test starts with no member followed.
        ASSERT_NE(windowArchive(), nullptr);
        Text problem;
        // On failure `problem` holds the reason, and the assertion prints it in UTF-8.
        list = FollowList::open(defaultArchivePath(), problem);
        ASSERT_NE(list, nullptr) << gbkToUtf8(problem);
        // Followed members are removed by site and member, so that counts such as "检查了 1 个关注的用户"
        // don't include follows left by an earlier test.
        for (const FollowedMember& m : list->all())
            list->unfollow(m.site, m.member);
    }
    // `first` sets how many pictures 甲 has, and 乙 always has one. With 3, a first check saves 3 +
    // 1 = 4 pictures. growFirstAlbum passes 5, so the next check finds 5 − 3 = 2 new ones.
    static void addAlbums(albumhost::AlbumHost& h, int first) {
        h.addAlbum("erin", {"甲", numberedPictures(first, 40, 30)});
        h.addAlbum("erin", {"乙", numberedPictures(1, 40, 30)});
    }
    // erin's first album two pictures longer, on the same port.
    void growFirstAlbum() {
        // The new host keeps the old port, so the followed member is reached at the same address.
        // The old host is destroyed before the new one starts on that port.
        albumhost::HostOptions options = test::ownMembersHost();
        options.port = host->port();
        host.reset();
        host = std::make_unique<albumhost::AlbumHost>(options);
        addAlbums(*host, 5);
        ASSERT_TRUE(host->start()) << host->error();
    }
    // The menu's aboutToShow refreshes the follow item, which is visible only after albums are
    // listed. Triggering it follows erin and checks at once.
    void followErin() {
        window->userNameEdit->setText(QStringLiteral("erin"));
        QTest::mouseClick(window->listAlbumsButton, Qt::LeftButton);
        emit window->menu->aboutToShow();
        ASSERT_TRUE(window->followAction->isVisible());
        window->followAction->trigger();
    }
    // Opening a folder is replaced by recording its path, and row 0 is selected so that the
    // dialog's buttons have a member to act on.
    FollowingDialog* openDialog() {
        window->followingAction->trigger();
        FollowingDialog* d = followingDialog();
        if (d) {
            d->actions.openFolder = [this](const fs::path& f) { opened.push_back(f); };
            d->table->selectRow(0);
        }
        return d;
    }
    QString cell(FollowingDialog* d, int column) const {
        return d->model->index(0, column).data().toString();
    }

    test::ScratchFolder folder;
    std::unique_ptr<FollowList> list;
    std::vector<fs::path> opened;
};

// Before any listing, the item that opens the followed list is already shown, while the follow
// item is not.
TEST_F(FollowMembersTest, OfferedAfterTheDownloadItemsOnceAlbumsAreListed) {
    emit window->menu->aboutToShow();
    EXPECT_FALSE(window->followAction->isVisible());
    EXPECT_TRUE(window->followingAction->isVisible());
    const QList<QAction*> items = window->menu->actions();
    EXPECT_EQ(items.indexOf(window->followAction), items.indexOf(window->stopDownloadAction) + 2);
    EXPECT_EQ(items.indexOf(window->followingAction), items.indexOf(window->followAction) + 1);
    EXPECT_TRUE(window->albumMenu->actions().contains(window->followAction));
    EXPECT_TRUE(window->albumMenu->actions().contains(window->followingAction));
}

// The message counts 4 pictures, 3 from 甲 and 1 from 乙. The follow record keeps the picked folder
// and the 4 as what the last check saved.
TEST_F(FollowMembersTest, FollowingChecksAtOnceIntoThePickedFolder) {
    followErin();
    EXPECT_EQ(shown.last(),
              QString::fromUtf8("检查了 1 个关注的用户，1 个有新图片，共 4 张，0 个失败。"));
    EXPECT_TRUE(fs::exists(folder.path() / "erin" / "甲" / "0003.jpg"));
    EXPECT_TRUE(fs::exists(folder.path() / "erin" / "乙" / "0001.jpg"));
    const auto all = list->all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].folder, folder.path());
    EXPECT_EQ(all[0].savedByLastCheck, 4);
    EXPECT_EQ(window->progressBar->value(), 0);
    EXPECT_TRUE(window->listAlbumsButton->isEnabled());
}

TEST_F(FollowMembersTest, DialogButtons) {
    followErin();
    FollowingDialog* d = openDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    ASSERT_EQ(d->model->rowCount(), 1);
    EXPECT_EQ(d->model->columnCount(), 7);
    EXPECT_EQ(cell(d, FollowingModel::member), QStringLiteral("erin"));
    EXPECT_EQ(cell(d, FollowingModel::folder), QString::fromStdString(folder.text()));
    EXPECT_EQ(cell(d, FollowingModel::newPictures), QStringLiteral("4"));
    EXPECT_EQ(cell(d, FollowingModel::state), QString::fromUtf8("关注中"));

    // 暂停, then 继续: the state in the table and the button's own text follow.
    EXPECT_EQ(d->pauseButton->text(), QString::fromUtf8("暂停"));
    // Pausing also blanks the next check to "-" and stores the paused state in the archive, not
    // just in the table.
    QTest::mouseClick(d->pauseButton, Qt::LeftButton);
    EXPECT_EQ(cell(d, FollowingModel::state), QString::fromUtf8("已暂停"));
    EXPECT_EQ(cell(d, FollowingModel::nextCheck), QStringLiteral("-"));
    EXPECT_EQ(d->pauseButton->text(), QString::fromUtf8("继续"));
    EXPECT_EQ(list->all()[0].schedule.state, FollowState::paused);
    QTest::mouseClick(d->pauseButton, Qt::LeftButton);
    EXPECT_EQ(cell(d, FollowingModel::state), QString::fromUtf8("关注中"));
    EXPECT_EQ(d->pauseButton->text(), QString::fromUtf8("暂停"));

    // 打开文件夹: the member's own folder.
    QTest::mouseClick(d->openButton, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<fs::path>{folder.path() / "erin"});

    // 立即更新: exactly the pictures added to the old album, told as the update ends.
    growFirstAlbum();
    shown.clear();
    // After growFirstAlbum, 甲 has 5 pictures where 3 were saved, so exactly 2 are new and 0005.jpg
    // appears.
    QTest::mouseClick(d->updateButton, Qt::LeftButton);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8(
                         "检查了 1 个关注的用户，1 个有新图片，共 2 张，0 个失败。")});
    EXPECT_EQ(cell(d, FollowingModel::newPictures), QStringLiteral("2"));
    EXPECT_TRUE(fs::exists(folder.path() / "erin" / "甲" / "0005.jpg"));
    EXPECT_TRUE(d->updateButton->isEnabled());
    // The window's own listings still go to the host it was pointed at.
    EXPECT_EQ(settings().albumHost, host->hostAndPort());

    // 取消关注: gone from the table, its pictures kept.
    QTest::mouseClick(d->unfollowButton, Qt::LeftButton);
    EXPECT_EQ(d->model->rowCount(), 0);
    EXPECT_TRUE(list->all().empty());
    // With the table empty, no row is left for the button to act on.
    EXPECT_FALSE(d->unfollowButton->isEnabled());
    EXPECT_TRUE(fs::exists(folder.path() / "erin" / "甲" / "0005.jpg"));
}

// The hang fault keeps the update's picture requests open. After 300 ms the timer sees the update
// button disabled and sends Esc to the dialog. The stopped check then counts as one failure in a
// row.
TEST_F(FollowMembersTest, EscStopsAnUpdateStartedInTheDialog) {
    followErin();
    FollowingDialog* d = openDialog();
    ASSERT_NE(d, nullptr);
    growFirstAlbum();
    host->addFault({"/erin/album/1/pic/*", albumhost::Fault::hang});
    bool sawBusy = false;
    QTimer::singleShot(300, d, [&] {
        sawBusy = !d->updateButton->isEnabled();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    shown.clear();
    QTest::mouseClick(d->updateButton, Qt::LeftButton);
    EXPECT_TRUE(sawBusy);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QString::fromUtf8("已停止。"))) << shown[0].toStdString();
    EXPECT_TRUE(d->isVisible()); // Esc stopped the update, not the dialog
    EXPECT_EQ(list->all()[0].schedule.failuresInRow, 1);
    // A second Esc, with no update running, closes the dialog.
    QTest::keyClick(d, Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
}

} // namespace
} // namespace pv
