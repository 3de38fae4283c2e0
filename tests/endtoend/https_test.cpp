// Picvora over HTTPS against the album host serving TLS with a certificate made for the
// test: listing, thumbnails, a download and cookies; and a certificate the client does not
// trust, which must fail as a host that does not answer, before any request is sent.
#include "albumhost/albumhost.h"
#include "app/commandline.h"
#include "app/startup.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "support/hostoptions.h"
#include "support/testcertificates.h"
#include "support/testsettings.h"
#include "support/windowfixture.h"
#include "ui/mainwindow.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"
#include "web/cookiestore.h"

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace pv {
namespace {

class Https : public test::WindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(certificates.ok()) << certificates.error();
        cookieStore().clear(); // every host here is 127.0.0.1: one cookie site
        tls = std::make_unique<albumhost::AlbumHost>(test::ownMembersTlsHost(certificates));
        tls->addAlbum("tester", {"旅行", albumhost::numberedPictures(3)});
        tls->addAlbum("tester", {"花园", albumhost::numberedPictures(2)});
        ASSERT_TRUE(tls->start()) << tls->error();
        // The plain built-in host, with the same member: a request gone there would answer.
        host = std::make_unique<albumhost::AlbumHost>(test::ownMembersHost());
        host->addAlbum("tester", {"本机", albumhost::numberedPictures(1)});
        test::changeSettings([this](Settings& s) {
            s.caFile = certificates.caFile();
            s.listingRequestTimeout = 5; // a page that never comes fails in seconds
        });
    }
    void TearDown() override {
        WindowFixture::TearDown();
        cookieStore().clear();
    }
    static QStringList tlsItems() {
        return {QString::fromUtf8("旅行(3)"), QString::fromUtf8("花园(2)")};
    }
    int requestsCarrying(const std::string& part, const std::string& cookie) const {
        int n = 0;
        for (const auto& r : tls->requests())
            n += r.target.find(part) != std::string::npos &&
                 r.header("Cookie").find(cookie) != std::string::npos;
        return n;
    }

    test::TestCertificates certificates;
    // The host serving TLS: the fixture's second host.
    std::unique_ptr<albumhost::AlbumHost>& tls = other;
};

TEST_F(Https, ListsShowsAndSavesWithTheHostsCookie) {
    tls->setCookie("sid=42", true); // anything but a listing's first page needs it: 403
    openWindow();
    const auto albums = tls->albums("tester");
    ASSERT_EQ(albums[1].pictures.front().thumbnailPath.find("/tester/album/2/abpic/"), 0u);
    enter(tls->url(albums[1].path));
    ASSERT_EQ(albumItems(), tlsItems());
    EXPECT_EQ(window->albumCombo->currentIndex(), 1);
    EXPECT_EQ(settings().albumScheme, "https");
    EXPECT_EQ(settings().albumHost, tls->hostAndPort());

    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    ASSERT_EQ(appState().photoCount, 2);
    EXPECT_EQ(requestsCarrying("/abpic/", "sid=42"), 2);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    mainWindowPort()->folderPicker = [&folder] { return folder.path(); };
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    ASSERT_EQ(shown, QStringList{QString::fromUtf8("已成功下载2张图片。")});
    for (const auto& p : albums[1].pictures) {
        std::ifstream in(std::filesystem::path(folder.path().toStdString()) / gbkToUtf8(p.fileName),
                         std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                  tls->contentAt(p.picturePath));
    }
    EXPECT_EQ(requestsCarrying("/pic/", "sid=42"), 2);
    EXPECT_TRUE(host->requests().empty());
}

TEST_F(Https, ASecureCookieGoesBackOverTlsOnly) {
    tls->setCookie("sid=42; Secure", false);
    openWindow();
    enter(tls->url("/tester"));
    ASSERT_EQ(albumItems(), tlsItems());
    const auto cookies = cookieStore().cookies(cookieSite("127.0.0.1"));
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_TRUE(cookies.front().secure);
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    EXPECT_EQ(requestsCarrying("/abpic/", "sid=42"), 3);

    // The same host name over plain HTTP: the cookie stays behind.
    enter(host->url("/tester"));
    ASSERT_EQ(albumItems(), QStringList{QString::fromUtf8("本机(1)")});
    ASSERT_FALSE(host->requests().empty());
    for (const auto& r : host->requests())
        EXPECT_EQ(r.header("Cookie").find("sid"), std::string::npos) << r.target;
}

TEST_F(Https, TheCommandLineNamesAnHttpsHost) {
    const CommandLine line =
        readCommandLine({"picvora", "--album-host",
                         QString::fromStdString("https://" + tls->hostAndPort()), "tester"});
    ASSERT_EQ(line.outcome, CommandLine::Outcome::run) << line.output.toStdString();
    openWindow();
    applyCommandLine(line);
    startFromCommandLine(*window, line);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->albumCombo->count() == 2; }, 10000));
    EXPECT_EQ(albumItems(), tlsItems());
    EXPECT_TRUE(host->requests().empty());
}

TEST_F(Https, AnUntrustedCertificateFailsLikeAHostThatDoesNotAnswer) {
    const test::TestCertificates stranger; // another authority, which never signed the host's
    ASSERT_TRUE(stranger.ok()) << stranger.error();
    openWindow();
    for (const std::string& trusted : {stranger.caFile(), std::string()}) {
        SCOPED_TRACE(trusted.empty() ? "the system's store" : "another authority");
        test::changeSettings([&](Settings& s) {
            s.caFile = trusted;
            s.albumHost = host->hostAndPort();
            s.albumScheme = "http";
        });
        enter("tester");
        ASSERT_EQ(window->albumCombo->count(), 1);
        shown.clear();
        enter(tls->url("/tester"));
        EXPECT_EQ(shown, QStringList{QString::fromUtf8("无法连接到相册服务器 %1。")
                                         .arg(QString::fromStdString(tls->hostAndPort()))});
        EXPECT_EQ(window->albumCombo->count(), 0);
        EXPECT_TRUE(tls->requests().empty()) << tls->requests().front().target;
    }
}

} // namespace
} // namespace pv
