// Listings that meet a host going away, a page that never answers and a huge page.
#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "catalogue/listingfetch.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "support/hostoptions.h"
#include "support/httpcapture.h"
#include "support/testsupport.h"
#include "support/windowfixture.h"
#include "ui/mainwindow.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"

#include <QTest>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>

namespace pv {
namespace {

// Each test starts from one listed album of 20 pictures at 4 per page, so 5 index pages, index/0
// to index/4, and `album` holds its path for aiming faults at single pages.
class ListingFaults : public test::WindowFixture {
protected:
    void SetUp() override {
        albumhost::HostOptions options = test::ownMembersHost();
        options.picturesPerPage = 4;
        host = std::make_unique<albumhost::AlbumHost>(options);
        host->addAlbum("f", {"五页", albumhost::numberedPictures(20), {}});
        openWindow();
        window->userNameEdit->setText("f");
        QTest::mouseClick(window->listAlbumsButton, Qt::LeftButton);
        ASSERT_EQ(window->albumCombo->count(), 1);
        album = host->albums("f")[0].path;
    }
    // The state any listing must leave, whether it ended well or badly: no busy count, no active
    // command, and the listing and exit buttons usable again.
    void expectCommandEnded() {
        EXPECT_EQ(appState().busy, 0);
        EXPECT_FALSE(appState().commandActive);
        EXPECT_TRUE(window->listAlbumsButton->isEnabled());
        EXPECT_TRUE(window->listPicturesButton->isEnabled());
        EXPECT_TRUE(window->exitButton->isEnabled());
    }
    std::string album;
};

TEST_F(ListingFaults, PageThatNeverAnswersEndsAtTheTimeOut) {
    // With a timeout of 2, the click must last at least 1900 ms, and the 30 s bound shows the
    // listing gave up rather than waiting on the hang.
    test::changeSettings([](Settings& s) { s.listingRequestTimeout = 2; });
    // index/3 is the fourth page, so the other four pages give 4 x 4 = 16 records.
    host->addFault({album + "/index/3", albumhost::Fault::hang, 0, {}});
    const auto t0 = std::chrono::steady_clock::now();
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_EQ(appState().pictureUrls.size(), 16u); // pages 1, 2, 3 and 5
    expectCommandEnded();
}

// A page that the host is too busy to serve at first is tried again; its pictures are there.
TEST_F(ListingFaults, PageBusyOnceStillGivesItsRecords) {
    albumhost::FaultRule busy(album + "/index/3", albumhost::Fault::unavailable);
    // The fault fires once, so the page is asked for twice: the busy answer, then the real one.
    busy.times = 1;
    busy.retryAfterSeconds = -1;
    host->addFault(busy);
    // Only requests made by this listing are counted below.
    host->clearRequests();
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    EXPECT_EQ(appState().pictureUrls.size(), 20u);
    std::size_t pageFour = 0;
    for (const auto& r : host->requests())
        pageFour += r.target == album + "/index/3";
    EXPECT_EQ(pageFour, 2u);
    expectCommandEnded();
}

TEST_F(ListingFaults, HostGoingAwayInTheMiddle) {
    // Pages 3 and 4 are held 500 ms, and the host stops at 200 ms while they wait, so at most
    // pages 1, 2 and 5 arrive: 12 records.
    host->addFault({album + "/index/2", albumhost::Fault::delay, 500, {}});
    host->addFault({album + "/index/3", albumhost::Fault::delay, 500, {}});
    QTimer::singleShot(200, [&] { host->stop(); });
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    EXPECT_LE(appState().pictureUrls.size(), 12u);
    expectCommandEnded();
    // The program goes on: the next listing, with the host back, is whole.
    host->clearFaults();
    // Without clearFaults the delays would still apply to the second listing.
    ASSERT_TRUE(host->start());
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    EXPECT_EQ(appState().pictureUrls.size(), 20u);
}

// Reads the VmRSS line of /proc/self/status, in KiB; std::stol skips the spaces after the colon
// and stops at " kB". Gives 0 when the line is absent.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

TEST(ListingHugePage, HundredMegabytesWhereAPageBelongs) {
    test::HttpCapture server;
    // 100u << 20 is 104,857,600 bytes.
    const std::string body(100u << 20, 'x');
    server.setResponder([&](const std::string&) {
        return test::ScriptedReply{test::httpReply(200, body), {}, false};
    });
    // Releasing first and then creating gives this test a fresh application state without the
    // window fixture.
    releaseApplicationState();
    createApplicationState();
    compilePatternsAndCreateLock();
    QueuePort port;
    setWindowPort(&port);
    const long before = residentKiB();
    // A body with no page links counts as a single page.
    countListingPages(server.origin() + "/m/album");
    EXPECT_EQ(appState().pageCount, 1);
    appState().listingBaseUrl = server.origin() + "/m/album";
    fetchListingSections();
    EXPECT_TRUE(appState().listingText.empty());
    const long grown = residentKiB() - before;
    // 1024 x 1024 KiB is 1 GiB of growth allowed.
    EXPECT_LT(grown, 1024L * 1024) << "resident memory grew by " << grown << " KiB";
    // The port lives on this stack frame, so it is unset before the state is released.
    setWindowPort(nullptr);
    releaseApplicationState();
}

} // namespace
} // namespace pv
