// Connections over a whole session: listing an album, its thumbnails and saving every
// picture reuse a handful of kept-alive connections instead of opening one per transfer.
#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "core/appstate.h"
#include "support/hostoptions.h"
#include "support/windowfixture.h"
#include "ui/mainwindow.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace pv {
namespace {

class Connections : public test::WindowFixture {};

TEST_F(Connections, ListingAndSavingTwoHundredPicturesUseAFewConnections) {
    albumhost::HostOptions options = test::ownMembersHost();
    options.picturesPerPage = 20;
    options.recordRequests = false;
    host = std::make_unique<albumhost::AlbumHost>(options);
    host->addAlbum("many", {"two hundred", albumhost::numberedPictures(200, 64, 48), {}});
    openWindow();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    mainWindowPort()->folderPicker = [&folder] { return folder.path(); };

    window->userNameEdit->setText("many");
    QTest::mouseClick(window->listAlbumsButton, Qt::LeftButton);
    ASSERT_EQ(window->albumCombo->count(), 1);
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton); // returns with the thumbnails in
    ASSERT_EQ(appState().pictureUrls.size(), 200u);
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.back(), QString::fromUtf8("已成功下载200张图片。"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path().toStdString()),
                            std::filesystem::directory_iterator()),
              200);
    // 2 index pages, 11 + 10 album pages, 200 thumbnails and 200 pictures: 423 transfers,
    // ten at a time at most.
    EXPECT_LE(host->connectionsAccepted(), 25u);
}

} // namespace
} // namespace pv
