#include "getter/getrun.h"

#include "catalogue/albumlisting.h"
#include "catalogue/albumlocation.h"
#include "collection/albumfolders.h"
#include "collection/collectionrun.h"
#include "core/appstate.h"
#include "core/htmlreferences.h"
#include "core/qtext.h"
#include "core/seams.h"
#include "core/settings.h"
#include "core/statustext.h"
#include "core/windowport.h"
#include "download/archiveverify.h"
#include "download/downloadarchive.h"
#include "getter/followcommands.h"
#include "getter/stopsignals.h"
#include "getter/terminalport.h"
#include "web/webrequest.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace pv {

namespace {

std::mutex stopLock;
CollectionRun* saving = nullptr; // under stopLock
bool savingOver = false;         // under stopLock: the run has returned

void printList(const std::vector<ListedAlbum>& albums, bool json) {
    if (json) {
        QJsonArray array;
        int number = 0;
        for (const ListedAlbum& a : albums)
            array.append(QJsonObject{{"number", ++number},
                                     {"name", toQString(decodeHtmlReferences(a.name))},
                                     {"count", integerValue(a.count)},
                                     {"address", toQString(a.address)}});
        std::fputs(QJsonDocument(array).toJson(QJsonDocument::Indented).constData(), stdout);
        return;
    }
    int number = 0;
    for (const ListedAlbum& a : albums)
        std::printf("%d\t%d\t%s\n", ++number, integerValue(a.count),
                    terminalText(decodeHtmlReferences(a.name)).c_str());
}

// Whether anything answers at `address` over HTTP, whatever the status.
bool hostAnswers(const Text& address) {
    Text headers;
    webRequest(address, {}, {}, {}, {}, {}, {}, settings().listingRequestTimeout, &headers);
    return !trimSpaces(headers).empty();
}

// The albums --album names (all without it) as indexes in the index's order, each once;
// nothing and the value in `missing` when one names no album. A value is a name, as listed
// or as --list prints it, first, then a number from 1.
std::optional<std::vector<std::size_t>> chosenAlbums(const std::vector<ListedAlbum>& albums,
                                                     const QStringList& wanted, Text& missing) {
    std::vector<char> chosen(albums.size(), wanted.isEmpty() ? 1 : 0);
    for (const QString& value : wanted) {
        const Text name = fromQString(value);
        bool found = false;
        for (std::size_t i = 0; i < albums.size(); ++i)
            if (albums[i].name == name || decodeHtmlReferences(albums[i].name) == name) {
                chosen[i] = 1;
                found = true;
            }
        bool isNumber = false;
        const int number = value.trimmed().toInt(&isNumber, 10);
        if (!found && isNumber && number >= 1 &&
            static_cast<std::size_t>(number) <= albums.size()) {
            chosen[static_cast<std::size_t>(number - 1)] = 1;
            found = true;
        }
        if (!found) {
            missing = name;
            return std::nullopt;
        }
    }
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < albums.size(); ++i)
        if (chosen[i])
            result.push_back(i);
    return result;
}

// "已保存 {n} 张，已有 {e} 张，失败 {f} 张，{A} 个相册" (with "，{d} 张已删除，没有再下载"
// before the albums when pictures deleted by hand were skipped), and what a stop left undone.
Text summaryLine(const CollectionResult& result) {
    const DownloadCounts& c = result.totals;
    Text line = gbk("已保存 ") + decimal(c.saved) + gbk(" 张，已有 ") + decimal(c.alreadyThere) +
                gbk(" 张，失败 ") + decimal(c.failed) + gbk(" 张");
    if (c.deleted > 0)
        line += gbk("，") + decimal(c.deleted) + gbk(" 张已删除，没有再下载");
    line +=
        gbk("，") + decimal(result.albumCount()) + gbk(" 个相册，用时 ") + durationText(c.elapsed);
    if (result.stopped)
        line += gbk("；已停止，") + decimal(result.notDownloaded) + gbk(" 张没有下载");
    return line;
}

