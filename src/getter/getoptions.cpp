/*
 * Builds picvora-get's command line parser with Chinese option texts, parses the arguments and
 * fills one GetOptions. At the first problem it returns a usageError outcome carrying a one-line
 * message. Help and version are answered before any other check. The follow options share the
 * parser but are checked last by takeFollowOptions, because it compares them against everything
 * read before it.
 */
#include "getter/getoptions.h"

#include "core/qtext.h"
#include "core/settings.h"
#include "core/text.h"
#include "download/downloadarchive.h"
#include "getter/followoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace pv {

namespace {

// Every usage error starts with the program's name, e.g. "picvora-get: --output 的值是空的".
GetOptions usageError(const QString& problem) {
    GetOptions o;
    o.outcome = GetOptions::Outcome::usageError;
    o.output = QStringLiteral("picvora-get: ") + problem;
    return o;
}

// Qt's own parse errors are English; ours are Chinese like every other text we print.
QString parseProblem(const QCommandLineParser& parser) {
    // Qt gives unknown names without dashes; a single character gets "-" and a longer name "--",
    // so "x" becomes -x and "foo" becomes --foo.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString& name = unknown.front();
        return QStringLiteral("未知的选项 %1%2").arg(name.size() == 1 ? "-" : "--", name);
    }
    // For "Missing value after '-o'." the text after the first quote, with its last two characters
    // (quote and full stop) chopped, gives -o.
    const QString error = parser.errorText();
    // "Missing value after '-o'."
    if (const auto quote = error.indexOf('\''); error.startsWith("Missing value") && quote >= 0)
        return QStringLiteral("选项 %1 缺少值").arg(error.mid(quote + 1).chopped(2));
    // Any other Qt error is passed on in English.
    return error;
}

} // namespace

