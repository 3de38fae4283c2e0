// The listing commands driven through the real window against the album host.
#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "catalogue/listingfetch.h"
#include "commands/listpictures.h"
#include "core/appstate.h"
#include "core/qtext.h"
#include "core/settings.h"
#include "gallery/galleryscrollbar.h"
#include "gallery/pageframe.h"
#include "support/hostoptions.h"
#include "support/httpcapture.h"
#include "support/testsupport.h"
#include "support/windowfixture.h"
#include "ui/mainwindow.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>

namespace pv {
namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

class ListingTest : public test::WindowFixture {
protected:
    void SetUp() override {
        albumhost::HostOptions options;
        options.port = 0;
        options.demo = true;
        host = std::make_unique<albumhost::AlbumHost>(options);
    }
    // Starts the host and the window; call after adding albums and faults.
    void start() {
        openWindow();
        QObject::connect(window->progressBar, &QProgressBar::valueChanged, [this](int v) {
            progress.push_back({window->progressBar->maximum(), v});
        });
    }
    void listAlbumsOf(const QString& user) {
        window->userNameEdit->setText(user);
        QTest::mouseClick(window->listAlbumsButton, Qt::LeftButton);
    }
    void listPicturesOf(int item) {
        window->albumCombo->setCurrentIndex(item);
        QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    }
    QStringList comboTexts() const {
        QStringList out;
        for (int i = 0; i < window->albumCombo->count(); ++i)
            out << window->albumCombo->itemText(i);
        return out;
    }

