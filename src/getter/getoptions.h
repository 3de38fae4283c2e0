// The command line of picvora-get: [--album-host ADDRESS] [options] MEMBER-OR-ADDRESS, read
// with QCommandLineParser the GNU way (short and long options, "--" ends them).
#pragma once

#include <QString>
#include <QStringList>

namespace pv {

struct GetOptions {
    enum class Outcome { run, help, version, usageError };
    Outcome outcome = Outcome::run;
    // help, version: what goes to stdout; usageError: the one line naming the problem.
    QString output;

    QString memberOrAddress; // as given, trimmed
    QString albumHost;       // --album-host, as given; empty: the built-in host
    bool list = false;
    bool json = false;
    bool quiet = false;
    QStringList albums; // --album, in the order given: names as listed or 1-based numbers
    QString outputFolder = QStringLiteral(".");
    QString archive;          // --archive FILE; empty: the default archive
    bool noArchive = false;   // --no-archive: fetch and compare every picture
    bool skipDeleted = false; // --skip-deleted: pictures recorded, then deleted, stay so
    bool verify = false;      // --verify: check the recorded files under the folder
    // Followed members (getter/followoptions.h): at most one of these is given.
    QString follow;         // --follow MEMBER-OR-ADDRESS, trimmed
    QString unfollow;       // --unfollow MEMBER
    QString pause;          // --pause MEMBER
    QString resume;         // --resume MEMBER
    bool following = false; // --following
    bool update = false;    // --update
    bool all = false;       // --update --all
    bool followCommand() const {
        return !follow.isEmpty() || !unfollow.isEmpty() || !pause.isEmpty() || !resume.isEmpty() ||
               following || update;
    }
};

// `arguments` as the process got them, the program's name first.
GetOptions readGetOptions(const QStringList& arguments);

} // namespace pv