GetOptions readGetOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("把一个百度用户的相册保存到 DIR/<用户>/<相册>/，或列出这些相册。\n"
                       "相同的图片不再保存，同名的不同图片加上序号，不留下不完整的文件。"));
    // A single dash with several letters is read as separate short options: -lq means --list
    // --quiet.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption hostOption(
        "album-host",
        QStringLiteral("相册服务器：host[:port] 或 http(s)://host[:port]（默认：%1）")
            .arg(toQString(builtAlbumHost())),
        "ADDRESS");
    const QCommandLineOption listOption({"l", "list"}, QStringLiteral("列出该用户的相册后退出"));
    const QCommandLineOption jsonOption(
        "json", QStringLiteral("与 --list 同用：一个 JSON 数组 {number, name, count, address}"));
    const QCommandLineOption albumOption(
        {"a", "album"}, QStringLiteral("只保存这个相册（列出的名字或从 1 起的序号）；可重复"),
        "NAME|N");
    const QCommandLineOption outputOption(
        {"o", "output"}, QStringLiteral("保存到的文件夹（默认：当前文件夹）"), "DIR");
    const QCommandLineOption quietOption({"q", "quiet"}, QStringLiteral("不显示进度"));
    parser.addOptions({hostOption, listOption, jsonOption, albumOption, outputOption, quietOption});
    const QCommandLineOption archiveOption("archive",
                                           QStringLiteral("下载记录文件（默认：%1）")
                                               .arg(QString::fromStdString(defaultArchivePath())),
                                           "FILE");
    const QCommandLineOption noArchiveOption(
        "no-archive", QStringLiteral("不使用下载记录：每张图片都下载并比较"));
    const QCommandLineOption skipDeletedOption(
        "skip-deleted", QStringLiteral("记录中已保存、后来被删除的图片不再下载"));
    const QCommandLineOption verifyOption(
        "verify", QStringLiteral("不连接服务器：重新读取 DIR（或 DIR/<用户>）下记录的每个文件，"
                                 "列出丢失或内容已变的文件"));
    parser.addOptions({archiveOption, noArchiveOption, skipDeletedOption, verifyOption});
    const FollowOptions followOptions = addFollowOptions(parser);
    // Our own help and version options: Qt's describe themselves in English.
    const QCommandLineOption helpOption({"h", "help"}, QStringLiteral("显示这段说明后退出"));
    const QCommandLineOption versionOption({"v", "version"}, QStringLiteral("显示版本后退出"));
    parser.addOptions({helpOption, versionOption});
    parser.addPositionalArgument("MEMBER-OR-ADDRESS",
                                 QStringLiteral("用户名，或从浏览器复制的用户、相册地址"));

    // parse rather than process: Qt would print its own English error and exit, while this returns
    // the problem for translation.
    if (!parser.parse(arguments))
        return usageError(parseProblem(parser));
    GetOptions o;
    // Help and version win over every other check, so --help needs no member.
    if (parser.isSet(helpOption)) {
        o.outcome = GetOptions::Outcome::help;
        // Qt's headings are English; the rest of the text is ours.
        o.output = parser.helpText()
                       .replace(QStringLiteral("Usage: "), QStringLiteral("用法："))
                       .replace(QStringLiteral("\nOptions:\n"), QStringLiteral("\n选项：\n"))
                       .replace(QStringLiteral("\nArguments:\n"), QStringLiteral("\n参数：\n"));
        return o;
    }
    if (parser.isSet(versionOption)) {
        o.outcome = GetOptions::Outcome::version;
        o.output = QCoreApplication::applicationName() + ' ' +
                   QCoreApplication::applicationVersion() + '\n';
        return o;
    }
    const QStringList positional = parser.positionalArguments();
    o.verify = parser.isSet(verifyOption);
    // --verify takes the member as a choice: without one, every folder under DIR.
    const bool followCommand = isFollowCommand(parser, followOptions);
    // A member is required unless --verify, where it is optional, or a follow command, which names
    // it through its own option.
    if (positional.isEmpty() && !o.verify && !followCommand)
        return usageError(QStringLiteral("缺少用户名或地址（--help 显示用法）"));
    // E.g. "a b" is refused with b named as extra.
    if (positional.size() > 1)
        return usageError(QStringLiteral("多余的参数 %1").arg(positional[1]));
    if (!positional.isEmpty()) {
        o.memberOrAddress = positional.front().trimmed();
        // A positional argument of only spaces is refused.
        if (o.memberOrAddress.isEmpty())
            return usageError(QStringLiteral("用户名是空的"));
    }
    o.list = parser.isSet(listOption);
    o.json = parser.isSet(jsonOption);
    // With a follow command, --json is judged later by takeFollowOptions.
    if (o.json && !o.list && !followCommand)
        return usageError(QStringLiteral("--json 只能与 --list 同用"));
    o.quiet = parser.isSet(quietOption);
    o.albums = parser.values(albumOption);
    if (o.list && !o.albums.isEmpty())
        return usageError(QStringLiteral("--album 不能与 --list 同用"));
    // Album values are stored as given; here they are only refused when blank.
    for (const QString& album : o.albums)
        if (album.trimmed().isEmpty())
            return usageError(QStringLiteral("--album 的值是空的"));
    // Without --output the default "." stays; an explicitly empty value is refused. Unlike
    // --album-host, the value is not trimmed.
    if (parser.isSet(outputOption)) {
        o.outputFolder = parser.value(outputOption);
        if (o.outputFolder.isEmpty())
            return usageError(QStringLiteral("--output 的值是空的"));
    }
    o.noArchive = parser.isSet(noArchiveOption);
    o.skipDeleted = parser.isSet(skipDeletedOption);
    if (parser.isSet(archiveOption)) {
        o.archive = parser.value(archiveOption);
        if (o.archive.isEmpty())
            return usageError(QStringLiteral("--archive 的值是空的"));
    }
    // --no-archive leaves no archive for --archive, --skip-deleted or --verify to use.
    if (o.noArchive && (!o.archive.isEmpty() || o.skipDeleted || o.verify))
        return usageError(QStringLiteral("--no-archive 不能与 --archive、--skip-deleted 或 "
                                         "--verify 同用"));
    if (o.verify && (o.list || !o.albums.isEmpty() || o.skipDeleted))
        return usageError(QStringLiteral("--verify 不能与 --list、--album 或 --skip-deleted 同用"));
    if (parser.isSet(hostOption)) {
        o.albumHost = parser.value(hostOption).trimmed();
        if (o.albumHost.isEmpty())
            return usageError(QStringLiteral("--album-host 的值是空的"));
    }
    // Last, because takeFollowOptions checks against memberOrAddress, list, albums, verify,
    // noArchive, skipDeleted and json, all read above.
    if (const QString p = takeFollowOptions(parser, followOptions, o); !p.isEmpty())
        return usageError(p);
    return o;
}

} // namespace pv