    std::vector<std::pair<int, int>> progress; // (maximum, value) at each change
};

TEST_F(ListingTest, DemoMemberAlbumsInPageOrder) {
    start();
    listAlbumsOf(u(" demo\u3000"));
    const auto albums = host->albums("demo");
    ASSERT_FALSE(albums.empty());
    ASSERT_EQ(window->albumCombo->count(), static_cast<int>(albums.size()));
    for (int i = 0; i < window->albumCombo->count(); ++i) {
        const auto& a = albums[static_cast<std::size_t>(i)];
        EXPECT_EQ(window->albumCombo->itemText(i), toQString(a.name + "(" + a.declaredCount + ")"));
        EXPECT_EQ(window->albumCombo->itemData(i).toInt(), integerValue(a.declaredCount));
    }
    EXPECT_EQ(window->albumCombo->currentIndex(), 0);
    EXPECT_TRUE(window->listPicturesButton->isEnabled());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(appState().busy, 0);
    EXPECT_EQ(window->progressBar->value(), 0);
    EXPECT_EQ(appState().albumUrls[0], "http://" + host->hostAndPort() + albums[0].path);
}

TEST_F(ListingTest, MemberWithoutAlbumsAndUnknownMember) {
    host->addMember("nobody");
    start();
    for (const char* user : {"nobody", "no-such-member"}) {
        SCOPED_TRACE(user);
        listAlbumsOf(u("demo"));
        ASSERT_GT(window->albumCombo->count(), 0);
        listAlbumsOf(u(user));
        EXPECT_EQ(window->albumCombo->count(), 0);
        EXPECT_EQ(window->albumCombo->currentIndex(), -1);
        EXPECT_FALSE(window->listPicturesButton->isEnabled());
        EXPECT_TRUE(shown.isEmpty());
        // Nothing to count: an empty bar at rest, not the busy animation of a 0-0 range.
        EXPECT_GT(window->progressBar->maximum(), window->progressBar->minimum());
        EXPECT_EQ(window->progressBar->value(), window->progressBar->minimum());
    }
}

TEST_F(ListingTest, EmptyUserNameAsksForOneAndChangesNothing) {
    start();
    listAlbumsOf(u("demo"));
    const QStringList before = comboTexts();
    host->clearRequests();
    listAlbumsOf(u(" \u3000 \u3000"));
    EXPECT_EQ(shown, QStringList{u("请输入百度用户名。")});
    EXPECT_EQ(comboTexts(), before);
    EXPECT_TRUE(window->listPicturesButton->isEnabled());
    EXPECT_TRUE(host->requests().empty());
}

TEST_F(ListingTest, EnterListsOtherKeysDoNot) {
    start();
    window->userNameEdit->setText(u("demo"));
    window->userNameEdit->setFocus();
    QTest::keyClick(window->userNameEdit, Qt::Key_A);
    QTest::keyClick(window->userNameEdit, Qt::Key_Backspace);
    EXPECT_EQ(window->albumCombo->count(), 0);
    EXPECT_TRUE(host->requests().empty());
    QTest::keyClick(window->userNameEdit, Qt::Key_Return);
    EXPECT_GT(window->albumCombo->count(), 0);
    EXPECT_TRUE(window->listPicturesButton->isEnabled());
}

// Enter on the empty-name message: its press goes to the box and closes it, its release then
// reaches 编辑框1, which did not see the press and must not list (and so ask) again.
TEST_F(ListingTest, EnterThatClosesTheEmptyNameMessageDoesNotReopenIt) {
    start();
    mainWindowPort()->messageBox = [this](const QString& text) {
        shown << text;
        QTimer::singleShot(0, [] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            QWidget* to = QApplication::focusWidget();
            QTest::keyPress(to && box->isAncestorOf(to) ? to : box, Qt::Key_Return);
        });
        QtWindowPort::showMessageBox(window, text); // the real box, closed by that press
    };
    window->userNameEdit->setFocus();
    QTest::keyClick(window->userNameEdit, Qt::Key_Return);
    ASSERT_EQ(shown, QStringList{u("请输入百度用户名。")});
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);

    QWidget* focus =
        QApplication::focusWidget() ? QApplication::focusWidget() : window->focusWidget();
    ASSERT_EQ(focus, window->userNameEdit);
    QTest::keyRelease(focus, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(shown.size(), 1);

    // Enter pressed and released in the box still lists, and so asks again.
    QTest::keyClick(window->userNameEdit, Qt::Key_Return);
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(ListingTest, TwoPageIndexProgressRunsTwice) {
    albumhost::HostOptions options = test::ownMembersHost();
    options.albumsPerPage = 2;
    host = std::make_unique<albumhost::AlbumHost>(options);
    for (const char* name : {"甲", "乙", "丙"})
        host->addAlbum("three", {name, albumhost::numberedPictures(2), {}});
    start();
    listAlbumsOf(u("three"));
    EXPECT_EQ(comboTexts(), (QStringList{u("甲(2)"), u("乙(2)"), u("丙(2)")}));
    // The position goes back to 0 before the maximum becomes twice the albums.
    const std::vector<std::pair<int, int>> expected = {{2, 1}, {2, 2}, {2, 0}, {6, 1}, {6, 2},
                                                       {6, 3}, {6, 4}, {6, 5}, {6, 6}, {6, 0}};
    EXPECT_EQ(progress, expected);
}

// An album of 5 pages of 4 pictures.
class FivePages : public ListingTest {
protected:
    void SetUp() override {
        albumhost::HostOptions options = test::ownMembersHost();
        options.picturesPerPage = 4;
        host = std::make_unique<albumhost::AlbumHost>(options);
        host->addAlbum("five", {"五页", albumhost::numberedPictures(20), {}});
    }
    std::vector<Text> servedNames(std::initializer_list<int> pages) const {
        const auto pictures = host->albums("five")[0].pictures;
        std::vector<Text> out;
        for (int page : pages)
            for (int i = 0; i < 4; ++i)
                out.push_back(pictures[static_cast<std::size_t>((page - 1) * 4 + i)].name);
        return out;
    }
};

TEST_F(FivePages, PageThreeFailingLeavesTheOthersInOrder) {
    start();
    listAlbumsOf(u("five"));
    const std::string page3 = host->albums("five")[0].path + "/index/2";
    host->addFault({page3, albumhost::Fault::serverError, 0, {}});
    progress.clear();
    listPicturesOf(0);
    EXPECT_EQ(appState().pageCount, 5);
    EXPECT_EQ(appState().pictureNames, servedNames({1, 2, 4, 5}));
    // Five page steps come first, each counted once, under the maximum 5 + 2 x 20.
    ASSERT_GE(progress.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(progress[static_cast<std::size_t>(i)], std::make_pair(45, i + 1));
    EXPECT_EQ(appState().busy, 0);
    EXPECT_TRUE(window->listAlbumsButton->isEnabled());
    EXPECT_TRUE(window->exitButton->isEnabled());
}

TEST_F(FivePages, PagesArrivingOutOfOrderStillGiveRecordsInPageOrder) {
    start();
    listAlbumsOf(u("five"));
    const std::string album = host->albums("five")[0].path;
    const int delays[] = {300, 200, 0, 100, 0};
    for (int i = 0; i < 5; ++i)
        host->addFault(
            {album + "/index/" + std::to_string(i), albumhost::Fault::delay, delays[i], {}});
    listPicturesOf(0);
    EXPECT_EQ(appState().pictureNames, servedNames({1, 2, 3, 4, 5}));
    const auto pictures = host->albums("five")[0].pictures;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(appState().thumbnailUrls[i],
                  "http://" + host->hostAndPort() + pictures[i].thumbnailPath);
        EXPECT_EQ(appState().pictureUrls[i],
                  "http://" + host->hostAndPort() + pictures[i].picturePath);
    }
}

TEST_F(ListingTest, GuardsOfThePictureListing) {
    albumhost::HostOptions options = test::ownMembersHost();
    options.picturesPerPage = 20;
    host = std::make_unique<albumhost::AlbumHost>(options);
    host->addAlbum("g", {"空", {}, {}});
    host->addAlbum("g", {"三十", albumhost::numberedPictures(30), {}});
    start();
    listAlbumsOf(u("g"));
    ASSERT_EQ(comboTexts(), (QStringList{u("空(0)"), u("三十(30)")}));

    // A declared count of 0: the message, and the buttons keep their states.
    host->clearRequests();
    listPicturesOf(0);
    EXPECT_EQ(shown, QStringList{u("该相册还没有图片。")});
    EXPECT_TRUE(window->listAlbumsButton->isEnabled());
    EXPECT_TRUE(window->listPicturesButton->isEnabled());
    EXPECT_FALSE(window->downloadSelectedButton->isEnabled());
    EXPECT_TRUE(host->requests().empty());

    // Two pages and a declared count of 30: maximum 2 + 2 x 30.
    shown.clear();
    progress.clear();
    listPicturesOf(1);
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().first, 62);
    EXPECT_EQ(appState().photoCount, 30);
    EXPECT_EQ(appState().pictureUrls.size(), 30u);
    EXPECT_TRUE(window->downloadSelectedButton->isEnabled());
    EXPECT_TRUE(window->downloadAllButton->isEnabled());
    EXPECT_TRUE(window->galleryScrollBar->isEnabled());

    // No selection: nothing at all (the view keeps its place too).
    window->albumCombo->setCurrentIndex(-1);
    host->clearRequests();
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    EXPECT_TRUE(host->requests().empty());
    EXPECT_EQ(appState().pictureUrls.size(), 30u);
}

