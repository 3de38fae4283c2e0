// The built picvora run as a process, as a terminal runs it: --help, --version and each
// mistake are answered before any window (the toolkit is given a platform that does not
// exist, so a window would end the run with the toolkit's own complaint); and a run with
// --album-host and a member lists from that host.
#include "albumhost/albumhost.h"
#include "app/commandline.h"
#include "support/hostoptions.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <gtest/gtest.h>
#include <signal.h>

namespace pv {
namespace {

struct ProcessRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ProcessRun runPicvora(const QStringList& arguments, const QString& platform = "nosuchplatform") {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", platform);
    p.setProcessEnvironment(env);
    p.start(PICVORA_PROGRAM, arguments);
    ProcessRun run;
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        ADD_FAILURE() << "picvora did not end";
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

TEST(PicvoraProcess, HelpAndVersionNeedNoWindow) {
    const ProcessRun help = runPicvora({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith("Usage: picvora [--album-host ADDRESS] [MEMBER-OR-ADDRESS]"))
        << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--version"));
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
    EXPECT_EQ(runPicvora({"-h"}).out, help.out);

    const ProcessRun version = runPicvora({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "picvora " PICVORA_VERSION "\n");
}

TEST(PicvoraProcess, EachBadValueIsOneLineAndAFailure) {
    struct Case {
        QStringList arguments;
        const char* named; // what the line must name
    };
    const Case cases[] = {
        {{"--album-host", "pics example"}, "space"},
        {{"--album-host", "pics.example:0"}, "65535"},
        {{"--album-host", "pics.example:65536"}, "65535"},
        {{"--album-host", "https://pics.example:99999"}, "65535"},
        {{"--album-host", "ftp://pics.example"}, "http"},
        {{"--album-host"}, "album-host"},
        {{"--frobnicate"}, "frobnicate"},
        {{"demo", "other"}, "other"},
        {{"http://pics.example:70000/demo"}, "65535"},
        {{"http://pics example/demo"}, "space"},
    };
    for (const Case& c : cases) {
        const ProcessRun run = runPicvora(c.arguments);
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + " -> " + run.err.toStdString());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.startsWith("picvora: "));
        EXPECT_TRUE(run.err.endsWith('\n'));
        EXPECT_EQ(run.err.count('\n'), 1);
        EXPECT_TRUE(run.err.contains(c.named));
    }
}

TEST(PicvoraProcess, ListsFromTheAlbumHostTheCommandLineNames) {
    albumhost::AlbumHost other(test::ownMembersHost());
    other.addAlbum("tester", {"旅行", albumhost::numberedPictures(2)});
    ASSERT_TRUE(other.start()) << other.error();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(PICVORA_PROGRAM,
            {"--album-host", QString::fromStdString(other.hostAndPort()), "tester"});
    ASSERT_TRUE(p.waitForStarted(5000));
    // The album index and its page: the listing ran as soon as the window showed.
    EXPECT_TRUE(other.waitForRequests(2, std::chrono::seconds(10)));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const auto requests = other.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/tester/album");
}

TEST(CommandLine, ReadsWithoutAWindow) {
    const CommandLine none = readCommandLine({"picvora"});
    EXPECT_EQ(none.outcome, CommandLine::Outcome::run);
    EXPECT_FALSE(none.albumHost);
    EXPECT_FALSE(none.memberOrAddress);

    // The toolkit's own options pass; the member keeps its spaces for the box.
    const CommandLine given = readCommandLine({"picvora", "-platform", "offscreen", "--album-host",
                                               "HTTPS://H:8443", QString::fromUtf8(" 旅行 ")});
    ASSERT_EQ(given.outcome, CommandLine::Outcome::run) << given.output.toStdString();
    ASSERT_TRUE(given.albumHost);
    EXPECT_EQ(*given.albumHost, (AlbumHostAddress{"https", "h:8443"}));
    EXPECT_EQ(given.memberOrAddress, utf8ToGbk(" 旅行 "));
}

} // namespace
} // namespace pv
