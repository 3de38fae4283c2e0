// A cell's check box, with its numbered caption.
#pragma once

#include <QCheckBox>

namespace pv {

class CellCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

    // A new check box in `parent` with this one's size, caption, font and colours; hidden.
    CellCheckBox* makeCopy(QWidget* parent) const {
        auto* c = new CellCheckBox(text(), parent);
        c->resize(size());
        c->setFont(font());
        c->setPalette(palette());
        c->setAutoFillBackground(autoFillBackground());
        return c;
    }
};

} // namespace pv
