// picvora-get's followed members, run as processes against album hosts on 127.0.0.1 over a
// clock the tests set (PICVORA_NOW): what --follow saves, what --following shows, what an
// update checks and saves, two updates at once, and the notification on a private bus.
#include "albumhost/albumhost.h"
#include "download/scratchfolder.h"
#include "follow/updatelock.h"
#include "support/hostoptions.h"
#include "support/privatebus.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pv::test {
namespace {

namespace fs = std::filesystem;
using albumhost::AlbumHost;
using albumhost::AlbumSpec;
using albumhost::numberedPictures;

constexpr int waitMs = 30000; // every run of the program ends well within this

// 2027-01-15 08:00:00 UTC, and hours from it.
constexpr long long t0 = 1800000000;
constexpr long long hour = 3600;

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The files under `root`, by their paths below it.
std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> out;
    if (!fs::exists(root))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out.insert(fs::relative(e.path(), root).string());
    return out;
}

std::size_t pictureRequests(const AlbumHost& host) {
    std::size_t n = 0;
    for (const auto& r : host.requests())
        if (r.target.find("/pic/") != std::string::npos)
            ++n;
    return n;
}

// The runs of the program against a host of erin and bob, on `Base` (a plain test, or one
// with a private session bus).
template <class Base> class FollowFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        host = std::make_unique<AlbumHost>(ownMembersHost());
        host->addAlbum("erin", {"旅行", numberedPictures(3)});
        host->addAlbum("erin", {"猫", numberedPictures(2)});
        host->addAlbum("bob", {"山", numberedPictures(1)});
        ASSERT_TRUE(host->start()) << host->error();
    }

    // The same members on the same port, erin's first album two pictures longer.
    void growErinsOldAlbum() {
        albumhost::HostOptions options = ownMembersHost();
        options.port = host->port();
        host.reset();
        host = std::make_unique<AlbumHost>(options);
        host->addAlbum("erin", {"旅行", numberedPictures(5)});
        host->addAlbum("erin", {"猫", numberedPictures(2)});
        host->addAlbum("bob", {"山", numberedPictures(1)});
        ASSERT_TRUE(host->start()) << host->error();
    }

    QProcessEnvironment environment(long long now) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        env.insert("TZ", "UTC");
        env.insert("PICVORA_NOW", QString::number(now));
        // No session bus unless a test gives one: no notification reaches this desktop.
        env.insert("DBUS_SESSION_BUS_ADDRESS",
                   QString::fromStdString("unix:path=" + (folder.path() / "no-bus").string()));
        if (!bus.isEmpty())
            env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
        return env;
    }
    QStringList withArchive(QStringList arguments) const {
        arguments.prepend(QString::fromStdString(archive().string()));
        arguments.prepend(QStringLiteral("--archive"));
        return arguments;
    }
    QString hostArg() const { return QString::fromStdString(host->hostAndPort()); }

    void start(QProcess& p, long long now, const QStringList& arguments) const {
        p.setProcessEnvironment(environment(now));
        p.start(QStringLiteral(PICVORA_GET), withArchive(arguments));
    }
    // Runs the program to its end, serving this thread's events meanwhile (a notification
    // service of the test answers on it).
    Outcome run(long long now, const QStringList& arguments) const {
        QProcess p;
        start(p, now, arguments);
        return finish(p);
    }
    static Outcome finish(QProcess& p) {
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        if (p.state() != QProcess::NotRunning)
            loop.exec();
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(1000);
            ADD_FAILURE() << "picvora-get did not end in time";
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return {p.exitCode(), p.readAllStandardOutput().toStdString(),
                p.readAllStandardError().toStdString()};
    }
    Outcome follow(long long now, const std::string& member) const {
        return run(now, {"--album-host", hostArg(), "-q", "-o", out(), "--follow",
                         QString::fromStdString(member)});
    }

    fs::path archive() const { return folder.path() / "archive.sqlite3"; }
    QString out() const { return QString::fromStdString((folder.path() / "out").string()); }

    ScratchFolder folder;
    std::unique_ptr<AlbumHost> host;
    QString bus; // a session bus for the program, when not empty
};

using FollowTest = FollowFixture<::testing::Test>;

