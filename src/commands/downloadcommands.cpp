#include "commands/downloadcommands.h"

#include "commands/commandguard.h"
#include "commands/windowarchive.h"
#include "core/appstate.h"
#include "core/diskpath.h"
#include "core/qtext.h"
#include "core/seams.h"
#include "core/windowport.h"
#include "download/freename.h"
#include "download/pendingpicture.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "web/retries.h"

#include <QAction>
#include <QCheckBox>
#include <algorithm>

namespace pv {

namespace {

// What the last download failed to save, where it was saving.
struct Failures {
    std::vector<Text> addresses;
    Text folder; // GBK, ending in "/"
};
Failures lastFailures;
DownloadRun* running = nullptr;   // the download under way, window thread only
std::function<void()> longerStop; // the stop of a longer command that saves pictures

void showMenuItems() {
    updateDownloadMenuItems();
}

// Runs the download of `request` into `folder` (the folder chosen, GBK, as request.folder
// has it on disk) under the guard already held, and closes it with its message; the failed
// pictures are offered again afterwards.
void runAndReport(DownloadRequest request, Text folder) {
    ApplicationState& s = appState();
    WindowPort& port = windowPort();
    s.saveFolder = completedFolder(folder);
    lastFailures = {};
    setDownloadShutdownStep();

    // Pictures are looked up in the archive when identical ones are skipped: the question
    // answered 是, or the failed pictures tried again.
    if (request.skipIdentical)
        request.archive = windowArchive();
    DownloadRun run(std::move(request));
    running = &run;
    showMenuItems();
    const DownloadResult result = run.run();
    running = nullptr;
    for (const std::size_t i : result.failedItems)
        lastFailures.addresses.push_back(run.request().addresses[i]);
    lastFailures.folder = s.saveFolder;
    showMenuItems();
    port.showMessage(downloadedMessage(result) +
                     (run.request().archive ? archiveProblemLines() : Text()));
}

// The common steps, once downloadQueue is built.
void runQueue() {
    ApplicationState& s = appState();
    WindowPort& port = windowPort();
    // The whole command keeps listings and other crews away: they would replace the
    // picture lists the workers read, or share the crew state.
    const CommandGuard guard(Command::download);
    port.setProgressMaximum(static_cast<int>(s.downloadQueue.size()));

    const Text folder = port.pickFolder();
    if (folder.empty()) {
        s.saveFolder.clear();
        port.showMessage(gbk(messages::noFolder));
        port.setProgressPosition(0);
        return;
    }
    DownloadRequest request;
    request.folder = diskPath(folder);
    // A queue entry without a picture record has no address: it fails.
    for (const std::int32_t p : s.downloadQueue)
        request.addresses.push_back(p >= 1 && static_cast<std::size_t>(p) <= s.pictureUrls.size()
                                        ? s.pictureUrls[static_cast<std::size_t>(p - 1)]
                                        : Text());
    if (const int taken = takenNameCount(request); taken > 0)
        request.skipIdentical = port.askYesNo(takenNamesQuestion(taken));
    runAndReport(std::move(request), folder);
    port.setProgressPosition(0);
}

// Nothing while another command runs (silently, as the listings); a message when the
// album has no picture records.
bool downloadMayStart() {
    const ApplicationState& s = appState();
    if (!CommandGuard::mayStart())
        return false;
    if (s.pictureUrls.empty()) {
        windowPort().showMessage(gbk(messages::nothingToDownload));
        return false;
    }
    return true;
}

} // namespace

void setDownloadShutdownStep() {
    ProcessSeams seams = processSeams();
    seams.shutdownStep = [] {
        interruptRetryPauses();
        removePendingPictures();
    };
    setProcessSeams(std::move(seams));
}

void updateDownloadMenuItems() {
    MainWindow* w = mainWindow();
    if (!w)
        return;
    const bool stop = running != nullptr || longerStop != nullptr;
    const bool again = !stop && !lastFailures.addresses.empty();
    const bool collection = CommandGuard::mayStart() && w->albumCombo->count() > 0;
    w->stopDownloadAction->setVisible(stop);
    w->downloadFailedAction->setVisible(again);
    w->downloadCollectionAction->setVisible(collection);
    w->downloadSeparator->setVisible(stop || again || collection);
}

void setDownloadStop(std::function<void()> stop) {
    longerStop = std::move(stop);
    updateDownloadMenuItems();
}

Text downloadedMessage(const DownloadResult& result) {
    const DownloadCounts& c = result.counts;
    return gbk(messages::downloadedPrefix) + decimal(c.saved) + gbk(messages::downloadedSuffix) +
           downloadedMessageLines(c, result.stopped, result.notDownloaded);
}

Text downloadedMessageLines(const DownloadCounts& c, bool stopped, int notDownloaded) {
    Text text;
    if (c.alreadyThere > 0)
        text += "\n" + decimal(c.alreadyThere) + gbk(messages::alreadyThereSuffix);
    if (c.failed > 0)
        text += "\n" + decimal(c.failed) + gbk(messages::failedSuffix);
    if (stopped)
        text += "\n" + gbk(messages::stoppedPrefix) + decimal(notDownloaded) +
                gbk(messages::stoppedSuffix);
    return text;
}

Text takenNamesQuestion(int taken) {
    return gbk(messages::takenNamesPrefix) + decimal(taken) + gbk(messages::takenNamesSuffix);
}

void downloadAll() {
    if (!downloadMayStart())
        return;
    ApplicationState& s = appState();
    s.downloadQueue.clear();
    const auto pictures = static_cast<std::int32_t>(s.pictureUrls.size());
    for (std::int32_t p = 1; p <= pictures; ++p)
        s.downloadQueue.push_back(p);
    runQueue();
}

void downloadSelected() {
    if (!downloadMayStart())
        return;
    ApplicationState& s = appState();
    s.downloadQueue.clear();
    // A cell beyond the picture records has no address to save: it is left out.
    const std::size_t cells = std::min(s.cellCheckBoxes.size(), s.pictureUrls.size());
    for (std::size_t i = 0; i < cells; ++i) {
        const auto* box = qobject_cast<const QCheckBox*>(s.cellCheckBoxes[i].data());
        if (box && box->isChecked())
            s.downloadQueue.push_back(static_cast<std::int32_t>(i + 1));
    }
    if (s.downloadQueue.empty()) {
        windowPort().showMessage(gbk(messages::nothingSelected));
        return;
    }
    runQueue();
}

void downloadFailedAgain() {
    if (!CommandGuard::mayStart() || lastFailures.addresses.empty())
        return;
    WindowPort& port = windowPort();
    const CommandGuard guard(Command::download);
    DownloadRequest request;
    request.addresses = lastFailures.addresses;
    request.folder = diskPath(lastFailures.folder);
    request.skipIdentical = true;
    port.setProgressMaximum(static_cast<int>(request.addresses.size()));
    runAndReport(std::move(request), lastFailures.folder);
    port.setProgressPosition(0);
}

void stopDownload() {
    if (running)
        running->stop();
    if (longerStop)
        longerStop();
}

bool downloadRunning() {
    return running != nullptr || longerStop != nullptr;
}

std::size_t failedPicturesOffered() {
    return lastFailures.addresses.size();
}

void forgetFailedPictures() {
    lastFailures = {};
    showMenuItems();
}

} // namespace pv