// The archive the options name (the default one unless --no-archive), or none, its problem
// told in one line.
std::unique_ptr<DownloadArchive> openArchive(const GetOptions& options) {
    if (options.noArchive)
        return nullptr;
    ArchiveOpening opening = DownloadArchive::open(archivePath(options));
    if (!opening.problem.empty())
        printLine(stderr, opening.problem);
    return std::move(opening.archive);
}

int saveAlbums(TerminalPort& port, const GetOptions& options, const Text& member,
               const std::vector<ListedAlbum>& albums, std::vector<std::size_t> chosen,
               const Text& folder) {
    const std::unique_ptr<DownloadArchive> archive = openArchive(options);
    CollectionRequest request = collectionRequest(member, albums, folder, std::move(chosen));
    request.archive = archive.get();
    request.skipDeleted = options.skipDeleted;
    CollectionRun run(std::move(request));
    {
        std::lock_guard lock(stopLock);
        if (stopSignal() != 0)
            return 128 + stopSignal();
        saving = &run;
    }
    port.beginSaving();
    const CollectionResult result = run.run();
    {
        std::lock_guard lock(stopLock);
        saving = nullptr;
        savingOver = true;
    }
    port.finish();
    if (archive && !archive->usable())
        printLine(stderr, archive->problem());
    printLine(stdout, summaryLine(result));
    std::fflush(stdout);
    if (stopSignal() != 0)
        return 128 + stopSignal();
    return result.totals.failed > 0 ? exitSomeFailed : exitDone;
}

// The path part of an album's address, as addresses are compared.
Text albumPathOf(const Text& address) {
    const Text site = albumSite();
    if (address.compare(0, site.size(), site) != 0)
        return {};
    return comparablePath(std::string_view(address).substr(site.size()));
}

int listOrSave(const GetOptions& options, TerminalPort& port) {
    if (!takeAlbumHost(options))
        return exitUsage;
    // A member's name, or an address copied from a browser: its host is the album host from
    // then on, and an album's address means that album alone.
    const Text argument = fromQString(options.memberOrAddress);
    const AlbumLocation location = readAlbumLocation(argument);
    switch (location.kind) {
    case LocationKind::memberName:
        break;
    case LocationKind::noMember:
        printProblem(argument + gbk("：地址中没有用户名"));
        return exitUsage;
    case LocationKind::badHost:
        printProblem(gbk("无法连接到相册服务器 ") + location.hostText + gbk("。"));
        return exitUnreachable;
    case LocationKind::address:
        setAlbumHost(location.site);
        break;
    }
    const Text& member = location.member;
    const Text index = albumIndexAddress(member);
    const auto listed = readAlbumIndex(index);
    if (!listed) {
        if (!hostAnswers(index)) {
            printProblem(gbk("无法连接到相册服务器 ") + settings().albumHost + gbk("。"));
            return exitUnreachable;
        }
        printProblem(gbk("读不到用户 ") + member + gbk(" 的相册列表。"));
        return exitSomeFailed;
    }
    if (options.list) {
        printList(*listed, options.json);
        return exitDone;
    }
    Text missing;
    auto albums = chosenAlbums(*listed, options.albums, missing);
    if (albums && !location.albumPath.empty()) {
        // The album the address names, if it is among those chosen.
        std::vector<std::size_t> named;
        for (const std::size_t i : *albums)
            if (albumPathOf((*listed)[i].address) == location.albumPath)
                named.push_back(i);
        if (named.empty()) {
            printProblem(gbk("用户 ") + member + gbk(" 没有这个相册：") + argument);
            return exitUsage;
        }
        albums = std::move(named);
    }
    if (!albums) {
        printProblem(gbk("用户 ") + member + gbk(" 没有相册 ") + missing);
        return exitUsage;
    }
    if (!QDir().mkpath(options.outputFolder)) {
        printProblem(gbk("无法建立文件夹 ") + fromQString(options.outputFolder));
        return exitSomeFailed;
    }
    return saveAlbums(port, options, member, *listed, std::move(*albums),
                      fromQString(options.outputFolder));
}

