// Loading the thumbnails from the album host, the end of the listing, and reloading one.
#include "albumhost/albumhost.h"
#include "commands/commandguard.h"
#include "galleryfixture.h"
#include "support/httpcapture.h"

#include <QTimer>
#include <chrono>
#include <fstream>

namespace pv {
namespace {

using namespace std::chrono_literals;

class GalleryThumbnails : public test::GalleryFixture {
protected:
    void SetUp() override {
        GalleryFixture::SetUp();
        albumhost::HostOptions options;
        options.port = 0;
        host = std::make_unique<albumhost::AlbumHost>(options);
        host->addAlbum("tester", {"三张", albumhost::numberedPictures(3), {}});
        ASSERT_TRUE(host->start()) << host->error();
        const std::vector<albumhost::AlbumInfo> albums = host->albums("tester");
        for (const auto& p : albums.at(0).pictures) {
            thumbnails.push_back(host->url(p.thumbnailPath));
            paths.push_back(p.thumbnailPath);
        }
        ASSERT_EQ(thumbnails.size(), 3u);
    }
    void TearDown() override {
        host->stop(); // the fetch limits go with the window's gallery
        GalleryFixture::TearDown();
    }

    // The listing's last two steps, as the command runs them: under its guard, which gives
    // the buttons back when the thumbnails are in.
    void listThumbnails() {
        buildWith(3, thumbnails);
        host->clearRequests();
        CommandGuard guard(Command::listPictures);
        appState().busy = 1;
        window->gallery()->loadThumbnails();
    }
    std::size_t thumbnailFetches() {
        std::size_t n = 0;
        for (const auto& r : host->requests())
            n += r.target.find("/abpic/") != std::string::npos;
        return n;
    }
    void expectListingEnded() {
        EXPECT_EQ(appState().busy, 0);
        for (QWidget* b :
             {window->listAlbumsButton, window->listPicturesButton, window->downloadSelectedButton,
              window->downloadAllButton, window->exitButton})
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_EQ(window->progressBar->value(), 0);
    }
    bool shows(int cell) { return canvas(cell)->hasImage(); }
    void rightClick(int cell) {
        QTest::mousePress(canvas(cell), Qt::RightButton);
        QTest::mouseRelease(canvas(cell), Qt::RightButton);
        window->menu->hide();
    }

    std::vector<Text> thumbnails;
    std::vector<std::string> paths;
};

TEST_F(GalleryThumbnails, ThreePicturesThreeFetches) {
    window->progressBar->setRange(0, 100);
    int progressChanges = 0;
    QObject::connect(window->progressBar, &QProgressBar::valueChanged, [&] { ++progressChanges; });
    listThumbnails();
    EXPECT_EQ(thumbnailFetches(), 3u);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(shows(n)) << n;
        EXPECT_EQ(canvas(n)->displayMode(), Canvas::Fitted);
    }
    expectListingEnded();
    EXPECT_EQ(progressChanges, 3 + 1) << "the build's steps only; the crew moves nothing";
    EXPECT_FALSE(window->galleryScrollBar->isEnabled()) << "the state the build gave it";
}

TEST_F(GalleryThumbnails, AThumbnailThatCannotBeFetchedLeavesItsCellWhite) {
    const albumhost::Fault faults[] = {albumhost::Fault::notFound, albumhost::Fault::drop,
                                       albumhost::Fault::cutOff, albumhost::Fault::serverError};
    for (albumhost::Fault f : faults) {
        SCOPED_TRACE(static_cast<int>(f));
        host->clearFaults();
        host->addFault({paths[1], f, 0, {}});
        listThumbnails();
        EXPECT_TRUE(shows(1));
        EXPECT_FALSE(shows(2));
        EXPECT_TRUE(shows(3));
        const QImage blank = canvas(2)->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(blank.pixel(75, 71), qRgb(255, 255, 255));
        expectListingEnded();
    }
}

TEST_F(GalleryThumbnails, AHostThatNeverAnswersCostsOnlyItsCell) {
    window->gallery()->setFetchLimits({1s, 2s});
    host->addFault({paths[0], albumhost::Fault::hang, 0, {}});
    const auto start = std::chrono::steady_clock::now();
    listThumbnails();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "the fetch gave up";
    EXPECT_FALSE(shows(1));
    EXPECT_TRUE(shows(2));
    EXPECT_TRUE(shows(3));
    expectListingEnded();
}

TEST_F(GalleryThumbnails, ReloadFetchesOffTheWindowThread) {
    host->addFault({paths[1], albumhost::Fault::drop, 0, {}});
    listThumbnails();
    ASSERT_FALSE(shows(2));

    // The host answers again, slowly: the cell is cleared at once and filled on arrival.
    host->clearFaults();
    host->addFault({paths[1], albumhost::Fault::delay, 600, {}});
    rightClick(2);
    host->clearRequests();
    window->reloadAction->trigger();
    EXPECT_TRUE(canvas(2)->picture().empty()) << "the fetch must not run on the window thread";
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(2); }, 10000));
    EXPECT_EQ(thumbnailFetches(), 1u);

    // A cell that shows its thumbnail is blank from the moment it is reloaded.
    host->addFault({paths[0], albumhost::Fault::delay, 600, {}});
    rightClick(1);
    window->reloadAction->trigger();
    EXPECT_TRUE(canvas(1)->picture().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(1); }, 10000));
}

