#include "gallery/gallery.h"

#include "core/appstate.h"
#include "core/crew.h"
#include "core/dispatchpacer.h"
#include "core/qtext.h"
#include "core/windowport.h"
#include "gallery/canvas.h"
#include "gallery/cellcheckbox.h"
#include "gallery/cellevents.h"
#include "gallery/celllayout.h"
#include "gallery/galleryscrollbar.h"
#include "gallery/pageframe.h"
#include "gallery/picturebutton.h"
#include "gallery/rightrelease.h"
#include "gallery/thumbnailorder.h"
#include "web/httpget.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace pv {

// The gallery while it exists. A fetch holds it, so that one that ends after the gallery
// has gone hands its result to nobody instead of to a destroyed object.
struct Gallery::Inbox {
    std::mutex mutex;
    Gallery* gallery = nullptr;

    void deliver(const ThumbnailResult& result) {
        std::lock_guard lock(mutex);
        if (gallery)
            emit gallery->thumbnailFetched(result, QPrivateSignal());
    }
};

namespace {

Bytes fetchThumbnail(const Text& address, ThumbnailFetchLimits limits) {
    if (address.empty())
        return {};
    return httpGet(address, limits.connect, limits.total);
}

template <typename W> W* entry(const std::vector<ControlRef>& list, std::int64_t n) {
    if (n < 1 || n > static_cast<std::int64_t>(list.size()))
        return nullptr;
    return qobject_cast<W*>(list[static_cast<std::size_t>(n - 1)].data());
}

// The 1-based cell whose entry in `list` is `control`; 0 when none is.
int cellOf(const std::vector<ControlRef>& list, const QObject* control) {
    if (!control)
        return 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].data() == control)
            return static_cast<int>(i + 1);
    return 0;
}

std::size_t recordCount() {
    const ApplicationState& s = appState();
    return std::min(s.pictureUrls.size(), s.thumbnailUrls.size());
}

constexpr int retiredTop = -(1 << 24);

// "(" + the cell's number + ")" + the picture's name. A "&" in a name (an entity such as
// &amp; stays as the page wrote it) is doubled: a button would take it for a shortcut mark,
// hide it and register a shortcut per cell.
QString caption(std::int64_t cell) {
    const ApplicationState& s = appState();
    Text t(1, '(');
    t += decimal(cell);
    t += ')';
    if (cell <= static_cast<std::int64_t>(s.pictureNames.size()))
        t += s.pictureNames[static_cast<std::size_t>(cell - 1)];
    // Most names are ASCII, which reads the same in GBK: no converter needed for them.
    const bool ascii = std::all_of(t.begin(), t.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    QString q =
        ascii ? QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size())) : toQString(t);
    return q.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

Gallery::Gallery(const GalleryControls& controls, QObject* parent)
    : QObject(parent), controls_(controls), rightReleases_(new RightReleaseWatch(this)),
      cellEvents_(new CellEvents(this)), inbox_(std::make_shared<Inbox>()) {
    inbox_->gallery = this;
    connect(this, &Gallery::thumbnailFetched, this, &Gallery::receiveThumbnail,
            Qt::QueuedConnection);
    connect(rightReleases_, &RightReleaseWatch::released, this, &Gallery::rightReleased);

    // Every cell reports here through the pointer its template hands on to it.
    controls_.canvasTemplate->setEvents(cellEvents_);
    controls_.checkBoxTemplate->setEvents(cellEvents_);
    connect(cellEvents_, &CellEvents::canvasPressed, this,
            [this](Canvas* c) { markCell(c, false, {}); });
    connect(cellEvents_, &CellEvents::rightReleased, this, &Gallery::rightReleased);
    connect(cellEvents_, &CellEvents::checkBoxClicked, this, [this] { focusScrollBar(); });
    connectPageFrame(controls_.firstPage);
    PictureButton* highlight = controls_.highlight;
    connect(highlight, &QAbstractButton::clicked, this, [this] { focusScrollBar(); });
    rightReleases_->watch(highlight);
    GalleryScrollBar* bar = controls_.scrollBar;
    connect(bar, &QAbstractSlider::valueChanged, this, [this] {
        if (!settingUpScrollBar_)
            placePageFrames();
    });
    connect(bar, &GalleryScrollBar::wheelTurned, this, [this](int notches) { wheelStep(notches); });
    controls_.viewport->installEventFilter(this);
    connect(controls_.reloadAction, &QAction::triggered, this, [this] { reload(); });
    connect(controls_.selectAllAction, &QAction::triggered, this,
            [this] { selectCells(Selection::All); });
    connect(controls_.selectNoneAction, &QAction::triggered, this,
            [this] { selectCells(Selection::None); });
    connect(controls_.invertAction, &QAction::triggered, this,
            [this] { selectCells(Selection::Invert); });
}

