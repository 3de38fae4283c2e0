// Picvora pointed at an album host other than its own at run time: an address pasted into
// 编辑框1, the command line, and what the user is told when nothing answers. Two album
// hosts run side by side; the fixture's own stands for the built-in one.
#include "albumhost/albumhost.h"
#include "app/commandline.h"
#include "app/startup.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "support/hostoptions.h"
#include "support/testsettings.h"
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

// Two hosts serve the same member "tester": the inherited `host` with one album and `other` with
// three. Which host answered therefore shows in the drop-down and in each host's request list.
class AlbumHosts : public test::WindowFixture {
protected:
    // `other` must start, or the test stops here with its error. `host` gets an album too, so a
    // request sent there by mistake would be answered and recorded.
    void SetUp() override {
        host = std::make_unique<albumhost::AlbumHost>(test::ownMembersHost());
        host->addAlbum("tester", {"本机", albumhost::numberedPictures(3)});
        other = std::make_unique<albumhost::AlbumHost>(test::ownMembersHost());
        other->addAlbum("tester", {"旅行", albumhost::numberedPictures(4)});
        other->addAlbum("tester", {"花园", albumhost::numberedPictures(5)});
        other->addAlbum("tester", {"猫", albumhost::numberedPictures(2)});
        ASSERT_TRUE(other->start()) << other->error();
        // A listing page that never comes fails the test in seconds, not in 90.
        test::changeSettings([](Settings& s) { s.listingRequestTimeout = 5; });
    }

    // The drop-down texts `other` should produce: each album name with its picture count, in the
    // order the albums were added.
    static QStringList otherItems() {
        return {QString::fromUtf8("旅行(4)"), QString::fromUtf8("花园(5)"),
                QString::fromUtf8("猫(2)")};
    }
    // Every request the second host got, and not one to the built-in host.
    void expectOnlyTheOtherHostAsked() const {
        // The streamed message is built only when the expectation fails, that is when the list is
        // not empty, so front() then has an element.
        EXPECT_TRUE(host->requests().empty()) << host->requests().front().target;
        EXPECT_FALSE(other->requests().empty());
    }
    // The single message expected when no host answers, naming the host and port that were tried.
    static QString unreachable(const std::string& hostAndPort) {
        return QString::fromUtf8("无法连接到相册服务器 %1。")
            .arg(QString::fromStdString(hostAndPort));
    }
    // A port on 127.0.0.1 that nothing listens on.
    static std::string closedPort() {
        // Starting a host takes a port, and stopping it at once leaves that address with nothing
        // listening.
        albumhost::AlbumHost gone(test::ownMembersHost());
        EXPECT_TRUE(gone.start());
        const std::string where = gone.hostAndPort();
        gone.stop();
        return where;
    }
};

// The pasted text carries spaces and a query. The listing must still come from `other`, the box
// must keep the raw text, and the host must be saved in settings, so a later bare "tester" goes to
// `other` as well.
TEST_F(AlbumHosts, APastedMemberAddressListsFromThatHostAndABareNameStaysThere) {
    openWindow();
    const std::string pasted = "  " + other->url("/tester") + "?from=browser ";
    enter(pasted);
    EXPECT_EQ(albumItems(), otherItems());
    EXPECT_EQ(window->albumCombo->currentIndex(), 0);
    EXPECT_EQ(window->userNameEdit->text().toStdString(), pasted); // the box keeps the text
    expectOnlyTheOtherHostAsked();
    EXPECT_EQ(settings().albumHost, other->hostAndPort());

    // Cleared so the second check counts only the requests made for the bare name.
    other->clearRequests();
    enter("tester");
    EXPECT_EQ(albumItems(), otherItems());
    expectOnlyTheOtherHostAsked();
    EXPECT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();
}

