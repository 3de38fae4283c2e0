#include "gallery/cellcheckbox.h"

#include "gallery/cellevents.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace pv {

CellCheckBox* CellCheckBox::makeCopy(QWidget* parent) const {
    // The template's colours reach the copies as the palette of their class: a palette set
    // on each copy would cost each of them a private copy of it (some 700 bytes).
    const char* className = metaObject()->className();
    if (QApplication::palette(className) != palette())
        QApplication::setPalette(palette(), className);
    auto* c = new CellCheckBox(text(), parent);
    c->resize(size());
    // The class's palette reaches a widget when it is polished (during its construction
    // it is not yet of its class).
    c->ensurePolished();
    if (c->font() != font())
        c->setFont(font());
    if (c->palette() != palette())
        c->setPalette(palette()); // a palette the class's cannot give
    c->setAutoFillBackground(autoFillBackground());
    c->events_ = events_;
    return c;
}

void CellCheckBox::setInert(bool inert) {
    if (inert == inert_)
        return;
    inert_ = inert;
    if (inert_)
        setChecked(false);
    update();
}

void CellCheckBox::nextCheckState() {
    if (!inert_)
        QCheckBox::nextCheckState();
    if (events_)
        emit events_->checkBoxClicked();
}

void CellCheckBox::checkStateSet() {
    QCheckBox::checkStateSet();
    if (inert_ && isChecked())
        setChecked(false); // nothing behind the cell to select
}

void CellCheckBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && events_) {
        // Ends here: passed on, it would reach the page frame, which opens the menu too.
        event->accept();
        emit events_->rightReleased(this, event->globalPosition().toPoint());
        return;
    }
    QCheckBox::mouseReleaseEvent(event);
}

void CellCheckBox::paintEvent(QPaintEvent* event) {
    if (!inert_) {
        QCheckBox::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.state &= ~QStyle::State_Enabled;
    option.palette.setCurrentColorGroup(QPalette::Disabled);
    p.drawControl(QStyle::CE_CheckBox, option);
}

} // namespace pv