TEST_F(ListingTest, MoreRecordsThanDeclaredGrowTheGallery) {
    albumhost::HostOptions options = test::ownMembersHost();
    host = std::make_unique<albumhost::AlbumHost>(options);
    host->addAlbum("d", {"多", albumhost::numberedPictures(7), std::string("3")});
    host->addAlbum("d", {"少", albumhost::numberedPictures(2), std::string("5")});
    start();
    listAlbumsOf(u("d"));
    listPicturesOf(0);
    EXPECT_EQ(appState().photoCount, 7);
    EXPECT_EQ(appState().pictureUrls.size(), 7u);
    listPicturesOf(1);
    EXPECT_EQ(appState().photoCount, 5); // the declared count holds when more than found
    EXPECT_EQ(appState().pictureUrls.size(), 2u);
}

TEST_F(ListingTest, NothingStartsWhileAListingRuns) {
    albumhost::HostOptions options = test::ownMembersHost();
    options.picturesPerPage = 5;
    host = std::make_unique<albumhost::AlbumHost>(options);
    host->addAlbum("slow", {"慢", albumhost::numberedPictures(10), {}});
    start();
    listAlbumsOf(u("slow"));
    const std::string album = host->albums("slow")[0].path;
    host->addFault({album + "/index/1", albumhost::Fault::delay, 400, {}});
    host->clearRequests();

    bool poked = false;
    QTimer::singleShot(150, [&] {
        // Inside the running listing: every way of starting another one.
        QTest::mouseClick(window->listAlbumsButton, Qt::LeftButton);
        window->userNameEdit->setFocus();
        QTest::keyClick(window->userNameEdit, Qt::Key_Return);
        window->listPicturesButton->setEnabled(true); // even if it were usable
        QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
        window->refreshAction->trigger();
        poked = true;
    });
    listPicturesOf(0);
    ASSERT_TRUE(poked);
    EXPECT_EQ(shown, QStringList{u("程序正忙，请稍后再刷新。")});
    // One first page and two crew pages of the album, then its thumbnails: no index page.
    for (const auto& r : host->requests())
        EXPECT_EQ(r.target.find("/album/index"), std::string::npos) << r.target;
    EXPECT_EQ(appState().pictureUrls.size(), 10u);
    EXPECT_EQ(window->albumCombo->count(), 1);
}