TEST_F(FollowTest, FollowCommandsThatDoNotGoTogetherAreUsageErrors) {
    const struct {
        QStringList arguments;
        const char* problem;
    } cases[] = {
        {{"--all", "erin"}, "--all 只能与 --update 同用"},
        {{"--update", "--following"}, "只能用一个"},
        {{"--follow", "erin", "--unfollow", "bob"}, "只能用一个"},
        {{"--update", "erin"}, "多余的参数 erin"},
        {{"--follow", "erin", "--list"}, "不能与 --list"},
        {{"--update", "--skip-deleted"}, "不能与 --list、--album、--verify、--no-archive"},
        {{"--update", "--json"}, "--json 只能与 --list 或 --following 同用"},
        {{"--pause", " "}, "--pause 的值是空的"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(t0, c.arguments);
        EXPECT_EQ(o.code, 2) << c.problem;
        EXPECT_TRUE(startsWith(o.err, "picvora-get: ")) << o.err;
        EXPECT_NE(o.err.find(c.problem), std::string::npos) << o.err;
        EXPECT_EQ(linesOf(o.err).size(), 1u) << o.err;
        EXPECT_EQ(o.out, "");
    }
    EXPECT_FALSE(fs::exists(archive())); // nothing opened
}

TEST_F(FollowTest, FollowSavesAtOnceThenFollowingAsLinesAndJson) {
    const Outcome followed = follow(t0, "erin");
    ASSERT_EQ(followed.code, 0) << followed.err;
    const auto lines = linesOf(followed.out);
    ASSERT_EQ(lines.size(), 2u) << followed.out;
    EXPECT_TRUE(startsWith(lines[1], "erin：已保存 5 张，已有 0 张，失败 0 张，2 个相册"))
        << lines[1];
    EXPECT_EQ(
        filesUnder(folder.path() / "out"),
        (std::set<std::string>{"erin/旅行/0001.jpg", "erin/旅行/0002.jpg", "erin/旅行/0003.jpg",
                               "erin/猫/0001.jpg", "erin/猫/0002.jpg"}));
    // Followed as an address, one hour later: found nothing to save yet (a 404 here).
    const Outcome byAddress = run(t0 + hour, {"-q", "-o", out(), "--follow",
                                              QString::fromStdString(host->url("/nobody/album"))});
    EXPECT_EQ(byAddress.code, 1) << byAddress.err;

    const Outcome listed = run(t0 + 2 * hour, {"--following"});
    ASSERT_EQ(listed.code, 0) << listed.err;
    const auto rows = linesOf(listed.out);
    ASSERT_EQ(rows.size(), 2u) << listed.out;
    const std::string site = "http://" + host->hostAndPort();
    const std::string outFolder = (folder.path() / "out").string();
    // By name: erin first; the check that saved pictures halved the interval to 3 hours.
    EXPECT_EQ(fieldsOf(rows[0]),
              (std::vector<std::string>{"erin", site, outFolder, "2027-01-15 08:00", "5",
                                        "2027-01-15 11:00", "关注中"}));
    // A first 404 is a failure: tried again after 15 minutes.
    EXPECT_EQ(fieldsOf(rows[1]),
              (std::vector<std::string>{"nobody", site, outFolder, "2027-01-15 09:00", "0",
                                        "2027-01-15 09:15", "关注中"}));

    const Outcome json = run(t0 + 2 * hour, {"--following", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
    const QJsonArray array = doc.array();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject erin = array[0].toObject();
    EXPECT_EQ(erin["member"].toString(), "erin");
    EXPECT_EQ(erin["site"].toString().toStdString(), site);
    EXPECT_EQ(erin["folder"].toString().toStdString(), outFolder);
    EXPECT_EQ(erin["lastCheck"].toString(), "2027-01-15T08:00:00Z");
    EXPECT_EQ(erin["newPictures"].toInt(), 5);
    EXPECT_EQ(erin["nextCheck"].toString(), "2027-01-15T11:00:00Z");
    EXPECT_EQ(erin["state"].toString(), "following");

    // Paused: shown so, never due; unfollowed: gone from the list, its pictures kept.
    EXPECT_EQ(run(t0, {"--pause", "erin"}).code, 0);
    EXPECT_EQ(fieldsOf(linesOf(run(t0, {"--following"}).out)[0]).back(), "已暂停");
    EXPECT_EQ(run(t0 + 100 * hour, {"--update"}).out.find("erin："), std::string::npos);
    EXPECT_EQ(run(t0, {"--resume", "erin"}).code, 0);
    EXPECT_EQ(run(t0, {"--unfollow", "erin"}).code, 0);
    EXPECT_EQ(run(t0, {"--unfollow", "erin"}).code, 2);
    EXPECT_EQ(linesOf(run(t0, {"--following"}).out).size(), 1u);
    EXPECT_EQ(filesUnder(folder.path() / "out").size(), 5u);
}

TEST_F(FollowTest, PicturesAddedToAnOldAlbumAreExactlyThoseSaved) {
    ASSERT_EQ(follow(t0, "erin").code, 0);
    const auto before = filesUnder(folder.path() / "out");
    growErinsOldAlbum();
    const Outcome update = run(t0 + hour, {"--update", "--all", "-q"});
    EXPECT_EQ(update.code, 0) << update.err;
    const auto lines = linesOf(update.out);
    ASSERT_EQ(lines.size(), 2u) << update.out;
    EXPECT_TRUE(startsWith(lines[0], "erin：已保存 2 张，已有 5 张，失败 0 张，2 个相册"))
        << lines[0];
    EXPECT_EQ(lines[1], "检查了 1 个关注的用户，1 个有新图片，共 2 张，0 个失败");
    // Only the new pictures were asked for: the others are in the archive.
    EXPECT_EQ(pictureRequests(*host), 2u);
    auto after = filesUnder(folder.path() / "out");
    EXPECT_EQ(after.erase("erin/旅行/0004.jpg") + after.erase("erin/旅行/0005.jpg"), 2u);
    EXPECT_EQ(after, before);

    host->clearRequests();
    const Outcome again = run(t0 + 2 * hour, {"--update", "--all", "-q"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(startsWith(again.out, "erin：已保存 0 张，已有 7 张")) << again.out;
    EXPECT_EQ(pictureRequests(*host), 0u);
}

TEST_F(FollowTest, UpdateChecksOnlyTheMembersDueOnItsClock) {
    ASSERT_EQ(follow(t0, "erin").code, 0);       // next: t0 + 3 h
    ASSERT_EQ(follow(t0 + hour, "bob").code, 0); // next: t0 + 4 h
    const struct {
        long long now;
        std::vector<std::string> lines; // the members' line beginnings, then the closing one
    } cases[] = {
        {t0 + 3 * hour - 1, {"没有需要检查的关注用户"}},
        {t0 + 3 * hour, {"erin：已保存 0 张", "检查了 1 个关注的用户，0 个有新图片"}},
        // erin found nothing: next in 6 hours; bob is due now.
        {t0 + 4 * hour, {"bob：已保存 0 张", "检查了 1 个关注的用户"}},
        {t0 + 9 * hour, {"erin：", "检查了 1 个"}},
        {t0 + 10 * hour, {"bob：", "检查了 1 个"}},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.now, {"--update", "-q"});
        EXPECT_EQ(o.code, 0) << o.err;
        const auto lines = linesOf(o.out);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.now - t0 << "\n" << o.out;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(startsWith(lines[i], c.lines[i])) << c.now - t0 << ": " << lines[i];
    }
    // --all checks both now, whatever their times.
    const Outcome all = run(t0 + 10 * hour, {"--update", "--all", "-q"});
    EXPECT_EQ(linesOf(all.out).size(), 3u) << all.out;
}

TEST_F(FollowTest, ExitCodesOverAllMembers) {
    ASSERT_EQ(follow(t0, "erin").code, 0);
    // A member on a host that answers nothing: alone, 3; beside one that answered, 1.
    AlbumHost gone(ownMembersHost());
    gone.addAlbum("zed", {"a", numberedPictures(1)});
    ASSERT_TRUE(gone.start());
    const QString goneHost = QString::fromStdString(gone.hostAndPort());
    ASSERT_EQ(run(t0, {"--album-host", goneHost, "-q", "-o", out(), "--follow", "zed"}).code, 0);
    gone.stop();
    const Outcome both = run(t0 + 100 * hour, {"--update", "-q"});
    EXPECT_EQ(both.code, 1) << both.out;
    EXPECT_NE(both.out.find("zed：无法连接到相册服务器 http://" + goneHost.toStdString()),
              std::string::npos)
        << both.out;
    EXPECT_EQ(run(t0, {"-q", "--unfollow", "erin"}).code, 0);
    EXPECT_EQ(run(t0 + 200 * hour, {"--update", "--all", "-q"}).code, 3);
}

TEST_F(FollowTest, AMemberMissingForThreeDaysIsGoneUntilFollowedAgain) {
    ASSERT_EQ(follow(t0, "nobody").code, 1); // 404 at once
    const long long day = 24 * hour;
    const Outcome second = run(t0 + 2 * day, {"--update", "-q"});
    EXPECT_EQ(linesOf(second.out)[0], "nobody：相册列表不存在（404）") << second.out;
    // The third 404, 3 days after the first: gone, and said so.
    const Outcome third = run(t0 + 3 * day, {"--update", "-q"});
    EXPECT_EQ(third.code, 1);
    EXPECT_EQ(linesOf(third.out)[0], "nobody：相册列表不存在（404）；该用户已不存在，不再检查")
        << third.out;
    EXPECT_EQ(fieldsOf(linesOf(run(t0 + 3 * day, {"--following"}).out)[0]).back(), "已不存在");
    // Never checked again, not even by --all.
    EXPECT_EQ(run(t0 + 30 * day, {"--update", "--all", "-q"}).out, "没有需要检查的关注用户\n");
    // Following again brings it back: checked at once.
    host->addAlbum("nobody", {"新", numberedPictures(1)});
    const Outcome again = follow(t0 + 30 * day, "nobody");
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_EQ(fieldsOf(linesOf(run(t0 + 30 * day, {"--following"}).out)[0]).back(), "关注中");
}

TEST_F(FollowTest, ASecondUpdateSaysSoInOneLineAndExitsZero) {
    ASSERT_EQ(follow(t0, "erin").code, 0);
    const std::string line = "另一个更新正在进行，这次不更新。\n";
    {
        // An update held in another process's way: this one asks the host nothing.
        const UpdateLock held(updateLockPath(archive()));
        ASSERT_TRUE(held.held());
        host->clearRequests();
        const Outcome second = run(t0 + 100 * hour, {"--update", "--all"});
        EXPECT_EQ(second.code, 0) << second.err;
        EXPECT_EQ(second.out, line);
        EXPECT_TRUE(host->requests().empty());
    }
    // Two programs: the first held up at erin's second album while the second starts.
    growErinsOldAlbum();
    host->addFault({"/erin/album/2*", albumhost::Fault::delay, 1500});
    QProcess first;
    start(first, t0 + 100 * hour, {"--update", "--all", "-q"});
    ASSERT_TRUE(host->waitForRequests(2, std::chrono::seconds(20)));
    const Outcome second = run(t0 + 100 * hour, {"--update", "--all", "-q"});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, line);
    const Outcome firstDone = finish(first);
    EXPECT_EQ(firstDone.code, 0) << firstDone.err;
    EXPECT_TRUE(startsWith(firstDone.out, "erin：已保存 2 张")) << firstDone.out;
}

using FollowWithBus = FollowFixture<PrivateBus>;

TEST_F(FollowWithBus, OneNotificationAfterAnUpdateThatSavedPictures) {
    registerService();
    TestNotifications& service = *service_;
    service.then = TestNotifications::Then::closeLater;
    bus = address();

    ASSERT_EQ(follow(t0, "erin").code, 0);
    ASSERT_EQ(follow(t0, "bob").code, 0);
    EXPECT_TRUE(service.calls.empty()); // following says so in the terminal
    const Outcome nothing = run(t0 + hour, {"--update", "--all", "-q"});
    EXPECT_EQ(nothing.code, 0) << nothing.err;
    EXPECT_TRUE(service.calls.empty());

    growErinsOldAlbum();
    const Outcome update = run(t0 + 2 * hour, {"--update", "--all", "-q"});
    EXPECT_EQ(update.code, 0) << update.err;
    EXPECT_EQ(update.err, "");
    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_EQ(service.calls[0].summary, QString::fromUtf8("erin 有 2 张新图片"));
    EXPECT_EQ(service.calls[0].actions,
              (QStringList{QStringLiteral("open"), QString::fromUtf8("打开文件夹")}));
}

} // namespace
} // namespace pv::test
