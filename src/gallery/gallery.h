// The thumbnail gallery: cells on page frames of 600, thumbnail loading, the highlight,
// the pop-up menu's selection commands and scrolling. The window owns it and hands it the
// controls it works with; everything but the fetches runs on the window thread. The cell
// lists themselves live in the application state.
#pragma once

#include "core/text.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>

class QAction;
class QEvent;
class QMenu;
class QPoint;
class QProgressBar;
class QWidget;

namespace pv {

class Canvas;
class CellCheckBox;
class CellEvents;
class GalleryScrollBar;
class PageFrame;
class PictureButton;
class RightReleaseWatch;
class ThumbnailOrder;

// How long one thumbnail fetch may take to connect, and in all. A host that never answers
// costs its cell, not the listing.
struct ThumbnailFetchLimits {
    std::chrono::seconds connect{10};
    std::chrono::seconds total{30};
};

// A thumbnail fetched off the window thread, on its way to its cell. Empty bytes (a failed
// fetch) still reach the cell: it takes display mode 2 for a later reload.
struct ThumbnailResult {
    std::uint64_t generation = 0; // the gallery it was fetched for
    int cell = 0;                 // 1-based
    Bytes bytes;
    std::uint64_t ticket = 0; // a reload's ticket; 0 for the listing's thumbnails
};

// The window's controls that the gallery works with.
struct GalleryControls {
    QWidget* viewport = nullptr;              // 外形框2
    PageFrame* firstPage = nullptr;           // 外形框3, page frame 0
    Canvas* canvasTemplate = nullptr;         // 画板1
    CellCheckBox* checkBoxTemplate = nullptr; // 选择框1
    PictureButton* highlight = nullptr;       // 图形按钮1
    GalleryScrollBar* scrollBar = nullptr;    // 纵向滚动条1
    QProgressBar* progressBar = nullptr;      // 进度条1
    QMenu* menu = nullptr;                    // 选择
    QAction* reloadAction = nullptr;          // 重新载入
    QAction* reloadSeparator = nullptr;
    QAction* selectAllAction = nullptr;  // 全选
    QAction* selectNoneAction = nullptr; // 全不选
    QAction* invertAction = nullptr;     // 反选
};

class Gallery : public QObject {
    Q_OBJECT
public:
    // Connects the controls' events (canvases, check boxes, page frames, the highlight, the
    // scroll bar, the wheel over the viewport, the menu's 重新载入/全选/全不选/反选).
    explicit Gallery(const GalleryControls& controls, QObject* parent = nullptr);
    ~Gallery() override;

    // The first step of a picture listing: the highlight hidden, 外形框3 at top 0, height 541.
    void reset();
    // Destroys the previous gallery's cells and page frame copies; the highlight survives.
    // Thumbnails still on their way for them are dropped.
    void destroyCells();
    // One cell per picture (photoCount cells) on page frames, the scroll bar set up.
    void build();
    // The thumbnail crew, waited for; then thumbnailsLoaded. The cells in view are fetched
    // first, then the others by their distance from the view (ThumbnailOrder).
    void loadThumbnails();
    // 重新载入: the thumbnail of currentCell fetched again, off the window thread; the cell
    // is blank until the bytes arrive.
    void reload();

    // Placing the page frames for the scroll bar's position, and the wheel step of
    // `notches` (positive away from the user); what the scroll bar's events run.
    void placePageFrames();
    void wheelStep(int notches);

    void setFetchLimits(ThumbnailFetchLimits limits) { limits_ = limits; }
    ThumbnailFetchLimits fetchLimits() const { return limits_; }

    // The first and last cell of the rows that lie at least partly in the viewport, from
    // where the page frames are; {0, 0} when there are none.
    std::pair<std::int32_t, std::int32_t> cellsInView() const;

signals:
    // Every cell of the gallery has been made and the scroll bar set up.
    void built();
    // Every thumbnail of the gallery has been fetched (or given up) and handed to its cell.
    void thumbnailsLoaded();
    // A thumbnail of the listing (not a reload) reached its cell: `loaded` of them so far.
    void thumbnailArrived(int loaded);
    // Any thread: a fetched thumbnail, delivered to the window thread by a queued connection.
    void thumbnailFetched(const pv::ThumbnailResult& result, QPrivateSignal);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Inbox;
    enum class Selection { All, None, Invert };

    QWidget* pageFrame(int page) const;
    void focusScrollBar();
    void openMenu(const QPoint& globalPos, bool withReload);
    void markCell(Canvas* canvas, bool rightButton, const QPoint& globalPos);
    void rightReleased(QWidget* control, const QPoint& globalPos);
    void connectPageFrame(PageFrame* frame);
    void showViewToCrew();
    void selectCells(Selection how);
    void scheduleRetirement();
    void receiveThumbnail(const ThumbnailResult& result);

    GalleryControls controls_;
    RightReleaseWatch* rightReleases_;
    CellEvents* cellEvents_;
    // The order of the running thumbnail crew, told where the view is; null between crews.
    std::shared_ptr<ThumbnailOrder> order_;
    // While the build sets up the scroll bar: its changes place nothing.
    bool settingUpScrollBar_ = false;
    // Where fetches hand their results; it outlives the gallery for fetches still running.
    std::shared_ptr<Inbox> inbox_;
    ThumbnailFetchLimits limits_;
    // Counts the galleries built and destroyed. Thumbnails come back with the number they
    // were fetched for; those of a gallery that has gone are dropped.
    std::uint64_t generation_ = 0;
    // The latest reload asked for each cell, so that a slower earlier answer for the same
    // cell does not overwrite a later one.
    std::unordered_map<int, std::uint64_t> reloadTickets_;
    std::uint64_t lastReloadTicket_ = 0;
    int thumbnailsArrived_ = 0; // of the listing's thumbnails of this generation
    // Page frame copies of earlier galleries, waiting out of sight to be deleted.
    std::deque<QPointer<QWidget>> retiredPages_;
};

} // namespace pv

Q_DECLARE_METATYPE(pv::ThumbnailResult)
