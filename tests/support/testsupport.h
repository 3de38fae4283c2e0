// Shared helpers of the tests.
#pragma once

#include "core/appstate.h"
#include "support/queueport.h"

#include <gtest/gtest.h>

namespace pv::test {

// A fresh application state with compiled patterns and a QueuePort installed; the port's
// messages and progress are there to inspect.
class StateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        releaseApplicationState();
        createApplicationState();
        compilePatternsAndCreateLock();
        setWindowPort(&port);
    }
    void TearDown() override {
        setWindowPort(nullptr);
        releaseApplicationState();
    }
    QueuePort port;
};

} // namespace pv::test
