/*
 * Tests the cookie store. It turns Set-Cookie header lines into cookies kept per site, where a
 * site is the lowercased host with an http scheme. It decides expiry from Expires and Max-Age
 * against a given time point, matches paths, and keeps Secure cookies to TLS requests.
 * cookieHeader joins the live, matching cookies, longer paths first and, among equal paths, older
 * first; a replaced cookie keeps its place. The last test shows webRequest and httpGet sharing the
 * process-wide store.
 */
#include "web/cookiestore.h"

#include "support/httpcapture.h"
#include "web/httpget.h"
#include "web/webrequest.h"

#include <gtest/gtest.h>

namespace pv {
namespace {

using Clock = CookieStore::Clock;
using std::chrono::hours;
using std::chrono::seconds;

// 2030-01-01 00:00:00 UTC: a fixed "now" for the expiry cases.
const Clock::time_point now = Clock::from_time_t(1893456000);

// storeHeaderLine accepts a header name of Set-Cookie in any case, but only the whole name, so
// X-Set-Cookie is rejected. A trailing CRLF is dropped. A value with no '=' becomes a cookie with
// an empty name and the whole text as its value. The value is split only at the first '=', so
// "sid=a=b" keeps "a=b".
TEST(CookieStore, SplitsSetCookieLinesAtTheFirstEquals) {
    CookieStore store;
    EXPECT_TRUE(store.storeHeaderLine("pics.example", "/a/b", "Set-Cookie: sid=a=b; path=/", now));
    EXPECT_TRUE(store.storeHeaderLine("pics.example", "/a/b", "set-cookie: flag\r\n", now));
    EXPECT_FALSE(store.storeHeaderLine("pics.example", "/a/b", "X-Set-Cookie: no=1", now));
    EXPECT_FALSE(store.storeHeaderLine("pics.example", "/a/b", "Content-Type: text/html", now));

    const auto cookies = store.cookies("http://pics.example", now);
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].name, "sid");
    EXPECT_EQ(cookies[0].value, "a=b");
    EXPECT_EQ(cookies[0].path, "/");
    EXPECT_EQ(cookies[1].name, "");
    EXPECT_EQ(cookies[1].value, "flag");
    EXPECT_EQ(cookies[1].path, "/"); // no Path: the whole host
    // Equal paths: the older cookie first.
    EXPECT_EQ(store.cookieHeader("http://pics.example", "/a/c", now), "sid=a=b; flag");
}

TEST(CookieStore, KeepsSitesApartAndIgnoresPortAndCase) {
    CookieStore store;
    store.storeHeaderLine("Pics.Example", "/", "Set-Cookie: a=1", now);
    EXPECT_EQ(cookieSite("Pics.Example"), "http://pics.example");
    EXPECT_EQ(store.cookieHeader("http://pics.example", "/", now), "a=1");
    EXPECT_EQ(store.cookieHeader("http://other.example", "/", now), "");
}

TEST(CookieStore, ALaterCookieReplacesTheSameNameAndPath) {
    CookieStore store;
    store.setCookie("http://h", "/", "a", "1; path=/", now);
    store.setCookie("http://h", "/", "b", "2; path=/", now);
    store.setCookie("http://h", "/", "a", "3; path=/", now);
    store.setCookie("http://h", "/", "a", "4; path=/x", now);
    // Worked order: a=4 has the longer path /x and comes first. a=3 replaced a=1 and keeps a=1's
    // place ahead of b=2, even though b was set in between.
    EXPECT_EQ(store.cookieHeader("http://h", "/x/y", now), "a=4; a=3; b=2");
}

