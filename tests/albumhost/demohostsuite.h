// The album host with its built-in demo member, started once for a whole suite of tests
// that only read from it.
#pragma once

#include "albumhost/albumhost.h"
#include "support/hostoptions.h"

#include <gtest/gtest.h>

namespace albumhost::test {

class DemoHostSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        host = new AlbumHost(pv::test::demoHost());
        ASSERT_TRUE(host->start()) << host->error();
    }
    static void TearDownTestSuite() {
        delete host;
        host = nullptr;
    }
    inline static AlbumHost* host = nullptr;
};

} // namespace albumhost::test