Gallery::~Gallery() {
    std::lock_guard lock(inbox_->mutex);
    inbox_->gallery = nullptr;
}

// 外形框3 for page 0, else page frame copy p; nullptr when it is not there.
QWidget* Gallery::pageFrame(int p) const {
    if (p == 0)
        return controls_.firstPage;
    return entry<QWidget>(appState().galleryPages, p);
}

void Gallery::focusScrollBar() {
    controls_.scrollBar->setFocus(Qt::OtherFocusReason);
}

// The pop-up menu 选择, with 重新载入 and its separator only when opened from a canvas.
// popup() returns at once, so the item chosen runs from the menu's own event after it has
// closed, never inside the handler that opened it (which may belong to a cell that the
// item destroys).
void Gallery::openMenu(const QPoint& globalPos, bool withReload) {
    controls_.reloadAction->setVisible(withReload);
    controls_.reloadSeparator->setVisible(withReload);
    const ApplicationState& s = appState();
    if (!s.busy && !s.galleryReplacing)
        controls_.menu->popup(globalPos + QPoint(3, 3));
    focusScrollBar();
}

void Gallery::markCell(Canvas* canvas, bool rightButton, const QPoint& globalPos) {
    ApplicationState& s = appState();
    const int cell = cellOf(s.cellCanvases, canvas);
    if (cell == 0)
        return;
    s.currentCell = cell;
    PictureButton* highlight = controls_.highlight;
    if (QWidget* frame = pageFrame((cell - 1) / layout::cellsPerPage)) {
        if (highlight->parentWidget() != frame)
            highlight->setParent(frame);
        highlight->move(canvas->x() - layout::highlightMargin,
                        canvas->y() - layout::highlightMargin);
        highlight->show();
        highlight->raise();
    }
    if (rightButton)
        openMenu(globalPos, true);
    else
        focusScrollBar();
}

// A canvas marks its cell and offers 重新载入; the check boxes, page frames and the
// highlight offer the menu without it.
void Gallery::rightReleased(QWidget* control, const QPoint& globalPos) {
    if (auto* canvas = qobject_cast<Canvas*>(control))
        markCell(canvas, true, globalPos);
    else
        openMenu(globalPos, false);
}

void Gallery::connectPageFrame(PageFrame* f) {
    connect(f, &PageFrame::leftPressed, this, [this] {
        controls_.highlight->hide();
        focusScrollBar();
    });
    rightReleases_->watch(f);
}

void Gallery::selectCells(Selection how) {
    const ApplicationState& s = appState();
    const std::size_t records = recordCount();
    const std::int64_t n = std::min<std::int64_t>(s.photoCount, s.cellCheckBoxes.size());
    for (std::int64_t i = 1; i <= n; ++i) {
        auto* box = entry<CellCheckBox>(s.cellCheckBoxes, i);
        if (!box)
            continue;
        if (static_cast<std::size_t>(i) > records) {
            box->setChecked(false); // a cell without a picture has nothing to select
            continue;
        }
        switch (how) {
        case Selection::All:
            box->setChecked(true);
            break;
        case Selection::None:
            box->setChecked(false);
            break;
        case Selection::Invert:
            box->setChecked(!box->isChecked());
            break;
        }
    }
}

