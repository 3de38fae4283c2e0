/*
 * Saves every album of the listed member under one chosen folder and builds the message shown when
 * that ends. downloadCollection holds the download guard for the whole run. It trims the album
 * records to the drop-down's items, asks for a folder and hands a CollectionRequest, with the
 * window's archive, to a CollectionRun. While the run works, its stop is the one Esc and "停止下载"
 * call.
 */
#include "commands/downloadcollection.h"

#include "catalogue/albumlisting.h"
#include "commands/commandguard.h"
#include "commands/downloadcommands.h"
#include "commands/listalbums.h"
#include "commands/windowarchive.h"
#include "core/appstate.h"
#include "core/qtext.h"
#include "core/windowport.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"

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

    // The albums as the drop-down lists them; its items and the album lists agree.
    std::vector<ListedAlbum> albums = albumRecords();
    // The max keeps a negative count from wrapping when converted to size_t; with 12 records and
    // 10 items, only the first 10 albums are saved.
    const auto items = static_cast<std::size_t>(std::max(w->albumCombo->count(), 0));
    if (albums.size() > items)
        albums.resize(items);

    const Text folder = port.pickFolder();
    // An empty folder means no folder was picked; returning lets the guard's destructor restore
    // the controls.
    if (folder.empty()) {
        port.showMessage(gbk(messages::noFolder));
        return;
    }
    // The member the albums were listed for.
    CollectionRequest request = collectionRequest(listedMember(), albums, folder);
    request.archive = windowArchive();
    forgetFailedPictures(); // they belong to one folder, the last download's
    setDownloadShutdownStep();

    CollectionRun run(std::move(request));
    // The lambda holds a reference to run, so it is cleared right after run() returns, before run
    // is destroyed.
    setDownloadStop([&run] { run.stop(); });
    const CollectionResult result = run.run();
    setDownloadStop(nullptr);
    port.showMessage(collectionMessage(result) + archiveProblemLines());
    port.setProgressPosition(0);
}

} // namespace pv
