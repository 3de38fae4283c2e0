// A cell's check box, with its numbered caption.
#pragma once

#include <QCheckBox>

namespace pv {

class CellEvents;

class CellCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

    // A new check box in `parent` with this one's size, caption, font, colours and the place
    // its events are reported to; hidden.
    CellCheckBox* makeCopy(QWidget* parent) const;

    // Where clicks and right-button releases are reported.
    void setEvents(CellEvents* events) { events_ = events; }

    // A cell without a picture behind it: drawn as disabled, and a click does not check it,
    // while its clicks and the wheel still work as on any other cell (a disabled widget
    // would swallow them). The program may still set it, as it could a disabled box.
    void setInert(bool inert);
    bool isInert() const { return inert_; }

protected:
    bool event(QEvent* event) override;
    void nextCheckState() override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CellEvents* events_ = nullptr;
    bool inert_ = false;
};

} // namespace pv