// --verify: the recorded files under the folder (of the member, when one is named) read
// again, those missing or changed listed; the host is asked nothing.
int verifyFolder(const GetOptions& options) {
    const std::unique_ptr<DownloadArchive> archive = openArchive(options);
    if (!archive)
        return exitSomeFailed;
    std::string memberFolder;
    if (!options.memberOrAddress.isEmpty()) {
        const AlbumLocation location = readAlbumLocation(fromQString(options.memberOrAddress));
        if (location.member.empty()) {
            printProblem(fromQString(options.memberOrAddress) + gbk("：地址中没有用户名"));
            return exitUsage;
        }
        memberFolder = safeFolderName(location.member);
    }
    const std::string folder = QDir(options.outputFolder).absolutePath().toStdString() + "/";
    const VerifyReport report = verifyArchivedFiles(*archive, folder, memberFolder);
    if (report.archiveFailed) {
        printLine(stderr, archive->problem());
        return exitSomeFailed;
    }
    for (const VerifyFinding& finding : report.findings) {
        const char* what = finding.kind == VerifyFinding::Kind::missing   ? "丢失"
                           : finding.kind == VerifyFinding::Kind::changed ? "内容已变"
                                                                          : "读不出";
        std::printf("%s\t%s\n", what, finding.pathUtf8.c_str());
    }
    printLine(stdout, gbk("检查了 ") + decimal(report.checked) + gbk(" 个文件，") +
                          decimal(static_cast<std::int64_t>(report.findings.size())) +
                          gbk(" 个丢失或内容已变"));
    return report.findings.empty() ? exitDone : exitSomeFailed;
}

} // namespace

Text collectionSummaryLine(const CollectionResult& result) {
    return summaryLine(result);
}

void printLine(std::FILE* out, const Text& gbkLine) {
    std::fprintf(out, "%s\n", terminalText(gbkLine).c_str());
}

void printProblem(const Text& gbkLine) {
    printLine(stderr, gbk("picvora-get: ") + gbkLine);
}

bool takeAlbumHost(const GetOptions& options) {
    if (options.albumHost.isEmpty())
        return true;
    const Text given = fromQString(options.albumHost);
    Text why;
    const auto site = readAlbumHost(given, why);
    if (!site) {
        printProblem(gbk("--album-host ") + given + ": " + why);
        return false;
    }
    setAlbumHost(*site);
    return true;
}

std::string archivePath(const GetOptions& options) {
    return options.archive.isEmpty() ? defaultArchivePath() : options.archive.toStdString();
}

void stopGet() {
    if (stopFollowCommand())
        return;
    std::lock_guard lock(stopLock);
    if (saving) {
        saving->stop();
        windowPort().wake();
    } else if (!savingOver) {
        // Nothing written yet, and nothing that could be left half written.
        std::fflush(stdout);
        std::_Exit(128 + stopSignal());
    }
}

int runGet(const GetOptions& options) {
    TerminalPort::Progress progress = TerminalPort::Progress::lines;
    if (options.quiet || options.list)
        progress = TerminalPort::Progress::none;
    else if (::isatty(STDERR_FILENO))
        progress = TerminalPort::Progress::redrawn;
    TerminalPort port(progress, fromQString(options.outputFolder));

    markWindowThread();
    createApplicationState();
    compilePatternsAndCreateLock();
    setWindowPort(&port);
    const int code = options.followCommand() ? runFollowCommand(options, port)
                     : options.verify        ? verifyFolder(options)
                                             : listOrSave(options, port);
    std::fflush(stdout);
    std::fflush(stderr);
    // Transfer threads may still be winding down: end without the static destructors they
    // could be using, as the window does.
    processSeams().exit(code);
    return code;
}

} // namespace pv
