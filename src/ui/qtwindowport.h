// The window's side of WindowPort, over the Qt event loop.
#pragma once

#include "core/windowport.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace pv {

class QtWindowPort : public WindowPort {
public:
    QtWindowPort(QWidget* window, QProgressBar* progress, QLabel* status = nullptr);

    void dispatchPending() override;
    void waitForEvents(std::chrono::microseconds timeout) override;
    void wake() override;
    void post(std::function<void()> change) override;
    void showMessage(const Text& text) override;
    Text pickFolder() override;
    bool askYesNo(const Text& question) override;
    void setStatus(const Text& text) override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    void advanceProgress() override;

    // The real message box, modal over `parent`: what the messageBox seam runs unless a
    // test puts in its own.
    static void showMessageBox(QWidget* parent, const QString& text);
    // The real question box, modal over `parent`; true for 是.
    static bool showQuestionBox(QWidget* parent, const QString& text);
    // That box, made but not shown: title "提示", the information icon, one OK button.
    static std::unique_ptr<QMessageBox> makeMessageBox(QWidget* parent, const QString& text);

    // Seams that tests replace: the message box, the question box and the folder picker.
    std::function<void(const QString& text)> messageBox;
    std::function<bool(const QString& text)> questionBox;
    std::function<QString()> folderPicker;

private:
    QPointer<QWidget> window_;
    QPointer<QProgressBar> progress_;
    QPointer<QLabel> status_;
};

} // namespace pv
