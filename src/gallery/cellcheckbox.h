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

    // A cell without a picture behind it: drawn as disabled and never checked, while its
    // clicks and the wheel still work as on any other cell (a disabled widget would swallow
    // them).
    void setInert(bool inert);
    bool isInert() const { return inert_; }

protected:
    void nextCheckState() override;
    void checkStateSet() override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CellEvents* events_ = nullptr;
    bool inert_ = false;
};

} // namespace pv