// Secure is recognised as an attribute name in any case, but not as a prefix of a longer word.
// With no channel given, cookieHeader behaves as for a plain channel.
TEST(CookieStore, SecureCookiesGoBackOnlyOverTls) {
    CookieStore store;
    store.setCookie("http://h", "/", "plain", "1", now);
    store.setCookie("http://h", "/", "locked", "2; Secure", now);
    store.setCookie("http://h", "/", "shout", "3; SECURE; Path=/", now);
    store.setCookie("http://h", "/", "lookalike", "4; Secured", now); // not the attribute
    EXPECT_EQ(store.cookieHeader("http://h", "/", now), "plain=1; lookalike=4");
    EXPECT_EQ(store.cookieHeader("http://h", "/", now, Channel::plain), "plain=1; lookalike=4");
    EXPECT_EQ(store.cookieHeader("http://h", "/", now, Channel::tls),
              "plain=1; locked=2; shout=3; lookalike=4");
    // A later plain version of the same cookie takes the mark off.
    store.setCookie("http://h", "/", "locked", "5", now);
    // The plain replacement keeps the old cookie's place between plain=1 and lookalike=4, and
    // drops the Secure mark.
    EXPECT_EQ(store.cookieHeader("http://h", "/", now), "plain=1; locked=5; lookalike=4");
}

struct ExpiryCase {
    const char* name;
    const char* data;
    bool liveNow;
    bool liveInTwoHours;
};

class CookieExpiry : public ::testing::TestWithParam<ExpiryCase> {};

// Each cookie is set at `now` and read back at `now` and two hours later. A case is live when the
// header is exactly "k=v".
TEST_P(CookieExpiry, IsHonoured) {
    const ExpiryCase& c = GetParam();
    CookieStore store;
    store.setCookie("http://h", "/", "k", c.data, now);
    EXPECT_EQ(store.cookieHeader("http://h", "/", now) == "k=v", c.liveNow);
    EXPECT_EQ(store.cookieHeader("http://h", "/", now + hours(2)) == "k=v", c.liveInTwoHours);
}

