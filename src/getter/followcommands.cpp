/*
 * Carries out the follow-list commands. runFollowCommand opens the download archive and the follow
 * list kept at the same path, then hands --following to a listing, --update to update, --follow to
 * follow and the rest to changeMember. update and follow take the update lock beside the archive
 * before checking members through checkMembers. checkMembers publishes the running UpdateRun in
 * `updating` under stopLock, so stopFollowCommand, called from another thread, can stop it. Each
 * checked member prints one line as it finishes, and exitOver folds all checks into one exit code.
 */
#include "getter/followcommands.h"

#include "catalogue/albumlisting.h"
#include "catalogue/albumlocation.h"
#include "core/qtext.h"
#include "core/settings.h"
#include "core/windowport.h"
#include "download/downloadarchive.h"
#include "follow/followingreport.h"
#include "follow/followlist.h"
#include "follow/newpicturesnotice.h"
#include "follow/updatelock.h"
#include "follow/updaterun.h"
#include "getter/getrun.h"
#include "getter/stopsignals.h"
#include "getter/terminalport.h"

#include <QDBusConnection>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace pv {

namespace {

// How long the program stays after a notification for its "打开文件夹" to work; a service
// closes most notifications well before.
constexpr std::chrono::minutes noticeWait{2};

// Guards `updating` between the main thread, which sets and clears it around a run, and the
// stop-signal thread in stopFollowCommand; without it a stop could reach an UpdateRun that has
// already gone out of scope.
std::mutex stopLock;
UpdateRun* updating = nullptr; // under stopLock

// The clock of the schedule: the system's, or PICVORA_NOW (seconds since the epoch) so
// that tests set the time.
FollowTime now() {
    // Only a value that strtoll reads to its very end is used: "12345" sets the clock, while
    // "12x", an empty value or an unset variable fall back to the system clock.
    if (const char* set = std::getenv("PICVORA_NOW"); set && *set) {
        char* end = nullptr;
        const long long seconds = std::strtoll(set, &end, 10);
        if (end && *end == '\0')
            return FollowTime(std::chrono::seconds(seconds));
    }
    // Cut to whole seconds, so the system clock gives the same resolution as PICVORA_NOW.
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Reads the album scheme and host from the settings, which takeAlbumHost may already have replaced
// with the --album-host site.
FollowSite currentSite() {
    const Settings s = settings();
    return followSiteOf({s.albumScheme, s.albumHost});
}

// The member a command names and the site it is followed on: an address's own site, or
// the album host (--album-host, else the built-in one) for a name. Nothing when the
// address names no member; the problem told.
std::optional<std::pair<FollowSite, Text>> namedMember(const QString& given) {
    const Text text = fromQString(given);
    const AlbumLocation location = readAlbumLocation(text);
    switch (location.kind) {
    case LocationKind::memberName:
        return std::pair{currentSite(), location.member};
    case LocationKind::address:
        return std::pair{followSiteOf(location.site), location.member};
    case LocationKind::noMember:
        printProblem(text + gbk("：地址中没有用户名"));
        return std::nullopt;
    case LocationKind::badHost:
        printProblem(gbk("无法连接到相册服务器 ") + location.hostText + gbk("。"));
        return std::nullopt;
    }
    // Every LocationKind above returns; this is reached only by a value outside the enum.
    return std::nullopt;
}

// A member named by --unfollow, --pause or --resume: a name alone means the one followed
// under that name on any site, unless --album-host names the site.
std::optional<std::pair<FollowSite, Text>> followedMember(FollowList& list, const QString& given,
                                                          const GetOptions& options) {
    // namedMember has already printed the problem when it gives nothing.
    auto named = namedMember(given);
    if (!named)
        return std::nullopt;
    // Only a bare name without --album-host is looked up across sites. If exactly one followed
    // entry has that name, its site replaces the current one. With none, or with two or more, the
    // current site stays, and the later find, pause or resume reports against it.
    if (!options.albumHost.isEmpty() ||
        readAlbumLocation(fromQString(given)).kind != LocationKind::memberName)
        return named;
    std::vector<FollowSite> sites;
    for (const FollowedMember& m : list.all())
        if (m.member == named->second)
            sites.push_back(m.site);
    if (sites.size() == 1)
        named->first = sites.front();
    return named;
}

// Gives the collection summary when the album list was read; otherwise the reason: 404, no answer
// from the host, or an unreadable list. A note is appended when the recorded schedule now marks
// the member gone.
Text memberLine(const MemberCheck& c) {
    Text line = c.member.member + gbk("：");
    if (c.listed)
        line += collectionSummaryLine(c.collection);
    else if (c.result == CheckResult::notFound)
        line += gbk("相册列表不存在（404）");
    else if (!c.hostAnswered)
        line += gbk("无法连接到相册服务器 ") + followSiteText(c.member.site) + gbk("。");
    else
        line += gbk("读不到相册列表");
    if (c.recorded && c.member.schedule.state == FollowState::gone)
        line += gbk("；该用户已不存在，不再检查");
    return line;
}

// The exit code over every member checked, as a run over one member gives it.
int exitOver(const std::vector<MemberCheck>& checks) {
    // A stop outranks every result: 128 plus the signal number, e.g. 130 after SIGINT (2).
    if (stopSignal() != 0)
        return 128 + stopSignal();
    // Starting as true for an empty list means no checks give exitDone rather than
    // exitUnreachable.
    bool anyAnswered = checks.empty();
    bool anyFailed = false;
    for (const MemberCheck& c : checks) {
        anyAnswered = anyAnswered || c.hostAnswered;
        // Any member whose list was not read, that had a failed picture, or whose result is failed
        // makes the whole run exitSomeFailed.
        anyFailed = anyFailed || !c.listed || c.collection.totals.failed > 0 ||
                    c.result == CheckResult::failed;
    }
    // Unreachable only when no host answered for any member; one answer is enough to fall through
    // to done or some-failed.
    if (!anyAnswered)
        return exitUnreachable;
    return anyFailed ? exitSomeFailed : exitDone;
}

// The members checked one after another, each one's line printed when it is done.
std::vector<MemberCheck> checkMembers(TerminalPort& port, FollowList& list,
                                      DownloadArchive* archive,
                                      const std::vector<FollowedMember>& members) {
    // Passing now as the clock lets PICVORA_NOW also govern the schedule the run records.
    UpdateRun run(list, archive, now);
    {
        // Testing the stop signal and publishing the run under one lock closes the gap: a stop
        // before this point leaves nothing checked, and one after it finds `updating` set and
        // stops the run.
        std::lock_guard lock(stopLock);
        if (stopSignal() != 0)
            return {};
        updating = &run;
    }
    port.beginSaving();
    // Ends the progress display before each member's line so the two do not interleave, and
    // flushes so each line appears as that member finishes.
    std::vector<MemberCheck> checks = run.run(members, [&port](const MemberCheck& c) {
        port.finish();
        printLine(stdout, memberLine(c));
        std::fflush(stdout);
    });
    {
        // Cleared before `run` leaves scope, so stopFollowCommand never reaches a destroyed run.
        std::lock_guard lock(stopLock);
        updating = nullptr;
    }
    // The archive can become unusable during the run; its problem is told once, after all members.
    if (archive && !archive->usable())
        printLine(stderr, archive->problem());
    return checks;
}

// A second update while one runs says so and does nothing.
const char* const otherUpdate = "另一个更新正在进行，这次不更新。";

int update(const GetOptions& options, TerminalPort& port, FollowList& list,
           DownloadArchive* archive) {
    // Held in a unique_ptr so it can be released before the wait on the notification.
    auto lock = std::make_unique<UpdateLock>(updateLockPath(archivePath(options)));
    // A busy lock is not a failure: another update is doing the work, so this one ends with
    // exitDone.
    if (lock->outcome() == UpdateLock::Outcome::busy) {
        printLine(stdout, gbk(otherUpdate));
        return exitDone;
    }
    if (!lock->held()) {
        printProblem(utf8ToGbk(lock->problem()));
        return exitSomeFailed;
    }
    std::vector<FollowedMember> members;
    // --all takes every member in the following state, whatever its schedule; otherwise list.due
    // picks those due at now().
    if (options.all) {
        for (FollowedMember& m : list.all())
            if (m.schedule.state == FollowState::following)
                members.push_back(std::move(m));
    } else {
        members = list.due(now());
    }
    // Checked after either read: a failed read of the list is told through problem().
    if (!list.problem().empty()) {
        printProblem(list.problem());
        return exitSomeFailed;
    }
    if (members.empty()) {
        printLine(stdout, gbk("没有需要检查的关注用户"));
        return exitDone;
    }
    const std::vector<MemberCheck> checks = checkMembers(port, list, archive, members);
    std::vector<NewPictures> news;
    std::int64_t saved = 0, failed = 0;
    for (const MemberCheck& c : checks) {
        // Only members whose list was read add saved pictures. A member with 3 saved adds 3 to the
        // total and one entry to the notice.
        const std::int64_t n = c.listed ? c.collection.totals.saved : 0;
        saved += n;
        // Counts members whose check failed or whose list was 404. A member with only some failed
        // pictures is not counted here, though exitOver still makes the run exitSomeFailed.
        if (c.result == CheckResult::failed || c.result == CheckResult::notFound)
            ++failed;
        if (n > 0)
            news.push_back({c.member.member, n, memberFolderOf(c.member)});
    }
    printLine(stdout, gbk("检查了 ") + decimal(static_cast<std::int64_t>(checks.size())) +
                          gbk(" 个关注的用户，") + decimal(static_cast<std::int64_t>(news.size())) +
                          gbk(" 个有新图片，共 ") + decimal(saved) + gbk(" 张，") +
                          decimal(failed) + gbk(" 个失败"));
    std::fflush(stdout);
    const int code = exitOver(checks);
    lock.reset(); // the next update may run while the notification is shown
    // No notification after a stop. The wait for an answer happens only when sending succeeded.
    if (!news.empty() && stopSignal() == 0) {
        NewPicturesNotice notice(QDBusConnection::sessionBus());
        if (notice.send(news))
            notice.awaitAnswer(noticeWait);
    }
    return code;
}

int follow(const GetOptions& options, TerminalPort& port, FollowList& list,
           DownloadArchive* archive) {
    const auto named = namedMember(options.follow);
    if (!named)
        return exitUsage;
    // Stored absolute, so later updates started from another working folder save to the same
    // place.
    const std::filesystem::path folder = QDir(options.outputFolder).absolutePath().toStdString();
    const auto followed = list.follow(named->first, named->second, folder, now());
    // When follow gives nothing, list.problem() says why.
    if (!followed) {
        printProblem(list.problem());
        return exitSomeFailed;
    }
    printLine(stdout, gbk("关注 ") + followed->member + gbk("（") + followSiteText(followed->site) +
                          gbk("），图片保存到 ") + utf8ToGbk(memberFolderOf(*followed).string()));
    std::fflush(stdout);
    // The member is already recorded here; if another update holds the lock, a later update checks
    // it and this command still succeeds. The lock is held until the check below returns.
    const UpdateLock lock(updateLockPath(archivePath(options)));
    if (lock.outcome() == UpdateLock::Outcome::busy) {
        printLine(stdout, gbk("另一个更新正在进行，这次不检查；下一次更新会检查它。"));
        return exitDone;
    }
    return exitOver(checkMembers(port, list, archive, {*followed}));
}

int changeMember(const GetOptions& options, FollowList& list) {
    // takeFollowOptions lets only one of these through, so the first non-empty one is the member;
    // resume is taken when the other two are empty.
    const QString& given = !options.unfollow.isEmpty() ? options.unfollow
                           : !options.pause.isEmpty()  ? options.pause
                                                       : options.resume;
    const auto named = followedMember(list, given, options);
    if (!named)
        return exitUsage;
    const auto& [site, member] = *named;
    // Naming a member that is not followed is a usage error.
    const auto notFollowed = [&] {
        printProblem(gbk("没有关注用户 ") + member + gbk("（") + followSiteText(site) + gbk("）"));
        return exitUsage;
    };
    if (!options.unfollow.isEmpty()) {
        // Read before unfollowing so the member's folder can still be printed once the entry is
        // gone. When it gives nothing, an empty problem means not followed; otherwise reading the
        // list failed.
        const auto before = list.find(site, member);
        if (!before)
            return list.problem().empty() ? notFollowed() : (printProblem(list.problem()), 1);
        if (!list.unfollow(site, member)) {
            printProblem(list.problem());
            return exitSomeFailed;
        }
        printLine(stdout, gbk("不再关注 ") + member + gbk("，已保存的图片留在 ") +
                              utf8ToGbk(memberFolderOf(*before).string()));
        return exitDone;
    }
    const bool pausing = !options.pause.isEmpty();
    const FollowChange change = pausing ? list.pause(site, member) : list.resume(site, member);
    switch (change) {
    case FollowChange::notFollowed:
        return notFollowed();
    case FollowChange::failed:
        printProblem(list.problem());
        return exitSomeFailed;
    case FollowChange::changed:
        printLine(stdout, gbk(pausing ? "暂停检查 " : "继续检查 ") + member);
        return exitDone;
    case FollowChange::unchanged:
        break;
    }
    // For unchanged, the state is read back and shown; if that read gives nothing, the brackets
    // are left empty.
    const auto now = list.find(site, member);
    printLine(stdout, member + gbk("：没有变化（") +
                          (now ? followStateText(now->schedule.state) : Text()) + gbk("）"));
    return exitDone;
}

} // namespace

// false when no update runs, so stopGet goes on to its own collection run or exit; otherwise the
// port is woken as stopGet does for a collection run.
bool stopFollowCommand() {
    std::lock_guard lock(stopLock);
    if (!updating)
        return false;
    updating->stop();
    windowPort().wake();
    return true;
}

int runFollowCommand(const GetOptions& options, TerminalPort& port) {
    // Done first so that namedMember and currentSite see the --album-host site.
    if (!takeAlbumHost(options))
        return exitUsage;
    const std::string path = archivePath(options);
    // The follow list lives in the archive's file, so the archive is opened even for commands that
    // only read the list. A problem line can come with an archive that still opened; only a
    // missing archive ends the command.
    ArchiveOpening opening = DownloadArchive::open(path);
    if (!opening.problem.empty())
        printLine(stderr, opening.problem);
    if (!opening.archive)
        return exitSomeFailed;
    Text why;
    const std::unique_ptr<FollowList> list = FollowList::open(path, why);
    if (!list) {
        printProblem(why);
        return exitSomeFailed;
    }
    // --following only reads the list: no lock, no host.
    if (options.following) {
        const std::vector<FollowedMember> members = list->all();
        if (!list->problem().empty()) {
            printProblem(list->problem());
            return exitSomeFailed;
        }
        if (options.json)
            std::fputs(followingJson(members).constData(), stdout);
        else
            for (const FollowedMember& m : members)
                printLine(stdout, followingLine(m));
        return exitDone;
    }
    DownloadArchive* archive = opening.archive.get();
    if (options.update)
        return update(options, port, *list, archive);
    if (!options.follow.isEmpty())
        return follow(options, port, *list, archive);
    // What remains is --unfollow, --pause or --resume.
    return changeMember(options, *list);
}

} // namespace pv
