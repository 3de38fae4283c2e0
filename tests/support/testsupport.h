// Shared helpers of the tests.
#pragma once

#include "core/appstate.h"
#include "support/queueport.h"
#include "support/testsettings.h"

#include <gtest/gtest.h>

namespace pv::test {

// A fresh application state with compiled patterns and a QueuePort installed; the port's
// messages and progress are there to inspect. The test settings and the default process
// seams before and after each test.
class StateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resetForTest();
        releaseApplicationState();
        createApplicationState();
        compilePatternsAndCreateLock();
        setWindowPort(&port);
    }
    void TearDown() override {
        setWindowPort(nullptr);
        releaseApplicationState();
        resetForTest();
    }
    QueuePort port;
};

} // namespace pv::test