TEST_F(GalleryThumbnails, LateReloadAfterTheGalleryWasReplacedIsDropped) {
    listThumbnails();
    host->addFault({paths[0], albumhost::Fault::delay, 500, {}});
    rightClick(1);
    host->clearRequests();
    window->reloadAction->trigger();
    ASSERT_TRUE(host->waitForRequests(1, 5000ms));
    buildWith(3, thumbnails); // a new listing's gallery, its thumbnails not loaded yet
    QTest::qWait(1500);
    EXPECT_TRUE(canvas(1)->picture().empty());
}

TEST_F(GalleryThumbnails, AReloadThatOutlivesTheWindowHandsItsAnswerToNobody) {
    listThumbnails();
    host->addFault({paths[0], albumhost::Fault::delay, 400, {}});
    rightClick(1);
    host->clearRequests();
    window->reloadAction->trigger();
    ASSERT_TRUE(host->waitForRequests(1, 5000ms));
    delete window; // the gallery with it, while the fetch is out
    window = nullptr;
    QTest::qWait(1200); // the answer arrives and is served meanwhile
    SUCCEED();
}

TEST_F(GalleryThumbnails, TwoReloadsOfOneCellShowTheLater) {
    listThumbnails();
    // The first reload's answer is slow; by the second one the address fails at once.
    host->addFault({paths[0], albumhost::Fault::delay, 800, {}});
    rightClick(1);
    host->clearRequests();
    window->reloadAction->trigger();
    ASSERT_TRUE(host->waitForRequests(1, 5000ms));
    appState().thumbnailUrls[0] = "http://127.0.0.1:9/gone.jpg";
    window->reloadAction->trigger();
    QTest::qWait(1500);
    EXPECT_FALSE(shows(1)) << "the earlier, slower answer came last and was shown";
}

TEST_F(GalleryThumbnails, ReloadWithoutAPictureFetchesNothing) {
    std::vector<Text> two(thumbnails.begin(), thumbnails.begin() + 2);
    buildWith(3, two); // cell 3 has no record
    host->clearRequests();
    for (int cell : {0, 3, 4}) {
        appState().currentCell = cell;
        window->reloadAction->trigger();
    }
    QTest::qWait(300);
    EXPECT_EQ(thumbnailFetches(), 0u);
}

// The peak resident size since the last reset, in KiB.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A host that answers a thumbnail with 100 MB, announced or not: the cell stays blank, the
// body is dropped once it passes the cap, and the other cells fill in.
TEST_F(GalleryThumbnails, AHugeThumbnailLeavesItsCellBlankAndIsNotHeld) {
    constexpr std::size_t hundredMB = std::size_t{100} << 20;
    test::HttpCapture server;
    const std::string small = host->contentAt(paths[0]);
    server.setResponder([&](const std::string& raw) {
        const std::string line = test::parseRequest(raw).requestLine;
        test::ScriptedReply r;
        if (line.find("/announced") != std::string::npos) {
            r.bytes =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(hundredMB) + "\r\n\r\n";
            r.padding = hundredMB;
        } else if (line.find("/unannounced") != std::string::npos) {
            r.bytes = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n"; // ends at the close
            r.padding = hundredMB;
        } else {
            r.bytes = test::httpReply(200, small);
        }
        return r;
    });
    const std::vector<Text> addresses = {server.origin() + "/abpic/small.jpg",
                                         server.origin() + "/abpic/announced.jpg",
                                         server.origin() + "/abpic/unannounced.jpg"};
    buildWith(3, addresses);
    long before = 0;
    long grown = 0;
    {
        CommandGuard guard(Command::listPictures);
        appState().busy = 1;
        resetPeakResident();
        before = peakResidentKiB();
        window->gallery()->loadThumbnails();
        grown = peakResidentKiB() - before;
    }
    EXPECT_TRUE(shows(1));
    EXPECT_FALSE(shows(2));
    EXPECT_FALSE(shows(3));
    expectListingEnded();
    EXPECT_EQ(server.requests().size(), 3u) << "a body over the cap is not tried again";
    ASSERT_GE(before, 0);
#if defined(__SANITIZE_THREAD__)
    (void)grown; // its shadow memory grows with every byte touched: no measure of ours
#else
#if defined(__SANITIZE_ADDRESS__)
    // Its allocator holds freed memory back; still far from the whole body.
    const long bound = 96 * 1024;
#else
    const long bound = 48 * 1024; // the cap of 32 MiB, and little else
#endif
    EXPECT_LT(grown, bound) << "KiB more at the peak";
#endif
}

// 400 small pictures: the thumbnail crew fetches the cells in view first, wherever the
// view is when a worker takes its next cell.
class GalleryThumbnailOrder : public test::GalleryFixture {
protected:
    static constexpr int cells = 400;

