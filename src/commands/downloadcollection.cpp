#include "commands/downloadcollection.h"

#include "commands/commandguard.h"
#include "commands/downloadcommands.h"
#include "commands/listalbums.h"
#include "core/appstate.h"
#include "core/qtext.h"
#include "core/seams.h"
#include "core/windowport.h"
#include "download/pendingpicture.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "web/retries.h"

#include <algorithm>

namespace pv {

Text collectionMessage(const CollectionResult& result) {
    const DownloadCounts& c = result.totals;
    return gbk(messages::downloadedPrefix) + decimal(c.saved) + gbk(messages::collectionMiddle) +
           decimal(result.albumCount()) + gbk(messages::collectionSuffix) +
           downloadedMessageLines(c, result.stopped, result.notDownloaded);
}

void downloadCollection() {
    const ApplicationState& s = appState();
    MainWindow* w = mainWindow();
    if (!w || !CommandGuard::mayStart() || s.albumUrls.empty())
        return;
    WindowPort& port = windowPort();
    const CommandGuard guard(Command::download);

    CollectionRequest request;
    // The member the albums were listed for.
    request.member = listedMember();
    // The albums as the drop-down lists them; its items and the album lists agree.
    const int items = std::min<int>(w->albumCombo->count(), static_cast<int>(s.albumUrls.size()));
    for (int i = 0; i < items; ++i) {
        const auto k = static_cast<std::size_t>(i);
        request.albums.push_back({s.albumUrls[k], s.albumNames[k], integerValue(s.albumCounts[k])});
    }

    const Text folder = port.pickFolder();
    if (folder.empty()) {
        port.showMessage(gbk(messages::noFolder));
        return;
    }
    request.folder = folder;
    forgetFailedPictures(); // they belong to one folder, the last download's
    // At the end of the program no picture waits out a pause or stays half written.
    ProcessSeams seams = processSeams();
    seams.shutdownStep = [] {
        interruptRetryPauses();
        removePendingPictures();
    };
    setProcessSeams(std::move(seams));

    CollectionRun run(std::move(request));
    setDownloadStop([&run] { run.stop(); });
    const CollectionResult result = run.run();
    setDownloadStop(nullptr);
    port.showMessage(collectionMessage(result));
    port.setProgressPosition(0);
}

} // namespace pv