// While a listing of either kind runs, 按钮1 is disabled and Enter in 编辑框1 lists nothing;
// both work again when it ends. An album listing holds 按钮2 to 按钮4 disabled as well.
TEST_F(ListingTest, ListAlbumsIsDisabledWhileAListingRuns) {
    albumhost::HostOptions options = test::ownMembersHost();
    options.albumsPerPage = 2;
    host = std::make_unique<albumhost::AlbumHost>(options);
    for (const char* name : {"甲", "乙", "丙"})
        host->addAlbum("three", {name, albumhost::numberedPictures(2), {}});
    host->addFault({"/three/album", albumhost::Fault::delay, 300, {}});
    host->addFault({"/three/album/index/1", albumhost::Fault::delay, 300, {}});
    host->addFault({host->albums("three")[0].path + "/index/0", albumhost::Fault::delay, 300, {}});
    start();

    // Which of 按钮1 to 按钮4 are enabled; each look presses Enter in 编辑框1 as well, which
    // must change nothing.
    using Buttons = std::array<bool, 4>;
    const auto buttons = [this] {
        return Buttons{
            window->listAlbumsButton->isEnabled(), window->listPicturesButton->isEnabled(),
            window->downloadSelectedButton->isEnabled(), window->downloadAllButton->isEnabled()};
    };
    const auto whileRunning = [this, buttons](int afterMs, Buttons& seen) {
        QTimer::singleShot(afterMs, [this, buttons, &seen] {
            seen = buttons();
            window->userNameEdit->setFocus();
            QTest::keyClick(window->userNameEdit, Qt::Key_Return);
        });
    };
    const Buttons none{false, false, false, false};
    Buttons firstPage{}, pageCrew{}, pictures{};
    whileRunning(100, firstPage);
    whileRunning(450, pageCrew);
    listAlbumsOf(u("three"));
    EXPECT_EQ(firstPage, none);
    EXPECT_EQ(pageCrew, none);
    EXPECT_EQ(buttons(), (Buttons{true, true, false, false}));
    ASSERT_EQ(window->albumCombo->count(), 3);

    whileRunning(100, pictures);
    listPicturesOf(0);
    EXPECT_EQ(pictures, none);
    EXPECT_EQ(buttons(), (Buttons{true, true, true, true}));
    EXPECT_EQ(appState().pictureUrls.size(), 2u);

    // Listing the albums again: the download buttons come back as they were.
    whileRunning(100, firstPage);
    listAlbumsOf(u("three"));
    EXPECT_EQ(firstPage, none);
    EXPECT_EQ(buttons(), (Buttons{true, true, true, true}));
}

