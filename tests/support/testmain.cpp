// The test main. Each test executable gets one of two builds of it, chosen in
// tests/CMakeLists.txt: PICVORA_TEST_WIDGETS=1 makes a QApplication for tests on real
// widgets (offscreen unless QT_QPA_PLATFORM says otherwise), 0 a QCoreApplication.
#include "testsettings.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#if PICVORA_TEST_WIDGETS
#include <QApplication>
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    pv::test::resetForTest();
    // The download archive the window and picvora-get use by default lives under
    // XDG_DATA_HOME: each test program gets one of its own, never the user's.
    QTemporaryDir dataHome;
    if (dataHome.isValid())
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
#if PICVORA_TEST_WIDGETS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
