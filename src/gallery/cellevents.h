// What the gallery's cells report, gathered in one object for all of them. A cell's canvas
// and check box hold a pointer to it, copied from their template, instead of a connection
// and an event filter each: at 100,000 cells those would cost some 50 MB.
#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

namespace pv {

class Canvas;

class CellEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void canvasPressed(pv::Canvas* canvas);                        // left button
    void rightReleased(QWidget* control, const QPoint& globalPos); // canvas or check box
    void checkBoxClicked();
};

} // namespace pv