// Expires here lies one hour after `now`, and the old-style two-digit-year form three hours after.
// Max-Age=3600 is also one hour and takes precedence over a later Expires. An unparsable Expires
// or a non-numeric Max-Age leaves a session cookie. The name generator requires each `name` to be
// unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, CookieExpiry,
    ::testing::Values(
        ExpiryCase{"Session", "v", true, true},
        ExpiryCase{"ExpiresLater", "v; Expires=Tue, 01 Jan 2030 01:00:00 GMT", true, false},
        ExpiryCase{"ExpiresOldStyle", "v; expires=Tuesday, 01-Jan-30 03:00:00 GMT", true, true},
        ExpiryCase{"ExpiredAlready", "v; Expires=Thu, 01 Jan 1970 00:00:00 GMT", false, false},
        ExpiryCase{"MaxAge", "v; Max-Age=3600", true, false},
        ExpiryCase{"MaxAgeZero", "v; Max-Age=0", false, false},
        ExpiryCase{"MaxAgeWinsOverExpires",
                   "v; Max-Age=3600; Expires=Wed, 01 Jan 2031 00:00:00 GMT", true, false},
        ExpiryCase{"BadDateIsSession", "v; Expires=someday", true, true},
        ExpiryCase{"BadMaxAgeIsIgnored", "v; Max-Age=1h", true, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A cookie is sent up to the instant before its expiry, and not at that instant.
TEST(CookieStore, ExpiresAtTheInstantItNames) {
    CookieStore store;
    store.setCookie("http://h", "/", "k", "v; Expires=Tue, 01 Jan 2030 01:00:00 GMT", now);
    store.setCookie("http://h", "/", "m", "w; Max-Age=60", now);
    const struct {
        Clock::time_point at;
        const char* header;
        std::size_t live;
    } cases[] = {
        {now + seconds(59), "k=v; m=w", 2},
        {now + seconds(60), "k=v", 1},
        {now + seconds(3599), "k=v", 1},
        {now + seconds(3600), "", 0},
    };
    // Max-Age=60 is still live at 59 s and gone at 60 s, and the one-hour Expires is gone at 3600
    // s. cookies() counts the same cookies as the header, so neither returns an expired one.
    for (const auto& c : cases) {
        const auto after = std::chrono::duration_cast<seconds>(c.at - now).count();
        EXPECT_EQ(store.cookieHeader("http://h", "/", c.at), c.header) << after << " s";
        EXPECT_EQ(store.cookies("http://h", c.at).size(), c.live) << after << " s";
    }
}

// An expired cookie with the same name and path deletes the stored one rather than sitting beside
// it.
TEST(CookieStore, AnExpiredCookieRemovesTheStoredOne) {
    CookieStore store;
    store.setCookie("http://h", "/", "k", "v; path=/", now);
    store.setCookie("http://h", "/", "k", "gone; path=/; Max-Age=0", now);
    EXPECT_TRUE(store.cookies("http://h", now).empty());
}

struct PathCase {
    const char* cookiePath;
    const char* requestPath;
    bool sent;
};

class CookiePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(CookiePath, MatchesAsABrowserDoes) {
    const PathCase& c = GetParam();
    CookieStore store;
    store.setCookie("http://h", "/", "k", Text("v; Path=") + c.cookiePath, now);
    EXPECT_EQ(store.cookieHeader("http://h", c.requestPath, now) == "k=v", c.sent)
        << c.cookiePath << " for " << c.requestPath;
}

// A path matches exactly, or as a prefix that ends at '/' or is followed by '/' or '?'. So
// "/album" matches "/album?x=1" but not "/albums", and "/album/" does not match "/album". Matching
// is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Cases, CookiePath,
    ::testing::Values(PathCase{"/", "/anything", true}, PathCase{"/album", "/album", true},
                      PathCase{"/album", "/album/2", true}, PathCase{"/album", "/album?x=1", true},
                      PathCase{"/album", "/albums", false}, PathCase{"/album/", "/album/2", true},
                      PathCase{"/album/", "/album", false}, PathCase{"/album", "/", false},
                      PathCase{"/Album", "/album", false}));

// Where a cookie set by a reply to /member/album is sent: without a Path to every folder of
// the host, with one only below it.
TEST(CookieStore, PathlessCookiesBelongToTheWholeHost) {
    // A Path that does not start with '/' ("relative") is treated like no Path, so odd=3 is sent
    // everywhere. deep=2 is sent only under /member, and not to "/memberx".
    CookieStore store;
    store.storeHeaderLine("h", "/member/album/index/1", "Set-Cookie: sid=1", now);
    store.storeHeaderLine("h", "/member/album/index/1", "Set-Cookie: deep=2; Path=/member", now);
    store.storeHeaderLine("h", "/member/album", "Set-Cookie: odd=3; Path=relative", now);
    const struct {
        const char* path;
        const char* header;
    } cases[] = {
        {"/member/album", "deep=2; sid=1; odd=3"},
        {"/member/album/index/2", "deep=2; sid=1; odd=3"},
        {"/pics/abpic/1.jpg", "sid=1; odd=3"},
        {"/", "sid=1; odd=3"},
        {"/memberx", "sid=1; odd=3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.cookieHeader("http://h", c.path, now), c.header) << c.path;
}

// The same through real requests: the listing page's cookie reaches a picture in another
// top folder of the host.
TEST(CookieStore, ListingCookieReachesThePictures) {
    using namespace std::chrono_literals;
    // The store is process-wide, so it is cleared before and after this test to keep cookies from
    // leaking between tests.
    cookieStore().clear();
    test::HttpCapture server;
    server.script({{test::httpReply(200, "page", "Set-Cookie: sid=abc\r\n")},
                   {test::httpReply(200, "picture")}});
    EXPECT_EQ(webRequest(server.origin() + "/member/album/index/0"), "page");
    EXPECT_EQ(httpGet(server.origin() + "/pics/pic/1.jpg"), "picture");
    // The capture records requests on its own, so the test waits for both before reading the
    // second request's Cookie header.
    ASSERT_TRUE(server.waitForRequests(2, 5s));
    EXPECT_EQ(test::parseRequest(server.requests()[1]).header("Cookie"), "sid=abc");
    cookieStore().clear();
}

} // namespace
} // namespace pv
