/*
 * Implements the window fixture. openWindow starts the optional album host and writes its address
 * into the settings before the application state and main window are created, so both see it. It
 * then replaces the window port's message and question boxes with recorders that fill `shown` and
 * `asked`, and waits until the window is exposed. TearDown takes all of this down in reverse
 * order.
 */
#include "support/windowfixture.h"

#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "support/testsettings.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"

#include <QTest>

namespace pv::test {

void WindowFixture::openWindow() {
    if (host) {
        // An ASSERT in this void helper returns only from openWindow, so a test that calls it goes
        // on running after a failed start unless it checks for a fatal failure itself.
        ASSERT_TRUE(host->start()) << host->error();
        changeSettings([this](Settings& s) { s.albumHost = host->hostAndPort(); });
    }
    releaseApplicationState();
    createApplicationState();
    window = createMainWindow();
    mainWindowPort()->messageBox = [this](const QString& t) { shown << t; };
    mainWindowPort()->questionBox = [this](const QString& t) {
        asked << t;
        return false;
    };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
}

void WindowFixture::TearDown() {
    setWindowPort(nullptr);
    delete window;
    window = nullptr;
    releaseApplicationState();
    host.reset();
    other.reset();
    resetForTest();
}

void WindowFixture::enter(const std::string& text) {
    window->userNameEdit->setText(QString::fromStdString(text));
    window->userNameEdit->setFocus();
    QTest::keyClick(window->userNameEdit, Qt::Key_Return);
}

QStringList WindowFixture::albumItems() const {
    QStringList items;
    for (int i = 0; i < window->albumCombo->count(); ++i)
        items << window->albumCombo->itemText(i);
    return items;
}

} // namespace pv::test