// The wheel turned over the gallery goes to the scroll bar, as it does where the wheel
// follows the keyboard focus (which the gallery keeps on the scroll bar).
bool Gallery::eventFilter(QObject* watched, QEvent* event) {
    if (watched != controls_.viewport || event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    GalleryScrollBar* bar = controls_.scrollBar;
    if (bar->isEnabled())
        if (const int notches = bar->notchesOf(static_cast<QWheelEvent*>(event)->angleDelta().y()))
            wheelStep(notches);
    event->accept();
    return true;
}

void Gallery::scheduleRetirement() {
    if (retiredPages_.empty())
        return;
    QTimer::singleShot(0, this, [this] {
        while (!retiredPages_.empty()) {
            QPointer<QWidget> page = retiredPages_.front();
            retiredPages_.pop_front();
            if (page) {
                delete page.data();
                break;
            }
        }
        scheduleRetirement();
    });
}

void Gallery::receiveThumbnail(const ThumbnailResult& result) {
    if (!applicationStateExists() || result.generation != generation_)
        return;
    if (result.ticket != 0) {
        auto it = reloadTickets_.find(result.cell);
        if (it == reloadTickets_.end() || it->second != result.ticket)
            return;
        reloadTickets_.erase(it);
    } else {
        emit thumbnailArrived(++thumbnailsArrived_);
    }
    if (auto* canvas = entry<Canvas>(appState().cellCanvases, result.cell)) {
        canvas->setDisplayMode(Canvas::Fitted);
        canvas->setPicture(result.bytes);
    }
}

void Gallery::reset() {
    controls_.highlight->hide();
    PageFrame* first = controls_.firstPage;
    first->setGeometry(first->x(), 0, first->width(), layout::viewportHeight);
}

void Gallery::destroyCells() {
    ApplicationState& s = appState();
    ++generation_;
    reloadTickets_.clear();
    // The highlight outlives the page frame copy it may sit in; the next click on a
    // canvas moves it to where it belongs.
    if (controls_.highlight->parentWidget() != controls_.firstPage)
        controls_.highlight->setParent(controls_.firstPage);
    // The copies go out of sight and reach at once, and are deleted one per turn of the
    // event loop: a copy takes 1,200 controls with it, and a large album has dozens. Moved
    // away rather than hidden, which would tell each of its cells.
    for (auto& page : s.galleryPages) {
        if (QWidget* p = qobject_cast<QWidget*>(page.data())) {
            p->move(p->x(), retiredTop);
            retiredPages_.push_back(p);
        }
    }
    s.galleryPages.clear(); // nothing may place them again
    scheduleRetirement();
    // The first page's cells live in 外形框3, which stays.
    for (auto* list : {&s.cellCanvases, &s.cellCheckBoxes}) {
        const std::size_t first = std::min<std::size_t>(list->size(), layout::cellsPerPage);
        for (std::size_t i = 0; i < first; ++i)
            delete (*list)[i].data();
    }
}

void Gallery::build() {
    ApplicationState& s = appState();
    WindowPort& port = windowPort();
    PageFrame* first = controls_.firstPage;
    ++generation_;
    const std::int64_t n = std::max<std::int32_t>(s.photoCount, 0);
    const std::size_t records = recordCount();

    s.cellCanvases.assign(static_cast<std::size_t>(n), ControlRef());
    s.cellCheckBoxes.assign(static_cast<std::size_t>(n), ControlRef());
    const std::int64_t pages = layout::pageCount(n);
    s.galleryPages.assign(static_cast<std::size_t>(std::max<std::int64_t>(pages - 1, 0)),
                          ControlRef());
    // A copy is shown once its cells are made, which it is out of sight for: it lies just
    // below the viewport until the first placement. A control shown in a visible frame while
    // the pointer is over the window makes Qt ask the window system where the pointer is,
    // a round trip to the X server, two for each cell; a copy shown whole asks once.
    for (std::int64_t j = 1; j < pages; ++j) {
        PageFrame* page = first->makeCopy(controls_.viewport);
        page->move(first->x(), first->y() + layout::viewportHeight);
        connectPageFrame(page);
        s.galleryPages[static_cast<std::size_t>(j - 1)] = page;
    }

    QProgressBar* progress = controls_.progressBar;
    DispatchPacer pacer(port);
    for (std::int64_t i = 1; i <= n; ++i) {
        const layout::Place place = layout::canvasPlace(i);
        QWidget* frame = pageFrame(place.page);
        if (!frame)
            break; // a page frame copy that went away: nothing more can be placed
        // Made straight in their page frame: the same as a copy in 外形框3 moved there.
        Canvas* canvas = controls_.canvasTemplate->makeCopy(frame);
        CellCheckBox* box = controls_.checkBoxTemplate->makeCopy(frame);
        const auto index = static_cast<std::size_t>(i - 1);
        s.cellCanvases[index] = canvas;
        s.cellCheckBoxes[index] = box;
        canvas->move(place.left, place.top);
        box->move(place.left, place.top + layout::checkBoxOffset);
        box->setText(caption(i));
        if (static_cast<std::size_t>(i) > records)
            box->setInert(true); // no picture behind the cell: nothing to check
        canvas->show();
        box->show();
        if (place.page > 0 && (i % layout::cellsPerPage == 0 || i == n)) {
            pacer.dispatchNow(); // showing 1,200 controls at once is the build's longest step
            frame->show();       // the copy's cells are made
        }
        progress->setValue(progress->value() + 1);
        pacer.step(); // the window answers within a few ms while the cells appear
    }
    for (const ControlRef& ref : s.galleryPages) // those whose cells could not all be made
        if (auto* page = qobject_cast<QWidget*>(ref.data()))
            page->show();
    port.dispatchPending(); // the last cells shown before the bar goes back
    progress->setValue(0);

    s.galleryScrollSpan = layout::scrollSpan(n);
    if (!s.galleryPages.empty()) {
        first->resize(first->width(), layout::fullPageHeight);
        for (std::size_t j = 1; j <= s.galleryPages.size(); ++j)
            if (QWidget* page = entry<QWidget>(s.galleryPages, static_cast<std::int64_t>(j)))
                page->resize(page->width(), j < s.galleryPages.size()
                                                ? first->height()
                                                : layout::copyPageHeight(n, j));
    } else {
        first->resize(first->width(), layout::firstPageHeight(n));
    }

    // The copies stay where they were put until the first placement: a position that the
    // previous gallery left and that changes here places nothing.
    GalleryScrollBar* bar = controls_.scrollBar;
    settingUpScrollBar_ = true;
    bar->setMaximum(static_cast<int>(n));
    bar->setMinimum(0);
    bar->setValue(0);
    bar->setPageStep(1);
    bar->setSingleStep(1);
    settingUpScrollBar_ = false;
    bar->setEnabled(n > 15); // up to 15 cells fit in the three rows in view
    focusScrollBar();
    emit built();
}

std::pair<std::int32_t, std::int32_t> Gallery::cellsInView() const {
    const ApplicationState& s = appState();
    const auto cells = static_cast<std::int64_t>(s.cellCanvases.size());
    const int viewHeight = controls_.viewport->height();
    std::int64_t first = 0, last = 0;
    const auto pages = static_cast<std::int64_t>(s.galleryPages.size());
    for (std::int64_t p = 0; p <= pages; ++p) {
        const QWidget* frame = pageFrame(static_cast<int>(p));
        if (!frame)
            continue;
        const int top = frame->y();
        // Rows r whose canvas and check box reach into the view: their top
        // (top + 12 + 179 r) above the view's bottom, their bottom (163 further) below 0.
        const int cellHeight = layout::canvasHeight + layout::checkBoxHeight;
        const std::int64_t low =
            top + layout::firstTop + cellHeight > 0
                ? 0
                : (-(top + layout::firstTop + cellHeight)) / layout::rowStep + 1;
        const std::int64_t reach = viewHeight - 1 - top - layout::firstTop;
        if (reach < 0)
            continue;
        const std::int64_t high = std::min<std::int64_t>(
            reach / layout::rowStep, layout::cellsPerPage / layout::columns - 1);
        if (low > high)
            continue;
        const std::int64_t from = p * layout::cellsPerPage + low * layout::columns + 1;
        const std::int64_t to =
            std::min(p * layout::cellsPerPage + (high + 1) * layout::columns, cells);
        if (from > to)
            continue;
        first = first == 0 ? from : std::min(first, from);
        last = std::max(last, to);
    }
    return {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
}

void Gallery::showViewToCrew() {
    if (!order_)
        return;
    const auto [first, last] = cellsInView();
    if (first > 0)
        order_->setView(first, last);
}

void Gallery::loadThumbnails() {
    thumbnailsArrived_ = 0;
    // Each of the crew takes item numbers as every crew does, and for each the cell that
    // the order gives: the one nearest the view. It hands the thumbnails to the window
    // thread, which sets each into its cell's canvas. It reads only thumbnailUrls and
    // pictureUrls, which nothing changes while the crew runs.
    const ApplicationState& state = appState();
    auto order = std::make_shared<ThumbnailOrder>(
        static_cast<std::int32_t>(state.pictureUrls.size()), layout::columns);
    order_ = order;
    showViewToCrew();
    runCrew([inbox = inbox_, generation = generation_, limits = limits_, order] {
        const ApplicationState& s = appState();
        const auto count = static_cast<std::int32_t>(s.pictureUrls.size());
        CrewShift shift;
        while (shift.take(count)) {
            const int n = order->next();
            if (n == 0)
                continue; // not reached: one cell for each item number
            const auto index = static_cast<std::size_t>(n - 1);
            ThumbnailResult result{generation, n, Bytes(), 0};
            if (index < s.thumbnailUrls.size())
                result.bytes = fetchThumbnail(s.thumbnailUrls[index], limits);
            inbox->deliver(result); // empty too: the cell still takes display mode 2
        }
    });
    order_.reset();
#ifdef __GLIBC__
    // The thumbnails passed through the workers' allocator arenas on their way to the
    // store's file; what those arenas still hold is handed back rather than kept for good.
    malloc_trim(0);
#endif
    emit thumbnailsLoaded();
}

void Gallery::reload() {
    ApplicationState& s = appState();
    const int cell = s.currentCell;
    auto* canvas = entry<Canvas>(s.cellCanvases, cell);
    if (!canvas)
        return;
    canvas->setPicture({});
    if (static_cast<std::size_t>(cell) > recordCount())
        return; // a cell without a picture record has nothing to fetch
    const std::uint64_t ticket = ++lastReloadTicket_;
    reloadTickets_[cell] = ticket;
    try {
        std::thread([inbox = inbox_, address = s.thumbnailUrls[static_cast<std::size_t>(cell - 1)],
                     result = ThumbnailResult{generation_, cell, Bytes(), ticket},
                     limits = limits_]() mutable {
            try {
                result.bytes = fetchThumbnail(address, limits);
                inbox->deliver(result);
            } catch (...) {
                // Nothing crosses the thread; the cell stays blank.
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to fetch with: the cell stays blank, as after a failed fetch.
    }
}

void Gallery::placePageFrames() {
    ApplicationState& s = appState();
    const GalleryScrollBar* bar = controls_.scrollBar;
    const double offset = layout::scrollOffset(s.galleryScrollSpan, bar->value(), bar->maximum());
    PageFrame* first = controls_.firstPage;
    first->move(first->x(), layout::pageTop(offset, 0, 0));
    const int height = first->height();
    for (std::size_t k = 1; k <= s.galleryPages.size(); ++k)
        if (QWidget* page = entry<QWidget>(s.galleryPages, static_cast<std::int64_t>(k)))
            page->move(page->x(), layout::pageTop(offset, height, static_cast<int>(k)));
    showViewToCrew();
}

void Gallery::wheelStep(int notches) {
    GalleryScrollBar* bar = controls_.scrollBar;
    bar->setValue(layout::wheelPosition(bar->value(), notches, bar->minimum(), bar->maximum()));
    placePageFrames();
}

} // namespace pv
