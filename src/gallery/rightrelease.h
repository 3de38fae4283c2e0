// Right-button releases on the gallery's controls (canvases, check boxes, page frames, the
// highlight), reported in one place for the pop-up menu.
#pragma once

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPoint>
#include <QWidget>

namespace pv {

class RightReleaseWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void watch(QWidget* widget) { widget->installEventFilter(this); }

signals:
    void released(QWidget* widget, const QPoint& globalPos);

protected:
    // The release ends at the control it happened on: passed on, it would reach the page
    // frame below, which would open the menu a second time.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease || !watched->isWidgetType())
            return QObject::eventFilter(watched, event);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton)
            return QObject::eventFilter(watched, event);
        mouse->accept();
        emit released(static_cast<QWidget*>(watched), mouse->globalPosition().toPoint());
        return true;
    }
};

} // namespace pv