// albums[1] is the five-picture album, so its address chooses index 1. Listing and then
// downloading must fetch five thumbnails and five pictures, all from `other`.
TEST_F(AlbumHosts, AnAlbumAddressChoosesThatAlbumWhosePicturesComeFromThatHost) {
    openWindow();
    const auto albums = other->albums("tester");
    enter(other->url(albums[1].path + "/index/0"));
    ASSERT_EQ(albumItems(), otherItems());
    EXPECT_EQ(window->albumCombo->currentIndex(), 1);

    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    ASSERT_EQ(appState().photoCount, 5);
    int thumbnails = 0;
    // A thumbnail request is recognized by "/abpic/" in its target.
    for (const auto& r : other->requests())
        thumbnails += r.target.find("/abpic/") != std::string::npos;
    EXPECT_EQ(thumbnails, 5);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    mainWindowPort()->folderPicker = [&folder] { return folder.path(); };
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    ASSERT_EQ(shown, QStringList{QString::fromUtf8("已成功下载5张图片。")});
    // Each saved file is found under the picture's GBK name turned into UTF-8. It must be as long
    // as the bytes `other` serves for that picture.
    for (const auto& p : albums[1].pictures) {
        const std::filesystem::path file =
            std::filesystem::path(folder.path().toStdString()) / gbkToUtf8(p.fileName);
        EXPECT_EQ(std::filesystem::file_size(file), other->contentAt(p.picturePath).size());
    }
    expectOnlyTheOtherHostAsked();
}

// The same member name arrives escaped in UTF-8 and then escaped in GBK; both must reach the
// one-picture album with no message.
TEST_F(AlbumHosts, APastedMemberNameInUtf8EscapesIsTheMemberInGbk) {
    other->addAlbum("旅人", {"山", albumhost::numberedPictures(1)});
    openWindow();
    enter(other->url("/%E6%97%85%E4%BA%BA/album/index/0")); // as a browser copies it
    EXPECT_EQ(albumItems(), QStringList{QString::fromUtf8("山(1)")});
    enter(other->url("/%C2%C3%C8%CB")); // the same name escaped in GBK
    EXPECT_EQ(albumItems(), QStringList{QString::fromUtf8("山(1)")});
    EXPECT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();
}

// No album 9 is among the three listed, so index 0 stays chosen.
TEST_F(AlbumHosts, AnAlbumAddressNotInTheListingChoosesTheFirst) {
    openWindow();
    enter(other->url("/tester/album/9"));
    EXPECT_EQ(albumItems(), otherItems());
    EXPECT_EQ(window->albumCombo->currentIndex(), 0);
}

// --album-host with a bare name, its address form, and an album's address alone.
class CommandLineHosts : public AlbumHosts, public ::testing::WithParamInterface<int> {};

// The parameter picks both the argument list and the index it should choose. The bare host:port
// and its http form choose 0, and the address of albums[2] on its own chooses 2. The box shows the
// last argument, and the listing is awaited for up to ten seconds.
TEST_P(CommandLineHosts, NameTheHostAndTheMember) {
    const auto albums = other->albums("tester");
    const QString otherHost = QString::fromStdString(other->hostAndPort());
    const QStringList arguments[] = {
        {"picvora", "--album-host", otherHost, "tester"},
        {"picvora", "--album-host=http://" + otherHost + "/", "tester"},
        {"picvora", QString::fromStdString(other->url(albums[2].path))},
    };
    const int chosen[] = {0, 0, 2};
    const QStringList& given = arguments[GetParam()];
    const CommandLine line = readCommandLine(given);
    // Any outcome other than run stops the test and shows the parser's output.
    ASSERT_EQ(line.outcome, CommandLine::Outcome::run) << line.output.toStdString();
    openWindow();
    applyCommandLine(line);
    startFromCommandLine(*window, line);
    EXPECT_EQ(window->userNameEdit->text(), given.back());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->albumCombo->count() == 3; }, 10000));
    EXPECT_EQ(albumItems(), otherItems());
    EXPECT_EQ(window->albumCombo->currentIndex(), chosen[GetParam()]);
    expectOnlyTheOtherHostAsked();
}

// Each value indexes both `arguments` and `chosen`; a new form needs an entry in each and a value
// here.
INSTANTIATE_TEST_SUITE_P(Forms, CommandLineHosts, ::testing::Values(0, 1, 2));

