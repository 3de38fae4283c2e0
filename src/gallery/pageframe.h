// A page frame of the gallery (外形框3 and its copies): holds up to 600 cells.
#pragma once

#include <QFrame>
#include <QMouseEvent>

namespace pv {

class PageFrame : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;

    // An empty page frame in `parent` with this one's size, shape and colours; hidden.
    PageFrame* makeCopy(QWidget* parent) const {
        auto* f = new PageFrame(parent);
        f->resize(size());
        f->setFrameStyle(frameStyle());
        // Set only when it differs from what the copy has by nature: a palette of its own
        // would override, in each of its 1,200 cells, the palette of their class.
        if (f->palette() != palette())
            f->setPalette(palette());
        f->setAutoFillBackground(autoFillBackground());
        return f;
    }

signals:
    void leftPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            event->accept();
            emit leftPressed();
            return;
        }
        QFrame::mousePressEvent(event);
    }
};

} // namespace pv
