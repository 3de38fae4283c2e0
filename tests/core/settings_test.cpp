// The settings' own rules on the values they are given.
#include "core/settings.h"
#include "support/testsettings.h"

#include <gtest/gtest.h>

namespace pv {
namespace {

// A gallery of no cells cannot show what a listing found: a cell limit below 1 counts as 1.
TEST(Settings, ACellLimitBelowOneCountsAsOne) {
    const struct { std::int32_t given, kept; } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}};
    for (const auto& c : cases) {
        test::changeSettings([&c](Settings& s) { s.galleryCellLimit = c.given; });
        EXPECT_EQ(settings().galleryCellLimit, c.kept) << c.given;
    }
    test::resetForTest();
}

} // namespace
} // namespace pv
