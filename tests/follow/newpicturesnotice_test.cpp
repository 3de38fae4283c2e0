/*
 * Tests the notification sent when followed members have new pictures. newPicturesText builds its
 * text and folderToOpen picks the folder that its action opens. NewPicturesNotice sends both over
 * D-Bus, and awaitAnswer reports how things ended: opened, closed, noAnswer, noActions or
 * nothingSent. Most tests use a private bus whose test notification service records calls and acts
 * as each test sets it. The last tests check that an absent bus or service makes sending fail
 * without any Qt warning.
 */
#include "core/qtext.h"
#include "download/scratchfolder.h"
#include "follow/newpicturesnotice.h"
#include "support/privatebus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

namespace pv {

using test::PrivateBus;
using test::TestNotifications;

namespace {

using namespace std::chrono_literals;
using Answer = NewPicturesNotice::Answer;
// A wait that ends only at its limit outlasts CTest's time-out: an answer that does not
// cut the wait short fails the test instead of passing slowly.
constexpr auto longerThanAnyTest = std::chrono::hours(1);

// Member names are GBK Text, so they are converted before being compared with the UTF-8
// expectations.
QString utf8(const Text& gbkText) {
    return toQString(gbkText);
}

// Members with no new pictures are ignored. One remaining member is named with its count; several
// are counted along with their total, so 5 + 7 gives 12 from two members. No pictures at all give
// empty text.
TEST(NewPicturesText, OneMemberOrSeveralTable) {
    struct Case {
        std::vector<NewPictures> news;
        const char* text; // UTF-8
    } cases[] = {
        {{{"erin", 3, "/d/erin"}}, "erin 有 3 张新图片"},
        {{{"erin", 1, "/d/erin"}, {"bob", 0, "/d/bob"}}, "erin 有 1 张新图片"},
        {{{"bob", 0, "/d/bob"}, {"erin", 3, "/d/erin"}}, "erin 有 3 张新图片"},
        {{{"a", 5, "/d/a"}, {"b", 7, "/d/b"}, {"c", 0, "/d/c"}}, "2 个关注的用户有 12 张新图片"},
        {{{"a", 5, "/d/a"}, {"b", 4, "/d/b"}, {"c", 3, "/d/c"}}, "3 个关注的用户有 12 张新图片"},
        {{{"\xCD\xBC", 2, "/d/x"}}, "图 有 2 张新图片"}, // the member's GBK name
        {{{"a", 0, "/d/a"}}, ""},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8(newPicturesText(c.news)), QString::fromUtf8(c.text)) << c.text;
}

// Gives the shared parent of the folders of members with new pictures, with no trailing slash:
// /d/x/a/ and /d/x/b/ give /d/x.
TEST(NewPicturesText, FolderToOpenTable) {
    struct Case {
        std::vector<NewPictures> news;
        std::filesystem::path folder;
    } cases[] = {
        {{{"a", 1, "/d/a"}}, "/d/a"},
        {{{"a", 1, "/d/a/"}}, "/d/a"},
        {{{"a", 1, "/d/a"}, {"b", 2, "/d/b"}}, "/d"},
        {{{"a", 1, "/d/x/a/"}, {"b", 2, "/d/x/b/"}}, "/d/x"},
        {{{"a", 1, "/d/a"}, {"b", 2, "/d/a"}}, "/d/a"},
        {{{"a", 1, "d/a"}, {"b", 2, "d/b"}}, "d"},
        // nothing shared below the root: the member with the most, the first on a tie
        {{{"a", 1, "/d/a"}, {"b", 2, "/e/b"}}, "/e/b"},
        {{{"a", 2, "/d/a"}, {"b", 2, "/e/b"}}, "/d/a"},
        {{{"a", 1, "d/a"}, {"b", 2, "e/b"}}, "e/b"},
        // a member without new pictures has no say
        {{{"a", 0, "/e/a"}, {"b", 2, "/d/b"}, {"c", 1, "/d/c"}}, "/d"},
        {{{"a", 0, "/e/a"}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folderToOpen(c.news), c.folder) << c.folder;
}

using NewPicturesNoticeBus = PrivateBus;

TEST_F(NewPicturesNoticeBus, OneMemberTextActionAndHints) {
    registerService();
    NewPicturesNotice notice(client(), recordOpen());
    // One call carries the text, the open action and its label, the app name, the icon and the
    // desktop-entry hint.
    ASSERT_TRUE(notice.send({{"erin", 3, "/d/erin"}}));
    ASSERT_EQ(service_->calls.size(), 1u);
    const auto& call = service_->calls[0];
    EXPECT_EQ(call.summary, QString::fromUtf8("erin 有 3 张新图片"));
    EXPECT_EQ(call.actions, (QStringList{QStringLiteral("open"), QString::fromUtf8("打开文件夹")}));
    EXPECT_EQ(call.appName, QStringLiteral("Picvora"));
    EXPECT_EQ(call.icon, QStringLiteral("picvora"));
    EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("org.picvora.Picvora"));
    EXPECT_EQ(notice.awaitAnswer(0ms), Answer::noAnswer);
    EXPECT_TRUE(opened_.empty());
}

TEST_F(NewPicturesNoticeBus, SeveralMembersInOneNotification) {
    registerService();
    NewPicturesNotice notice(client(), recordOpen());
    ASSERT_TRUE(notice.send({{"a", 5, "/d/a"}, {"b", 7, "/d/b"}, {"c", 0, "/d/c"}}));
    ASSERT_EQ(service_->calls.size(), 1u);
    EXPECT_EQ(service_->calls[0].summary, QString::fromUtf8("2 个关注的用户有 12 张新图片"));
}

TEST_F(NewPicturesNoticeBus, NothingNewSendsNothing) {
    registerService();
    NewPicturesNotice notice(client(), recordOpen());
    // With nothing new no call is made, and awaitAnswer reports nothingSent.
    EXPECT_FALSE(notice.send({{"a", 0, "/d/a"}}));
    EXPECT_TRUE(service_->calls.empty());
    EXPECT_EQ(notice.awaitAnswer(10s), Answer::nothingSent);
}

TEST_F(NewPicturesNoticeBus, ActionOpensTheFolderAndEndsTheWaitEarly) {
    registerService();
    // The service's behaviour changes between rounds, so opened_ is cleared and a new notice is
    // made for each round.
    for (auto then : {TestNotifications::Then::actAtOnce, TestNotifications::Then::actLater}) {
        service_->then = then;
        opened_.clear();
        NewPicturesNotice notice(client(), recordOpen());
        ASSERT_TRUE(notice.send({{"a", 1, "/d/a"}, {"b", 2, "/d/b"}}));
        EXPECT_EQ(notice.awaitAnswer(longerThanAnyTest), Answer::opened);
        EXPECT_EQ(opened_, std::vector<std::filesystem::path>{"/d"});
    }
}

TEST_F(NewPicturesNoticeBus, ClosedEndsTheWaitWithoutOpening) {
    registerService();
    service_->then = TestNotifications::Then::closeLater;
    NewPicturesNotice notice(client(), recordOpen());
    ASSERT_TRUE(notice.send({{"a", 1, "/d/a"}}));
    EXPECT_EQ(notice.awaitAnswer(longerThanAnyTest), Answer::closed);
    EXPECT_TRUE(opened_.empty());
}

// An action signalled for a different notification id is ignored, so the 500ms wait ends with
// noAnswer.
TEST_F(NewPicturesNoticeBus, ActionOnAnotherNotificationIsNotOurs) {
    registerService();
    service_->then = TestNotifications::Then::actOnAnother;
    NewPicturesNotice notice(client(), recordOpen());
    ASSERT_TRUE(notice.send({{"a", 1, "/d/a"}}));
    EXPECT_EQ(notice.awaitAnswer(500ms), Answer::noAnswer);
    EXPECT_TRUE(opened_.empty());
}

// Without the actions capability the notification is still sent, but awaitAnswer reports
// noActions.
TEST_F(NewPicturesNoticeBus, ServiceWithoutActionsIsNotWaitedFor) {
    registerService();
    service_->capabilities = {QStringLiteral("body")};
    NewPicturesNotice notice(client(), recordOpen());
    ASSERT_TRUE(notice.send({{"a", 1, "/d/a"}}));
    EXPECT_EQ(service_->calls.size(), 1u);
    EXPECT_EQ(notice.awaitAnswer(60s), Answer::noActions);
}

// Qt's warnings while `run` runs.
QStringList warningsDuring(const std::function<void()>& run) {
    // A captureless lambda converts to the function pointer that qInstallMessageHandler takes, so
    // it reaches the list through this static, which is set only while `run` runs.
    static QStringList* seen = nullptr;
    QStringList warnings;
    seen = &warnings;
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { seen->push_back(m); });
    run();
    qInstallMessageHandler(previous);
    seen = nullptr;
    return warnings;
}

TEST_F(NewPicturesNoticeBus, NoServiceOnTheBusNoNotificationNoWord) {
    // registerService is not called, so no notification service answers on the private bus.
    const QStringList warnings = warningsDuring([&] {
        NewPicturesNotice notice(client(), recordOpen());
        EXPECT_FALSE(notice.send({{"a", 1, "/d/a"}}));
        EXPECT_EQ(notice.awaitAnswer(60s), Answer::nothingSent);
    });
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST(NewPicturesNotice, NoBusNoNotificationNoWord) {
    test::ScratchFolder folder;
    const QString nowhere =
        QStringLiteral("unix:path=") + QFile::decodeName((folder.path() / "no-bus").c_str());
    const QStringList warnings = warningsDuring([&] {
        {
            NewPicturesNotice notice(QDBusConnection::connectToBus(nowhere, "nowhere"));
            EXPECT_FALSE(notice.send({{"a", 1, "/d/a"}}));
            EXPECT_EQ(notice.awaitAnswer(60s), Answer::nothingSent);
        }
        QDBusConnection::disconnectFromBus("nowhere");
    });
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// The session bus the programs use, where there is none: this process's first use of it.
TEST(NewPicturesNotice, NoSessionBusNoNotificationNoWord) {
    test::ScratchFolder folder;
    const QByteArray nowhere = QByteArray("unix:path=") + (folder.path() / "no-bus").c_str();
    // This is set before sessionBus is first called in this process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", nowhere);
    qunsetenv("DISPLAY"); // nor a bus started for an X display
    const QStringList warnings = warningsDuring([&] {
        NewPicturesNotice notice(QDBusConnection::sessionBus());
        EXPECT_FALSE(notice.send({{"a", 1, "/d/a"}}));
        EXPECT_EQ(notice.awaitAnswer(60s), Answer::nothingSent);
    });
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace
} // namespace pv
