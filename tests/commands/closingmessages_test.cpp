// What holds while a command's closing message is open: the message box runs an event loop
// of its own, so the close box, 按钮6 and the gallery's "刷新" can be used meanwhile. The
// listing has given back busy and its buttons before it speaks; a download speaks before
// it gives back its buttons. Either way no second command may start until the first returns.
#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "commands/commandguard.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "support/hostoptions.h"
#include "support/testsettings.h"
#include "support/windowfixture.h"
#include "ui/mainwindow.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <gtest/gtest.h>

namespace pv {
namespace {

// 按钮1, 按钮2, 按钮3, 按钮4, 按钮6.
using Buttons = std::array<bool, 5>;

// The state seen from inside a message box.
struct WhileShown {
    QString text;
    int busy;
    bool mayStart;
    Buttons enabled;
};

class ClosingMessages : public test::WindowFixture {
protected:
    void SetUp() override {
        host = std::make_unique<albumhost::AlbumHost>(test::ownMembersHost());
        host->addAlbum("m", {"三张", albumhost::numberedPictures(3), {}});
        openWindow();
        ASSERT_TRUE(folder.isValid());
        mainWindowPort()->folderPicker = [this] { return folder.path(); };
        mainWindowPort()->messageBox = [this](const QString& t) {
            shown << t;
            seen.push_back({t, appState().busy, CommandGuard::mayStart(), buttons()});
        };
        window->userNameEdit->setText("m");
        QTest::mouseClick(window->listAlbumsButton, Qt::LeftButton);
        ASSERT_EQ(window->albumCombo->count(), 1);
    }
    Buttons buttons() const {
        return {window->listAlbumsButton->isEnabled(), window->listPicturesButton->isEnabled(),
                window->downloadSelectedButton->isEnabled(), window->downloadAllButton->isEnabled(),
                window->exitButton->isEnabled()};
    }

    QTemporaryDir folder;
    std::vector<WhileShown> seen;
};

// The listing's last message, that some pictures were left out: the listing has ended
// (busy clear, so the window may close; its buttons back), but the command still holds
// the guard until the message is gone.
TEST_F(ClosingMessages, ListingOfMorePicturesThanCellsEndsBeforeItsMessage) {
    test::changeSettings([](Settings& s) { s.galleryCellLimit = 2; });
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text,
              QString::fromUtf8("该相册图片太多，只列出了前2张，另有1张图片没有列出。"));
    EXPECT_EQ(seen[0].busy, 0);
    EXPECT_FALSE(seen[0].mayStart);
    EXPECT_EQ(seen[0].enabled, (Buttons{true, true, true, true, true}));
    EXPECT_TRUE(CommandGuard::mayStart());
    EXPECT_EQ(appState().busy, 0);
}

// The download's message comes before its buttons are given back; busy was never set.
TEST_F(ClosingMessages, DownloadSpeaksBeforeItsButtonsComeBack) {
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    ASSERT_TRUE(seen.empty());
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, QString::fromUtf8("已成功下载3张图片。"));
    EXPECT_EQ(seen[0].busy, 0);
    EXPECT_FALSE(seen[0].mayStart);
    EXPECT_EQ(seen[0].enabled, (Buttons{false, false, false, false, true}));
    EXPECT_EQ(buttons(), (Buttons{true, true, true, true, true}));
    EXPECT_TRUE(CommandGuard::mayStart());
}

// "刷新" and a second listing from inside the download's message are refused: the guard is
// still held.
TEST_F(ClosingMessages, NoCommandStartsFromInsideAClosingMessage) {
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    int requestsFromInside = -1;
    mainWindowPort()->messageBox = [this, &requestsFromInside](const QString& t) {
        shown << t;
        if (shown.size() > 1)
            return; // the refusal's own message
        host->clearRequests();
        window->refreshAction->trigger();
        requestsFromInside = static_cast<int>(host->requests().size());
    };
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    EXPECT_EQ(requestsFromInside, 0);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], QString::fromUtf8("程序正忙，请稍后再刷新。"));
}

} // namespace
} // namespace pv
