// The user-name box 编辑框1, which reports every released key.
#pragma once

#include <QKeyEvent>
#include <QLineEdit>

namespace pv {

class UserNameEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    // Key code 13 for Enter (either Return or the keypad's Enter), else Qt's key code.
    // Only keys pressed in the box count: the release of an Enter whose press closed a
    // message box would otherwise list again and bring the same message back.
    void keyReleased(int keyCode);

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (isEnter(event->key()))
            enterPressed_ = true;
        QLineEdit::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        QLineEdit::keyReleaseEvent(event);
        const int key = event->key();
        if (event->isAutoRepeat())
            return;
        if (!isEnter(key)) {
            emit keyReleased(key);
            return;
        }
        const bool pressedHere = enterPressed_;
        enterPressed_ = false;
        if (pressedHere)
            emit keyReleased(13);
    }
    void focusOutEvent(QFocusEvent* event) override {
        enterPressed_ = false; // a release after the focus came back belongs to another press
        QLineEdit::focusOutEvent(event);
    }

private:
    static bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

    bool enterPressed_ = false;
};

} // namespace pv
