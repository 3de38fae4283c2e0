/*
 * Shows a cell's picture, decoded only when painted and sized to the canvas in its display mode.
 * setPicture hands the bytes to the shared ThumbnailStore and keeps them in the widget only when
 * put fails. shownPicture reads them back, decodes them through decodeForCanvas and keeps the
 * result in PictureCache under this canvas's pointer. A change of bytes, mode or size erases that
 * image and clears undecodable_, so the next paint decodes again. A failed decode is remembered so
 * that repaints do not retry it.
 */
#include "gallery/canvas.h"

#include "gallery/cellevents.h"
#include "gallery/outofsight.h"
#include "gallery/picturecache.h"

#include <QBuffer>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace pv {

// Example: a 400x300 picture in a 200x200 box gives 200*300=60000 against 200*400=80000, so width
// decides and the result is 200x150; the products are taken in qint64 so they cannot overflow int.
QSize fittedSize(QSize picture, QSize box) {
    const qint64 w = picture.width(), h = picture.height();
    // A sizeless picture, or one already inside the box, comes back unchanged: never enlarged.
    if (w <= 0 || h <= 0 || (w <= box.width() && h <= box.height()))
        return picture;
    // The smaller ratio decides: box.w / w against box.h / h, compared without division.
    if (box.width() * h <= box.height() * w)
        return QSize(box.width(), static_cast<int>(std::max<qint64>(1, h * box.width() / w)));
    // The max with 1 keeps a very thin picture at least one pixel across.
    return QSize(static_cast<int>(std::max<qint64>(1, w * box.height() / h)), box.height());
}

QImage decodeForCanvas(const Bytes& bytes, int mode, QSize box) {
    if (bytes.empty() || box.isEmpty())
        return QImage();
    // No copy is made: `bytes` outlives the buffer and the reader, which end with this call.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize full = reader.size(); // from the header; invalid when the format hides it
    QImage image;
    // When the header gives the size, the reader scales or clips as it decodes, so a large picture
    // is never held at full size.
    if (full.isValid()) {
        if (mode == Canvas::Fitted) {
            const QSize target = fittedSize(full, box);
            if (target != full)
                reader.setScaledSize(target); // JPEG scales while decoding
        } else {
            // Modes 0 and 1 draw only from the top-left corner up to the box, so anything beyond
            // it is not decoded.
            const QRect part = QRect(QPoint(0, 0), full).intersected(QRect(QPoint(0, 0), box));
            if (part.size() != full)
                reader.setClipRect(part);
        }
    }
    if (!reader.read(&image) || image.isNull())
        return QImage();
    // The header may have lied, or been silent: bring the result to the size wanted.
    if (mode == Canvas::Fitted) {
        const QSize target = fittedSize(image.size(), box);
        if (target != image.size())
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (image.width() > box.width() || image.height() > box.height()) {
        image = image.copy(0, 0, std::min(image.width(), box.width()),
                           std::min(image.height(), box.height()));
    }
    // Brought to a 32-bit format that QPainter draws without converting at each paint.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

Canvas::Canvas(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The cache entry is keyed by this pointer, so it is erased before the pointer dangles.
Canvas::~Canvas() {
    forgetDecoded();
    dropPicture();
}

// The picture and its decoded image are not copied.
Canvas* Canvas::makeCopy(QWidget* parent) const {
    auto* c = new Canvas(parent);
    c->resize(size());
    c->background_ = background_;
    c->pen_ = pen_;
    c->mode_ = mode_;
    c->events_ = events_;
    return c;
}

void Canvas::dropPicture() {
    if (place_.size > 0)
        ThumbnailStore::canvases().release(place_);
    place_ = {};
    // Swapping with an empty vector frees the capacity, which clear would keep.
    Bytes().swap(bytes_);
}

void Canvas::setPicture(Bytes bytes) {
    dropPicture();
    if (!ThumbnailStore::canvases().put(bytes, place_)) {
        bytes_ = std::move(bytes);
        bytes_.shrink_to_fit(); // a fetch grows its buffer in steps
    }
    undecodable_ = false;
    forgetDecoded();
    if (!outOfSight(this)) // thumbnails arrive for the whole gallery: see outofsight.h
        update();
}

Bytes Canvas::picture() const {
    if (place_.size > 0)
        return ThumbnailStore::canvases().get(place_);
    return bytes_;
}

bool Canvas::hasImage() {
    return !shownPicture().isNull();
}

void Canvas::setDisplayMode(int mode) {
    if (mode == mode_)
        return;
    mode_ = mode;
    undecodable_ = false;
    forgetDecoded();
    if (!outOfSight(this))
        update();
}

void Canvas::setBackgroundColour(const QColor& c) {
    background_ = c;
    update();
}

void Canvas::forgetDecoded() {
    PictureCache::canvases().erase(this);
}

QImage Canvas::shownPicture() {
    if (!hasPicture() || undecodable_)
        return QImage();
    PictureCache& cache = PictureCache::canvases();
    QImage image = cache.find(this);
    if (!image.isNull())
        return image;
    // bytes_ is passed directly rather than through picture(), which would copy it.
    image = decodeForCanvas(place_.size > 0 ? picture() : bytes_, mode_, size());
    if (image.isNull()) {
        undecodable_ = true; // not tried again until the bytes or the mode change
        return image;
    }
    cache.insert(this, image);
    return image;
}

void Canvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
    const QImage image = shownPicture();
    if (image.isNull())
        return;
    switch (mode_) {
    case TopLeft:
        p.drawImage(0, 0, image);
        break;
    case Tiled:
        // The image is at most the canvas size, so each tile repeats the picture's top-left part.
        p.drawTiledPixmap(rect(), QPixmap::fromImage(image));
        break;
    default:
        // Example: a 200x150 image in a 200x200 canvas is drawn at (0, 25).
        p.drawImage((width() - image.width()) / 2, (height() - image.height()) / 2, image);
        break;
    }
}

// The decoded image depends on the canvas size, so it is dropped and decoded again at the new
// size.
void Canvas::resizeEvent(QResizeEvent* event) {
    undecodable_ = false;
    forgetDecoded();
    QWidget::resizeEvent(event);
}

// Presses and releases end here: passed on, they would reach the page frame below, whose
// own handlers hide the highlight or open the menu a second time.
void Canvas::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    emit leftPressed();
    if (events_)
        emit events_->canvasPressed(this);
}

void Canvas::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::RightButton && events_)
        emit events_->rightReleased(this, event->globalPosition().toPoint());
}

bool Canvas::event(QEvent* event) {
    if (dropsRepaintOutOfSight(this, event))
        return true;
    return QWidget::event(event);
}

} // namespace pv
