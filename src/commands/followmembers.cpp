/*
 * Follows members and runs updates of followed members from the window. One follow list, opened on
 * first need from the archive's file, is shared by every entry point; the dialog is made once by
 * showFollowing and forgotten when destroyed. followListedMember adds the listed member with a
 * picked folder, then checks it through updateFollowedMembers, which the dialog's update action
 * also calls. An update needs no command running, the follow list and the update lock; it then
 * holds the download guard and registers its stop, and it restores the settings before the closing
 * message.
 */
#include "commands/followmembers.h"

#include "catalogue/albumlisting.h"
#include "commands/commandguard.h"
#include "commands/downloadcommands.h"
#include "commands/listalbums.h"
#include "commands/windowarchive.h"
#include "core/qtext.h"
#include "core/settings.h"
#include "core/windowport.h"
#include "download/downloadarchive.h"
#include "follow/followingreport.h"
#include "follow/newpicturesnotice.h"
#include "follow/updatelock.h"
#include "follow/updaterun.h"
#include "ui/followingdialog.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"

#include <memory>

namespace pv {

namespace {

std::unique_ptr<FollowList> theList;
FollowingDialog* theDialog = nullptr;

// Truncated to whole seconds to fit FollowTime.
FollowTime now() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

// The follow list in the archive's file, opened once; null, the reason shown, when the
// archive cannot be used.
FollowList* followList() {
    if (theList)
        return theList.get();
    if (!windowArchive()) {
        // archiveProblemLines starts its text with a line break; substr(1) drops it for a message
        // of its own.
        windowPort().showMessage(archiveProblemLines().substr(1));
        return nullptr;
    }
    Text problem;
    // On failure theList stays null, so the next call tries the opening again.
    theList = FollowList::open(defaultArchivePath(), problem);
    if (!theList)
        windowPort().showMessage(problem);
    return theList.get();
}

Text closingMessage(const std::vector<MemberCheck>& checks, bool stopped) {
    std::int64_t saved = 0, withNews = 0, failed = 0;
    Text lines;
    for (const MemberCheck& c : checks) {
        // A member counts as having news only when it was listed and saved at least one picture.
        // For example, members saving 3 and 0 pictures, plus an unlisted one not found, give "检查了
        // 3 个关注的用户，1 个有新图片，共 3 张，1 个失败。" and one line for the failure.
        const std::int64_t n = c.listed ? c.collection.totals.saved : 0;
        saved += n;
        withNews += n > 0 ? 1 : 0;
        if (c.result == CheckResult::failed || c.result == CheckResult::notFound) {
            ++failed;
            lines += "\n" + c.member.member +
                     gbk(c.result == CheckResult::notFound ? "：相册列表不存在" : "：检查失败");
        }
    }
    Text text = gbk("检查了 ") + decimal(static_cast<std::int64_t>(checks.size())) +
                gbk(" 个关注的用户，") + decimal(withNews) + gbk(" 个有新图片，共 ") +
                decimal(saved) + gbk(" 张，") + decimal(failed) + gbk(" 个失败。") + lines;
    if (stopped)
        text += "\n" + gbk("已停止。");
    return text;
}

} // namespace

FollowingDialog* followingDialog() {
    return theDialog;
}

void updateFollowedMembers(const std::vector<FollowedMember>& members) {
    if (!CommandGuard::mayStart() || members.empty())
        return;
    FollowList* list = followList();
    if (!list)
        return;
    WindowPort& port = windowPort();
    // The lock lives to the end of the function, so it is released on every return.
    const UpdateLock lock(updateLockPath(defaultArchivePath()));
    if (!lock.held()) {
        port.showMessage(lock.outcome() == UpdateLock::Outcome::busy
                             ? gbk("另一个更新正在进行，这次不更新。")
                             : utf8ToGbk(lock.problem()));
        return;
    }
    // Taken only after the lock is held. It is not const, so finish() can run before the message.
    CommandGuard guard(Command::download);
    // Each member is read at its own site; the window's own listings keep theirs.
    const Settings before = settings();
    UpdateRun run(*list, windowArchive(), now);
    // Registered only while run exists; it is cleared right after run() returns.
    setDownloadStop([&run] { run.stop(); });
    if (theDialog)
        theDialog->setUpdating(true);
    // The dialog is reloaded after each member's check, so it shows the progress. The null check
    // is needed because closing the dialog nulls theDialog.
    const std::vector<MemberCheck> checks = run.run(members, [](const MemberCheck&) {
        if (theDialog)
            theDialog->reload();
    });
    setDownloadStop(nullptr);
    setSettings(before);
    if (theDialog) {
        theDialog->setUpdating(false);
        theDialog->reload();
    }
    // Gives the controls their end states while the message is shown; no other command may start
    // until the guard is destroyed.
    guard.finish();
    port.showMessage(closingMessage(checks, run.stopping()) + archiveProblemLines());
    port.setProgressPosition(0);
}

void followListedMember() {
    MainWindow* w = mainWindow();
    if (!w || !CommandGuard::mayStart() || w->albumCombo->count() == 0)
        return;
    const Text member = listedMember();
    const Text folder = windowPort().pickFolder();
    if (folder.empty()) {
        windowPort().showMessage(gbk(messages::noFolder));
        return;
    }
    FollowList* list = followList();
    if (!list)
        return;
    const Settings s = settings();
    // The site comes from the current settings' album scheme and host. The folder is stored as
    // UTF-8.
    const auto followed =
        list->follow(followSiteOf({s.albumScheme, s.albumHost}), member, gbkToUtf8(folder), now());
    if (!followed) {
        windowPort().showMessage(list->problem());
        return;
    }
    if (theDialog)
        theDialog->reload();
    // The new member is checked at once.
    updateFollowedMembers({*followed});
}

void showFollowing() {
    MainWindow* w = mainWindow();
    FollowList* list = followList();
    if (!w || !list)
        return;
    if (!theDialog) {
        FollowingDialog::Actions actions;
        actions.update = [](const std::vector<FollowedMember>& m) { updateFollowedMembers(m); };
        actions.stop = [] { stopDownload(); };
        actions.openFolder = NewPicturesNotice::openWithFileManager;
        theDialog = new FollowingDialog(*list, std::move(actions), w);
        // The destroyed connection nulls the pointer, so the next call makes a new dialog.
        QObject::connect(theDialog, &QObject::destroyed, [] { theDialog = nullptr; });
    }
    theDialog->reload();
    theDialog->show();
    theDialog->raise();
}

void updateFollowMenuItems() {
    MainWindow* w = mainWindow();
    if (!w)
        return;
    w->followAction->setVisible(CommandGuard::mayStart() && w->albumCombo->count() > 0);
}

} // namespace pv