// A guard stop of the picture listing leaves the gallery that is shown as it was: scrolled
// where it was, the whole of it in reach of the scroll bar.
TEST_F(ListingTest, GuardStopsLeaveThePreviousGalleryInPlace) {
    albumhost::HostOptions options = test::ownMembersHost();
    host = std::make_unique<albumhost::AlbumHost>(options);
    host->addAlbum("g", {"空", {}, {}});
    host->addAlbum("g", {"三十", albumhost::numberedPictures(30), {}});
    start();
    listAlbumsOf(u("g"));
    listPicturesOf(1);
    ASSERT_EQ(appState().photoCount, 30);
    const QRect listed = window->firstPageFrame->geometry();
    ASSERT_EQ(listed.height(), 6 * 179 + 4);

    const struct {
        const char* what;
        int item;
        QStringList message;
    } stops[] = {{"an album without pictures", 0, {u("该相册还没有图片。")}},
                 {"no album chosen", -1, {}}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.what);
        window->galleryScrollBar->setValue(30);
        const QRect scrolled = window->firstPageFrame->geometry();
        ASSERT_EQ(scrolled.y(), -(6 * 179 - 537));
        shown.clear();
        listPicturesOf(stop.item);
        EXPECT_EQ(shown, stop.message);
        EXPECT_EQ(window->firstPageFrame->geometry(), scrolled);
        EXPECT_TRUE(window->galleryScrollBar->isEnabled());
        window->galleryScrollBar->setValue(0);
        EXPECT_EQ(window->firstPageFrame->geometry(), listed);
        EXPECT_EQ(appState().cellCheckBoxes.size(), 30u);
    }
}

// However many records the pages hold and whatever count they declare, the gallery gets at
// most the limit of cells; the records past it are not kept, and the user hears once how
// many were left out.
TEST_F(ListingTest, CellsAreCappedWhateverTheirSource) {
    albumhost::HostOptions options = test::ownMembersHost();
    options.picturesPerPage = 3;
    host = std::make_unique<albumhost::AlbumHost>(options);
    host->addAlbum("c", {"八", albumhost::numberedPictures(8), {}});
    host->addAlbum("c", {"八说二", albumhost::numberedPictures(8), std::string("2")});
    host->addAlbum("c", {"三说二十", albumhost::numberedPictures(3), std::string("20")});
    host->addAlbum("c", {"五", albumhost::numberedPictures(5), {}});
    host->addAlbum("c", {"六", albumhost::numberedPictures(6), {}});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    start();
    mainWindowPort()->folderPicker = [&folder] { return folder.path(); };
    test::changeSettings([](Settings& s) { s.galleryCellLimit = 5; });
    listAlbumsOf(u("c"));

    const struct {
        int item;
        int cells;
        std::size_t records;
        QStringList message;
    } cases[] = {
        {0, 5, 5, {u("该相册图片太多，只列出了前5张，另有3张图片没有列出。")}},
        {1, 5, 5, {u("该相册图片太多，只列出了前5张，另有3张图片没有列出。")}},
        {2, 5, 3, {}},
        {3, 5, 5, {}}, // exactly the limit
        {4, 5, 5, {u("该相册图片太多，只列出了前5张，另有1张图片没有列出。")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        shown.clear();
        listPicturesOf(c.item);
        EXPECT_EQ(shown, c.message);
        EXPECT_EQ(appState().photoCount, c.cells);
        EXPECT_EQ(appState().cellCheckBoxes.size(), static_cast<std::size_t>(c.cells));
        EXPECT_EQ(appState().pictureUrls.size(), c.records);
        EXPECT_EQ(appState().pictureNames.size(), c.records);
        EXPECT_EQ(appState().thumbnailUrls.size(), c.records);
    }
    // The downloads: the five kept records of the first album, no more.
    listPicturesOf(0);
    shown.clear();
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    EXPECT_EQ(shown, QStringList{u("已成功下载5张图片。")});
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 5);
}

// Pages that hold more than twice the declared count: every step of the record crew and of
// the build is counted, and the bar ends full before it goes back to 0.
TEST_F(ListingTest, TheBarEndsFullWhenThePagesHoldMoreThanTwiceTheDeclared) {
    albumhost::HostOptions options = test::ownMembersHost();
    options.picturesPerPage = 4;
    host = std::make_unique<albumhost::AlbumHost>(options);
    host->addAlbum("p", {"十二说二", albumhost::numberedPictures(12), std::string("2")});
    host->addAlbum("p", {"五说二", albumhost::numberedPictures(5), std::string("2")});
    start();
    listAlbumsOf(u("p"));
    for (const int item : {0, 1}) {
        SCOPED_TRACE(item);
        progress.clear();
        listPicturesOf(item);
        const auto records = static_cast<int>(appState().pictureUrls.size());
        const int pages = appState().pageCount;
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().second, 0);
        const auto top = *std::max_element(progress.begin(), progress.end(),
                                           [](auto a, auto b) { return a.second < b.second; });
        EXPECT_EQ(top.second, pages + 2 * records) << "one step per page, record and cell";
        EXPECT_EQ(top.first, top.second) << "the bar ends full";
    }
}

