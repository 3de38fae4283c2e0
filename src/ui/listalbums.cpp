/*
 * Lists the albums of the member named in edit1. It fetches the listing pages, turns the records
 * found into album entries, and fills combo1 with one item per album. button2 is enabled only when
 * at least one item results. All of the work runs inside a CommandScope, so no other command can
 * start meanwhile.
 */
#include "ui/listalbums.h"

#include "catalogue/albumlisting.h"
#include "catalogue/listingfetch.h"
#include "core/appstate.h"
#include "core/qtext.h"
#include "core/windowport.h"
#include "ui/commandscope.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "ui/usernameedit.h"

namespace pv {

void listAlbums() {
    ApplicationState& s = appState();
    if (s.commandActive)
        return;
    MainWindow* w = mainWindow();
    WindowPort& port = windowPort();

    const Text userName = trimSpaces(fromQString(w->edit1->text()));
    if (userName.empty()) {
        port.showMessage(gbk(messages::enterUserName));
        return;
    }
    {
        // 按钮2 to 按钮4 would do nothing meanwhile; 按钮2 gets its new state below.
        const CommandScope scope({w->button2, w->button3, w->button4});
        // The previous member's results are cleared first, so the new albums never mix with old
        // ones.
        s.albumUrls.clear();
        s.albumNames.clear();
        s.albumCounts.clear();
        s.pageSections.clear();

        countListingPages(albumIndexAddress(userName));
        s.listingBaseUrl = albumIndexAddress(userName);
        port.setProgressMaximum(s.pageCount);
        s.busy = 1;
        fetchListingSections();
        s.busy = 0;

        // The bar's second run: once over the records, once over the drop-down items.
        const AlbumFields fields = searchAlbumFields();
        const auto albums = static_cast<int>(fields.albums());
        port.setProgressPosition(0);
        // For example, 5 albums give a maximum of 10: positions 1 to 5 cover the records, 6 to 10
        // the combo items.
        port.setProgressMaximum(2 * albums);
        int position = 0;
        for (int i = 0; i < albums; ++i) {
            addAlbumRecord(fields, static_cast<std::size_t>(i));
            port.setProgressPosition(++position);
        }

        w->combo1->clear();
        // Items are numbered from 1 while albumCounts is indexed from 0. Each item's data is its
        // album's count as an integer.
        for (int i = 1; i <= albums; ++i) {
            w->combo1->addItem(toQString(albumItemText(i)),
                               integerValue(s.albumCounts[static_cast<std::size_t>(i - 1)]));
            port.setProgressPosition(++position);
        }
        port.setProgressPosition(0);
    }
    // The scope has ended here and restored button2's earlier state, so its real state is set only
    // now.
    if (w->combo1->count() > 0) {
        w->combo1->setCurrentIndex(0);
        w->button2->setEnabled(true);
    } else {
        w->button2->setEnabled(false);
    }
}

} // namespace pv
