/*
 * Checks three ways of reporting followed members. followSiteText writes a site and leaves out a
 * port equal to its scheme's default. followingLine writes one tab-separated line in GBK, with
 * times in local time. followingJson writes an array of objects with UTC times and nulls. member()
 * builds a member checked at `start`, added a day before it, due again three hours after it, with
 * three new pictures. The fixture puts local time eight hours ahead of UTC for the length of each
 * test.
 */
#include "core/qtext.h"
#include "follow/followingreport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace pv {
namespace {

using namespace std::chrono_literals;

// A fixed instant; the expected strings spell it out both in UTC and in local time eight hours
// ahead.
const FollowTime start{std::chrono::seconds(1'800'000'000)}; // 2027-01-15 08:00:00 UTC

// Local time eight hours ahead of UTC while each test runs.
class FollowingReportAhead : public ::testing::Test {
protected:
    // The old TZ is saved before "CST-8" is set. In POSIX form, "CST-8" puts local time eight
    // hours ahead of UTC, and tzset makes local conversions use it at once.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ"))
            saved_ = tz;
        ::setenv("TZ", "CST-8", 1);
        ::tzset();
    }
    // The saved zone goes back, or TZ is removed if it was unset, so that tests after this one see
    // the zone they started with.
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set before SetUp.
    std::optional<std::string> saved_;
};

FollowedMember member(const Text& name, FollowState state) {
    FollowedMember m;
    m.site = {"http", "127.0.0.1", 8642};
    m.member = name;
    m.folder = "/d/\xE5\x9B\xBE"; // "图" as the file system spells it
    m.added = start - 24h;
    m.lastCheck = start;
    m.savedByLastCheck = 3;
    m.schedule.nextCheck = start + 3h;
    m.schedule.state = state;
    return m;
}

// The port is dropped only when it equals the scheme's own port: 80 for http, 443 for https. A
// swapped pair such as https with 80 keeps it.
TEST(FollowingReport, SiteWithoutTheSchemesOwnPort) {
    struct Case {
        FollowSite site;
        const char* text;
    } cases[] = {
        {{"http", "127.0.0.1", 8642}, "http://127.0.0.1:8642"},
        {{"http", "example.test", 80}, "http://example.test"},
        {{"https", "example.test", 443}, "https://example.test"},
        {{"https", "example.test", 80}, "https://example.test:80"},
        {{"http", "example.test", 443}, "http://example.test:443"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(followSiteText(c.site), c.text);
}

// The fields are member, site, folder, last check, new pictures, next check and state. Last check
// 08:00 UTC shows as 16:00 and the next check, three hours later, as 19:00. Paused and gone
// members show "-" in place of a next check.
TEST_F(FollowingReportAhead, LineOfTabSeparatedFieldsInLocalTime) {
    struct Case {
        FollowState state;
        const char* line; // UTF-8
    } cases[] = {
        {FollowState::following,
         "erin\thttp://127.0.0.1:8642\t/d/图\t2027-01-15 16:00\t3\t2027-01-15 19:00\t关注中"},
        {FollowState::paused, "erin\thttp://127.0.0.1:8642\t/d/图\t2027-01-15 16:00\t3\t-\t已暂停"},
        {FollowState::gone, "erin\thttp://127.0.0.1:8642\t/d/图\t2027-01-15 16:00\t3\t-\t已不存在"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gbkToUtf8(followingLine(member("erin", c.state))), c.line);

    // A member never checked shows "-" for its last check and 0 pictures. The GBK name is expected
    // to read 图 once the line is turned into UTF-8.
    FollowedMember never = member("\xCD\xBC", FollowState::following); // GBK name
    never.lastCheck.reset();
    never.savedByLastCheck = 0;
    EXPECT_EQ(gbkToUtf8(followingLine(never)),
              "图\thttp://127.0.0.1:8642\t/d/图\t-\t0\t2027-01-15 19:00\t关注中");
}

// Keys come back sorted, as QJsonObject keeps them. Times are ISO with a trailing Z in UTC, so
// 08:00 stays 08:00. A paused member with no last check has null for both times. An empty list
// still gives brackets on their own lines.
TEST_F(FollowingReportAhead, JsonArrayWithUtcTimesAndNulls) {
    FollowedMember paused = member("\xCD\xBC", FollowState::paused);
    paused.lastCheck.reset();
    const QByteArray json = followingJson({member("erin", FollowState::following), paused});
    ASSERT_TRUE(json.endsWith('\n'));
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    ASSERT_EQ(array.size(), 2);

    const QJsonObject erin = array[0].toObject();
    EXPECT_EQ(erin.keys(), (QStringList{"folder", "lastCheck", "member", "newPictures", "nextCheck",
                                        "site", "state"}));
    EXPECT_EQ(erin["member"].toString(), "erin");
    EXPECT_EQ(erin["site"].toString(), "http://127.0.0.1:8642");
    EXPECT_EQ(erin["folder"].toString(), QString::fromUtf8("/d/图"));
    EXPECT_EQ(erin["lastCheck"].toString(), "2027-01-15T08:00:00Z");
    EXPECT_EQ(erin["newPictures"].toInteger(), 3);
    EXPECT_EQ(erin["nextCheck"].toString(), "2027-01-15T11:00:00Z");
    EXPECT_EQ(erin["state"].toString(), "following");

    const QJsonObject other = array[1].toObject();
    EXPECT_EQ(other["member"].toString(), QString::fromUtf8("图"));
    EXPECT_TRUE(other["lastCheck"].isNull());
    EXPECT_TRUE(other["nextCheck"].isNull());
    EXPECT_EQ(other["state"].toString(), "paused");

    EXPECT_EQ(followingJson({}), QByteArray("[\n]\n"));
}

} // namespace
} // namespace pv