// The album is fixed when the listing starts: another choice while its first page is on
// the way counts for the next listing only.
TEST_F(ListingTest, AnotherAlbumChosenWhileTheListingWaitsCountsForTheNext) {
    albumhost::HostOptions options = test::ownMembersHost();
    host = std::make_unique<albumhost::AlbumHost>(options);
    host->addAlbum("w", {"三", albumhost::numberedPictures(3), {}});
    host->addAlbum("w", {"七", albumhost::numberedPictures(7), {}});
    start();
    listAlbumsOf(u("w"));
    const auto albums = host->albums("w");
    host->addFault({albums[0].path, albumhost::Fault::delay, 400, {}});
    bool chosen = false;
    QTimer::singleShot(150, [&] {
        window->albumCombo->setCurrentIndex(1);
        chosen = true;
    });
    listPicturesOf(0);
    ASSERT_TRUE(chosen) << "the choice came while the first page was on the way";
    EXPECT_EQ(appState().photoCount, 3);
    EXPECT_EQ(appState().pictureNames.size(), 3u);
    EXPECT_EQ(appState().pictureNames.front(), albums[0].pictures.front().name);
    EXPECT_EQ(window->albumCombo->currentIndex(), 1);
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    EXPECT_EQ(appState().photoCount, 7);
    EXPECT_EQ(appState().pictureNames.front(), albums[1].pictures.front().name);
}

// 刷新 while nothing runs lists the chosen album again, as 列出图片 does: the same records
// in new cells.
TEST_F(ListingTest, RefreshWhileNothingRunsListsTheSameAlbumAgain) {
    albumhost::HostOptions options = test::ownMembersHost();
    host = std::make_unique<albumhost::AlbumHost>(options);
    host->addAlbum("r", {"三", albumhost::numberedPictures(3), {}});
    host->addAlbum("r", {"四", albumhost::numberedPictures(4), {}});
    start();
    listAlbumsOf(u("r"));
    listPicturesOf(1);
    const TextList names = appState().pictureNames;
    const QPointer<QObject> oldCell = appState().cellCanvases.front().data();
    host->clearRequests();
    window->refreshAction->trigger();
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_FALSE(host->requests().empty());
    EXPECT_EQ(host->requests().front().target, host->albums("r")[1].path);
    EXPECT_EQ(appState().pictureNames, names);
    EXPECT_EQ(appState().cellCanvases.size(), 4u);
    EXPECT_TRUE(oldCell.isNull()) << "the cells were made anew";
    EXPECT_EQ(appState().busy, 0);
}

