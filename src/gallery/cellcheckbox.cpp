#include "gallery/cellcheckbox.h"

#include "gallery/cellevents.h"
#include "gallery/outofsight.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace pv {

CellCheckBox* CellCheckBox::makeCopy(QWidget* parent) const {
    // The template's colours reach the copies as the palette of their class, which a widget
    // takes when it is polished: a palette set on each copy would cost each of them a
    // private copy of it (some 700 bytes). Compared in full only when the template's changes.
    const QPalette& colours = palette();
    static qint64 classPaletteKey = 0;
    if (colours.cacheKey() != classPaletteKey) {
        const char* className = metaObject()->className();
        if (QApplication::palette(className) != colours)
            QApplication::setPalette(colours, className);
        classPaletteKey = colours.cacheKey();
    }
    auto* c = new CellCheckBox(text(), parent);
    c->resize(size());
    c->ensurePolished();
    if (c->font() != font())
        c->setFont(font());
    // Only the colours set on the template need checking; a parent that sets its own
    // palette may have overridden them.
    bool same = true;
    for (int g = 0; g < QPalette::NColorGroups && same; ++g)
        for (int r = 0; r < QPalette::NColorRoles && same; ++r) {
            const auto group = static_cast<QPalette::ColorGroup>(g);
            const auto role = static_cast<QPalette::ColorRole>(r);
            same = !colours.isBrushSet(group, role) ||
                   c->palette().brush(group, role) == colours.brush(group, role);
        }
    if (!same)
        c->setPalette(colours);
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

bool CellCheckBox::event(QEvent* event) {
    if (dropsRepaintOutOfSight(this, event))
        return true;
    return QCheckBox::event(event);
}

} // namespace pv
