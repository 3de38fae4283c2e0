/*
 * Connects the core's WindowPort calls to Qt. The message, question and folder boxes run through
 * replaceable function members that the constructor fills in. Status and progress go to widgets
 * held by QPointer, so a destroyed widget is skipped. Waiting, waking and posting all work on the
 * application's event loop, and advanceProgress posts its increment so that it runs later on the
 * application object's thread.
 */
#include "ui/qtwindowport.h"

#include "core/qtext.h"
#include "ui/messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace pv {

QtWindowPort::QtWindowPort(QWidget* window, QProgressBar* progress, QLabel* status)
    : window_(window), progress_(progress), status_(status) {
    // Each seam captures this, so the port must outlive any copy of these functions. window_ is
    // read when a box is shown and is nullptr, so the box has no parent, once the window is gone.
    messageBox = [this](const QString& text) { showMessageBox(window_, text); };
    questionBox = [this](const QString& text) { return showQuestionBox(window_, text); };
    folderPicker = [this]() {
        QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // Falls back to the home folder when no desktop location is known or it does not exist.
        if (start.isEmpty() || !QDir(start).exists())
            start = QDir::homePath();
        // Returns an empty string when the picker is cancelled; pickFolder then passes this on as
        // empty Text.
        return QFileDialog::getExistingDirectory(window_,
                                                 QString::fromUtf8(messages::pickFolderTitle),
                                                 start, QFileDialog::ShowDirsOnly);
    };
}

std::unique_ptr<QMessageBox> QtWindowPort::makeMessageBox(QWidget* parent, const QString& text) {
    return std::make_unique<QMessageBox>(QMessageBox::Information,
                                         QString::fromUtf8(messages::title), text, QMessageBox::Ok,
                                         parent);
}

void QtWindowPort::showMessageBox(QWidget* parent, const QString& text) {
    makeMessageBox(parent, text)->exec();
}

bool QtWindowPort::showQuestionBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(messages::title), text,
                    QMessageBox::NoButton, parent);
    // The buttons are added by hand so that their captions come from messages; making 是 the
    // default lets Enter answer yes.
    QPushButton* yes = box.addButton(QString::fromUtf8(messages::yes), QMessageBox::YesRole);
    box.addButton(QString::fromUtf8(messages::no), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.exec();
    // Any outcome other than a click on 是 counts as false.
    return box.clickedButton() == yes;
}

bool QtWindowPort::askYesNo(const Text& question) {
    // Without a question box seam, every question is answered yes.
    return questionBox ? questionBox(toQString(question)) : true;
}

void QtWindowPort::setStatus(const Text& text) {
    if (status_)
        status_->setText(toQString(text));
}

void QtWindowPort::dispatchPending() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtWindowPort::waitForEvents(std::chrono::microseconds timeout) {
    if (timeout.count() <= 0) {
        dispatchPending();
        return;
    }
    // A precise single-shot timer bounds the wait; wake() or any event ends it sooner.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Rounds up to whole milliseconds, so 1500 µs becomes 2 ms and a short wait never becomes a 0
    // ms timer; the cap of one day keeps the value within int.
    const auto ms = (timeout.count() + 999) / 1000;
    timer.start(static_cast<int>(std::min<std::int64_t>(ms, 24LL * 3600 * 1000)));
    // Blocks until at least one event arrives. The timer's timeout is such an event, which bounds
    // the wait, and the timer is destroyed when the function returns.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtWindowPort::wake() {
    // Wakes the dispatcher of the application's thread, which ends a waitForEvents blocked there.
    if (auto* dispatcher =
            QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
        dispatcher->wakeUp();
}

void QtWindowPort::post(std::function<void()> change) {
    // Queued on the application object, so change runs on that object's thread during a later
    // dispatch, even when post is called from that same thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(change),
                              Qt::QueuedConnection);
}

void QtWindowPort::showMessage(const Text& text) {
    if (messageBox)
        messageBox(toQString(text));
}

Text QtWindowPort::pickFolder() {
    return folderPicker ? fromQString(folderPicker()) : Text();
}

void QtWindowPort::setProgressMaximum(int maximum) {
    // A range of 0 to 0 is Qt's busy animation; nothing to count shows as an empty bar.
    if (progress_)
        progress_->setMaximum(std::max(maximum, 1));
}

void QtWindowPort::setProgressPosition(int position) {
    if (progress_)
        progress_->setValue(position);
}

void QtWindowPort::advanceProgress() {
    // Copied into the lambda as a QPointer, so a bar destroyed before the posted change runs is
    // left alone.
    QPointer<QProgressBar> bar = progress_;
    post([bar] {
        if (bar)
            bar->setValue(bar->value() + 1);
    });
}

} // namespace pv