// The close box pressed while the gallery is being built (not a flag set by hand): the
// message, the window stays, and the listing goes on to its end.
TEST_F(ListingTest, TheCloseBoxDuringTheBuildIsRefused) {
    albumhost::HostOptions options = test::ownMembersHost();
    options.picturesPerPage = 100;
    host = std::make_unique<albumhost::AlbumHost>(options);
    host->addAlbum("b", {"七百", albumhost::numberedPictures(700, 16, 12), {}});
    start();
    listAlbumsOf(u("b"));
    int cellsWhenClosed = -1;
    bool exitEnabled = true;
    auto watch = QObject::connect(window->progressBar, &QProgressBar::valueChanged, [&] {
        const auto& cells = appState().cellCanvases;
        // The first cell of the new gallery has just been made: close from the event loop.
        if (cellsWhenClosed < 0 && cells.size() == 700 && !cells.front().isNull() &&
            cells.back().isNull()) {
            cellsWhenClosed = 0;
            QTimer::singleShot(0, [&] {
                cellsWhenClosed = static_cast<int>(std::count_if(
                    cells.begin(), cells.end(), [](const ControlRef& c) { return !c.isNull(); }));
                exitEnabled = window->exitButton->isEnabled();
                window->close();
            });
        }
    });
    listPicturesOf(0);
    QObject::disconnect(watch);
    ASSERT_GT(cellsWhenClosed, 0);
    EXPECT_LT(cellsWhenClosed, 700) << "closed while the cells were being made";
    EXPECT_FALSE(exitEnabled);
    EXPECT_EQ(shown, QStringList{u("程序正忙，请稍后再关闭。")});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(appState().cellCanvases.size(), 700u);
    EXPECT_FALSE(appState().cellCanvases.back().isNull());
    EXPECT_EQ(appState().busy, 0);
}

// A declared count that is not a number gives the item the value 0, and listing it says the
// album has no pictures.
TEST_F(ListingTest, ACountThatIsNotANumberGivesTheValue0) {
    albumhost::HostOptions options = test::ownMembersHost();
    host = std::make_unique<albumhost::AlbumHost>(options);
    host->addAlbum("n", {"很多", albumhost::numberedPictures(3), std::string("很多")});
    host->addAlbum("n", {"空白", albumhost::numberedPictures(3), std::string(" ")});
    host->addAlbum("n", {"三", albumhost::numberedPictures(3), {}});
    start();
    listAlbumsOf(u("n"));
    ASSERT_EQ(window->albumCombo->count(), 3);
    EXPECT_EQ(window->albumCombo->itemText(0), u("很多(很多)"));
    for (int item : {0, 1}) {
        SCOPED_TRACE(item);
        EXPECT_EQ(window->albumCombo->itemData(item).toInt(), 0);
        EXPECT_TRUE(window->albumCombo->itemData(item).isValid());
        shown.clear();
        host->clearRequests();
        listPicturesOf(item);
        EXPECT_EQ(shown, QStringList{u("该相册还没有图片。")});
        EXPECT_TRUE(host->requests().empty());
    }
    EXPECT_EQ(window->albumCombo->itemData(2).toInt(), 3);
}

// A page with two forimgs sections: the page crew keeps only the first of each page.
TEST_F(ListingTest, APageWithTwoSectionsGivesOnlyItsFirst) {
    start();
    test::HttpCapture server;
    server.setKeepAlive(true);
    const Text marker = "\">" + utf8ToGbk("[尾页]");
    server.setResponder([marker](const std::string& raw) {
        const std::string line = test::parseRequest(raw).requestLine;
        const std::string page = line.find("/index/0 ") != std::string::npos   ? "1"
                                 : line.find("/index/1 ") != std::string::npos ? "2"
                                                                               : "first";
        return test::ScriptedReply{test::httpReply(
            200, "<div id=\"forimgs\">psrc:\"/abpic/" + page + ".jpg\",pname:\"kept" + page +
                     "\"</div><a href=\"/m/a/index/1" + marker +
                     "</a><div id=\"forimgs\">psrc:\"/abpic/x" + page + ".jpg\",pname:\"second" +
                     page + "\"</div>")};
    });
    const Text album = server.origin() + "/m/a";
    countListingPages(album);
    ASSERT_EQ(appState().pageCount, 2);
    appState().listingBaseUrl = album;
    fetchListingSections();
    const Text& text = appState().listingText;
    EXPECT_NE(text.find("kept1"), Text::npos);
    EXPECT_NE(text.find("kept2"), Text::npos);
    EXPECT_EQ(text.find("second"), Text::npos) << text;
    EXPECT_LT(text.find("kept1"), text.find("kept2")) << "in page order";
}

} // namespace
} // namespace pv