    void SetUp() override {
        GalleryFixture::SetUp();
        albumhost::HostOptions options;
        options.port = 0;
        host = std::make_unique<albumhost::AlbumHost>(options);
        host->addAlbum("tester", {"四百", albumhost::numberedPictures(cells, 16, 12), {}});
        ASSERT_TRUE(host->start()) << host->error();
        const std::vector<albumhost::AlbumInfo> albums = host->albums("tester");
        for (const auto& p : albums.at(0).pictures) {
            thumbnails.push_back(host->url(p.thumbnailPath));
            paths.push_back(p.thumbnailPath);
        }
        buildWith(cells, thumbnails);
        host->clearRequests();
    }
    void TearDown() override {
        host->stop();
        GalleryFixture::TearDown();
    }
    // Each thumbnail answered `ms` late: the crew's rounds of ten stay apart even when a
    // thread waits for a core.
    void slowThumbnails(int ms) {
        const std::string prefix = paths[0].substr(0, paths[0].find("/abpic/") + 7);
        host->addFault({prefix + "*", albumhost::Fault::delay, ms, {}});
    }
    void load() {
        CommandGuard guard(Command::listPictures);
        appState().busy = 1;
        window->gallery()->loadThumbnails();
    }
    // Cell n's place in the order of the thumbnail requests, from 0; -1 when not asked for.
    int requestedAs(int n) const {
        int i = 0;
        for (const auto& r : host->requests()) {
            if (r.target.find("/abpic/") == std::string::npos)
                continue;
            if (r.target == paths[static_cast<std::size_t>(n - 1)])
                return i;
            ++i;
        }
        return -1;
    }
    std::vector<int> inView() const {
        const auto [first, last] = window->gallery()->cellsInView();
        std::vector<int> out;
        for (int n = first; n >= 1 && n <= last; ++n)
            out.push_back(n);
        return out;
    }

    std::vector<Text> thumbnails;
    std::vector<std::string> paths;
};

TEST_F(GalleryThumbnailOrder, TheRowsInViewAreTheOnesWithinReach) {
    GalleryScrollBar* bar = window->galleryScrollBar;
    struct Case {
        int position;
        int first, last;
    } cases[] = {
        {0, 1, 15},        // three rows
        {cells, 386, 400}, // the last three rows, cell 400 at the bottom
    };
    for (const Case& c : cases) {
        bar->setValue(c.position == 0 ? 1 : 0);
        bar->setValue(c.position);
        EXPECT_EQ(window->gallery()->cellsInView(), std::make_pair(c.first, c.last)) << c.position;
    }
    // Part of a row in view counts: the first row's check box ends 175 pixels below the top
    // of its page frame, so one pixel of it is in view at -174 and none at -175.
    bar->setValue(1);
    for (const auto& [top, first] :
         {std::pair{-162, 1}, std::pair{-174, 1}, std::pair{-175, 6}, std::pair{-179, 6}}) {
        window->firstPageFrame->move(0, top);
        EXPECT_EQ(window->gallery()->cellsInView().first, first) << top;
    }
}

TEST_F(GalleryThumbnailOrder, ScrolledBeforeTheCrewTheViewComesFirst) {
    GalleryScrollBar* bar = window->galleryScrollBar;
    bar->setValue(bar->maximum());
    const std::vector<int> view = inView();
    ASSERT_EQ(view.size(), 15u);
    slowThumbnails(20);
    load();
    for (int n = 1; n <= cells; ++n)
        ASSERT_TRUE(canvas(n)->hasPicture()) << "every cell once: " << n;
    EXPECT_EQ(host->requests().size(), static_cast<std::size_t>(cells));
    // Ten at a time: the fifteen in view are taken first and the rows nearest them next.
    // A request may reach the host some rounds after it was taken when its thread waits
    // for a core: the bounds leave room for that, and are still far from the number order.
    for (int n : view)
        EXPECT_LT(requestedAs(n), 60) << n;
    EXPECT_LT(requestedAs(385), 80);
    EXPECT_GT(requestedAs(1), cells - 60) << "the farthest row comes last";
}

TEST_F(GalleryThumbnailOrder, AScrollDuringTheCrewChangesWhatComesNext) {
    // The crew is still at the top when the view goes down.
    slowThumbnails(20);
    GalleryScrollBar* bar = window->galleryScrollBar;
    std::size_t requestsAtScroll = 0;
    std::vector<int> view;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!view.empty() || !canvas(20)->hasPicture())
            return;
        bar->setValue(300); // far below what has been fetched
        requestsAtScroll = host->requests().size();
        view = inView();
    });
    poll.start();
    load();
    poll.stop();
    ASSERT_FALSE(view.empty());
    ASSERT_LT(requestsAtScroll, 100u) << "the scroll came while the crew was at the top";
    for (int n : view) {
        EXPECT_LT(requestedAs(n), static_cast<int>(requestsAtScroll) + 60) << n;
    }
    for (int n = 1; n <= cells; ++n)
        ASSERT_TRUE(canvas(n)->hasPicture()) << "every cell once: " << n;
    EXPECT_EQ(host->requests().size(), static_cast<std::size_t>(cells)) << "none twice";
}

} // namespace
} // namespace pv