TEST_F(AlbumHosts, NothingAnsweringIsToldOnceWithTheHost) {
    const std::string closed = closedPort();
    struct Case {
        std::string typed;
        std::string told;
        bool reachedFor; // false: the host could not even be named, nothing changes
    };
    const Case cases[] = {
        {"http://" + closed + "/tester", closed, true},
        {"http://nohost.invalid/demo", "nohost.invalid", true},
        {"HTTP://NoHost.Invalid:8642/demo/album/1", "nohost.invalid:8642", true},
        {"http://bad host:8642/demo", "bad host:8642", false},
        {"http://h.example:99999/demo", "h.example:99999", false},
    };
    openWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Reset every round so "tester" lists the built-in album again, whatever the previous case
        // left in settings.
        test::changeSettings([this](Settings& s) { s.albumHost = host->hostAndPort(); });
        enter("tester"); // a listing the failure replaces
        ASSERT_EQ(window->albumCombo->count(), 1);
        // Cleared so only the message for the typed address is compared.
        shown.clear();
        enter(c.typed);
        EXPECT_EQ(shown, QStringList{unreachable(c.told)});
        EXPECT_EQ(window->albumCombo->count(), c.reachedFor ? 0 : 1);
        EXPECT_EQ(window->listPicturesButton->isEnabled(), !c.reachedFor);
        EXPECT_TRUE(window->listAlbumsButton->isEnabled());
    }
}

// A bare name goes to the host in settings; with that port closed, the message names it and
// nothing is listed.
TEST_F(AlbumHosts, TheBuiltInHostNotRunningIsToldForABareName) {
    const std::string closed = closedPort();
    openWindow();
    test::changeSettings([&](Settings& s) { s.albumHost = closed; });
    enter("demo");
    EXPECT_EQ(shown, QStringList{unreachable(closed)});
    EXPECT_EQ(window->albumCombo->count(), 0);
}

// A 404 for an unknown member on either host, and a 500 after retries, produce no message and an
// empty drop-down.
TEST_F(AlbumHosts, AnAnsweringHostStaysSilentAsBefore) {
    openWindow();
    enter("nobody"); // 404
    enter(other->url("/nobody/album"));
    host->addFault({"/tester/album*", albumhost::Fault::serverError});
    enter("http://" + host->hostAndPort() + "/tester"); // 500, after its retries
    EXPECT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();
    EXPECT_EQ(window->albumCombo->count(), 0);
}

// An address with no member, whether ending in "/" or given as https with no path, only asks for a
// name. The listing, the saved host and the scheme "http" stay as they were, and `other` gets no
// request.
TEST_F(AlbumHosts, AnAddressWithoutAMemberAsksForOneAndChangesNothing) {
    openWindow();
    enter("tester");
    ASSERT_EQ(window->albumCombo->count(), 1);
    host->clearRequests();
    for (const std::string& typed : {other->url("/"), "https://" + other->hostAndPort()}) {
        shown.clear();
        enter(typed);
        EXPECT_EQ(shown, QStringList{QString::fromUtf8("请输入百度用户名。")});
    }
    EXPECT_EQ(window->albumCombo->count(), 1);
    EXPECT_EQ(settings().albumHost, host->hostAndPort());
    EXPECT_EQ(settings().albumScheme, "http");
    EXPECT_TRUE(other->requests().empty());
}

// `other` is stopped after its three albums are listed. 列出图片 then names the stopped address,
// leaves no count or cells, and keeps downloading off, while listing pictures can be tried again.
TEST_F(AlbumHosts, AnAlbumWhoseHostStoppedIsToldAndLeavesNoCells) {
    openWindow();
    enter(other->url("/tester"));
    ASSERT_EQ(window->albumCombo->count(), 3);
    const std::string where = other->hostAndPort();
    other->stop();
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    EXPECT_EQ(shown, QStringList{unreachable(where)});
    EXPECT_EQ(appState().photoCount, 0);
    EXPECT_TRUE(appState().cellCheckBoxes.empty());
    EXPECT_FALSE(window->downloadAllButton->isEnabled());
    EXPECT_TRUE(window->listPicturesButton->isEnabled());
}

} // namespace
} // namespace pv
