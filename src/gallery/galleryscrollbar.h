// The gallery's vertical scroll bar: the wheel is reported in notches for the program's
// own wheel step instead of the bar's built-in scrolling.
#pragma once

#include <QScrollBar>
#include <QWheelEvent>
#include <cstdint>

namespace pv {

class GalleryScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit GalleryScrollBar(QWidget* parent = nullptr) : QScrollBar(Qt::Vertical, parent) {}

    // Whole notches in a wheel turn of `angleDelta` eighths of a degree (120 a notch),
    // positive away from the user. Touchpads and high-resolution wheels send fractions of
    // a notch: the rest is carried to the next turn in the same direction and dropped when
    // the direction turns.
    int notchesOf(int angleDelta) {
        if (angleDelta == 0)
            return 0;
        if ((angleDelta > 0) != (wheelRest_ > 0))
            wheelRest_ = 0;
        wheelRest_ += angleDelta;
        const auto notches = static_cast<int>(wheelRest_ / 120);
        wheelRest_ %= 120;
        return notches;
    }

signals:
    // Notches turned, positive away from the user.
    void wheelTurned(int notches);

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (const int notches = notchesOf(event->angleDelta().y()))
            emit wheelTurned(notches);
        event->accept();
    }

private:
    std::int64_t wheelRest_ = 0;
};

} // namespace pv
