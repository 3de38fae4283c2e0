/*
 * Draws a picture with the pixels of its transparent colour masked out, both where it paints and
 * where it takes clicks. Each setter rebuilds the pixmap and mask at once, so paintEvent only
 * draws what is ready.
 */
#include "gallery/picturebutton.h"

#include <QBitmap>
#include <QPainter>

namespace pv {

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

QImage PictureButton::highlightPicture(int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(QColor(242, 193, 209));
    QPainter p(&img);
    // With the default 162 x 175, the inside is 150 x 163 at (6, 6). White is also the default
    // transparent colour, so only the pink border shows.
    p.fillRect(6, 6, width - 12, height - 12, Qt::white);
    return img;
}

void PictureButton::setPicture(const QImage& picture) {
    source_ = picture;
    rebuild();
}

void PictureButton::setTransparentColour(const QColor& c) {
    transparent_ = c;
    rebuild();
}

void PictureButton::rebuild() {
    if (source_.isNull()) {
        shown_ = QPixmap();
        clearMask();
        update();
        return;
    }
    shown_ = QPixmap::fromImage(source_);
    // Set bits are what shows: everything but the transparent colour.
    const QBitmap mask = shown_.createMaskFromColor(transparent_, Qt::MaskInColor);
    shown_.setMask(mask);
    // Clicks inside the transparent part reach the cell below.
    setMask(mask);
    update();
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!shown_.isNull())
        p.drawPixmap(0, 0, shown_);
}

} // namespace pv
