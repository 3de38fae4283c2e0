// Whether a control lies wholly outside the rectangle of one of its ancestors, and so
// nowhere on the window: most of a large gallery's cells, at any time.
//
// Qt posts every control it shows an event asking it to repaint itself, and a control
// that takes it joins the list of controls to repaint, where each one costs a pass over
// its siblings, out of sight or not: 1,200 cells of a page frame shown at once cost some
// 20 ms. A cell out of sight drops that event: nothing of it is on the screen, and once
// its page frame moves into view Qt repaints what comes into view.
#pragma once

#include <QEvent>
#include <QWidget>

namespace pv {

inline bool outOfSight(const QWidget* widget) {
    QRect r = widget->rect();
    for (const QWidget* w = widget; !w->isWindow(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent)
            return false;
        r.translate(w->pos());
        r &= parent->rect();
        if (r.isEmpty())
            return true;
    }
    return false;
}

// For a cell's event(): true when `event` is the repaint request of a cell out of sight,
// which is then dropped.
inline bool dropsRepaintOutOfSight(const QWidget* cell, const QEvent* event) {
    return event->type() == QEvent::UpdateLater && outOfSight(cell);
}

} // namespace pv
