#include "support/windowfixture.h"

#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "support/testsettings.h"
#include "ui/qtwindowport.h"

#include <QTest>

namespace pv::test {

void WindowFixture::openWindow() {
    if (host) {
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
    resetForTest();
}

} // namespace pv::test
