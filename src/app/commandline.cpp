/*
 * Turns the process arguments into a CommandLine: help, version, an error line, or a run carrying
 * an optional album host and at most one member name or address. readCommandLine runs before any
 * window exists; applyCommandLine then sets the album host for this run, and startFromCommandLine,
 * once the window exists, fills the name box and queues a listing for when the event loop starts.
 * The toolkit's own options are declared but never read, so that Qt's arguments are not reported
 * as unknown.
 */
#include "app/commandline.h"

#include "catalogue/albumlisting.h"
#include "commands/listalbums.h"
#include "core/qtext.h"
#include "core/settings.h"
#include "ui/mainwindow.h"
#include "ui/usernameedit.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QTimer>

namespace pv {

namespace {

// %1 becomes the built-in album host, so the help shows this build's default.
QString usage() {
    return QString::fromUtf8(R"(Usage: picvora [--album-host ADDRESS] [MEMBER-OR-ADDRESS]
List a member's photo albums on the album host and save their pictures in bulk.

  MEMBER-OR-ADDRESS     a member's name, or an address copied from a browser (a
                        member's page, an album, one of its pages); listed as
                        soon as the window shows, as Enter in the name box would
  --album-host ADDRESS  the album host of this run: host[:port] or
                        http://host[:port] or https://host[:port] (default
                        http://%1, as built)
  -h, --help            show this help and exit
  -v, --version         show the version and exit
)")
        .arg(toQString(builtAlbumHost()));
}

CommandLine failed(const QString& problem) {
    CommandLine line;
    line.outcome = CommandLine::Outcome::error;
    line.output = problem;
    return line;
}

} // namespace

CommandLine readCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // "-platform offscreen" as Qt's own programs take it, besides "--album-host".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption albumHost(QStringLiteral("album-host"), QString(),
                                       QStringLiteral("address"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(albumHost);
    parser.addOption(help);
    parser.addOption(version);
    // The toolkit's own options, which QApplication takes out of the arguments itself.
    for (const char* name : {"platform", "style", "stylesheet", "display", "qwindowgeometry",
                             "qwindowtitle", "qwindowicon", "geometry", "platformtheme"})
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    // The one toolkit option that takes no value, so it is declared apart from the loop.
    parser.addOption(QCommandLineOption(QStringLiteral("reverse")));

    // An unknown option or a missing value ends here with the parser's own text.
    if (!parser.parse(arguments))
        return failed(parser.errorText());
    CommandLine line;
    // Help is checked first, so it wins over version and over a bad --album-host given alongside
    // it.
    if (parser.isSet(help)) {
        line.outcome = CommandLine::Outcome::help;
        line.output = usage();
        return line;
    }
    if (parser.isSet(version)) {
        line.outcome = CommandLine::Outcome::version;
        line.output = QStringLiteral("picvora " PICVORA_VERSION "\n");
        return line;
    }
    if (parser.isSet(albumHost)) {
        Text problem;
        // An empty result means the address was refused, and `problem` says why.
        line.albumHost = readAlbumHost(fromQString(parser.value(albumHost)), problem);
        if (!line.albumHost)
            return failed(QStringLiteral("--album-host %1: %2")
                              .arg(parser.value(albumHost), QString::fromStdString(problem)));
    }
    const QStringList positional = parser.positionalArguments();
    // The program's name is not among these, so a second positional is always an error.
    if (positional.size() > 1)
        return failed(QStringLiteral("unexpected argument %1").arg(positional.at(1)));
    if (!positional.isEmpty()) {
        const Text given = fromQString(positional.front());
        // Spaces are trimmed only for this check; the name box later gets the text exactly as
        // given.
        const AlbumLocation location = readAlbumLocation(trimSpaces(given));
        if (location.kind == LocationKind::badHost) {
            Text problem;
            // Read again only to get the reason the host part was refused.
            readAlbumHost(location.hostText, problem);
            return failed(
                QStringLiteral("%1: %2").arg(positional.front(), QString::fromStdString(problem)));
        }
        line.memberOrAddress = given;
    }
    return line;
}

void applyCommandLine(const CommandLine& line) {
    if (line.albumHost)
        setAlbumHost(*line.albumHost);
}

void startFromCommandLine(MainWindow& window, const CommandLine& line) {
    if (!line.memberOrAddress)
        return;
    window.userNameEdit->setText(toQString(*line.memberOrAddress));
    // Once the loop runs, the window has been shown and painted.
    QTimer::singleShot(0, &window, [&window] {
        // Listing starts only if 按钮1 is enabled, the same rule Enter follows.
        if (window.listAlbumsButton->isEnabled())
            listAlbums();
    });
}

} // namespace pv
