/*
 * Drives webRequest against a local capturing server and checks both what goes out and what comes
 * back. It covers the request line and header order, how the caller's text displaces default
 * header lines, and which methods are sent. It also covers replies, retries, cookies, redirects,
 * proxies and Basic sign-on, and the time-out on a window event loop, on a worker thread and
 * against late replies. The fixture clears the cookie store before each test, and request() waits
 * for the n-th captured request before parsing it. The last test fetches many pages at once from
 * crew threads.
 */
#include "web/webrequest.h"

#include "core/crew.h"
#include "support/httpcapture.h"
#include "support/testsupport.h"
#include "ui/qtwindowport.h"
#include "web/cookiestore.h"
#include "web/httptransfer.h"

#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::HttpCapture;
using test::httpReply;
using test::parseRequest;
using test::ScriptedReply;
using Lines = std::vector<std::string>;

// The default Accept line, compared whole; it is added only when the name Accept appears nowhere
// in the caller's text, in any case.
const std::string accept = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                           "application/x-shockwave-flash, application/vnd.ms-excel, "
                           "application/vnd.ms-powerpoint, application/msword, */*";

class WebRequestTest : public ::testing::Test {
protected:
    void SetUp() override { cookieStore().clear(); }

    // Waits up to 5 s for request n, counted from 0. If it never comes, the expectation fails and
    // an empty CapturedRequest is returned, so later comparisons fail instead of indexing past the
    // end.
    test::CapturedRequest request(std::size_t n = 0) {
        EXPECT_TRUE(server.waitForRequests(n + 1, 5s));
        const auto all = server.requests();
        return n < all.size() ? parseRequest(all[n]) : test::CapturedRequest{};
    }
    // The lines the library writes ahead of the caller's text, for a request to `server`.
    Lines leadingLines() const {
        // Host carries the port because the capture server listens on its own port; the tests
        // expect these four lines to open every direct request, in this order.
        return {"Host: 127.0.0.1:" + std::to_string(server.port()),
                std::string("User-Agent: ") + userAgent, "Cache-Control: no-cache",
                "Pragma: no-cache"};
    }
    // Lines from index `from` on, or none when `from` is past the end, so a short request compares
    // unequal instead of crashing.
    static Lines tail(const Lines& lines, std::size_t from) {
        return from <= lines.size() ? Lines(lines.begin() + static_cast<long>(from), lines.end())
                                    : Lines{};
    }

    HttpCapture server;
};

// The query, slash included, reaches the request line untouched, and the whole address is sent as
// the Referer.
TEST_F(WebRequestTest, PlainGetSendsExactlyTheDefaultLinesInOrder) {
    server.script({{httpReply(200, "hello")}});
    const Text address = server.origin() + "/a/b.html?x=1/2";
    EXPECT_EQ(webRequest(address), "hello");
    const auto r = request();
    EXPECT_EQ(r.requestLine, "GET /a/b.html?x=1/2 HTTP/1.1");
    Lines expected = leadingLines();
    expected.insert(expected.end(), {accept, "Referer: " + address, "Accept-Language: zh-cn"});
    EXPECT_EQ(r.headers, expected);
}

struct ExtraHeadersCase {
    const char* name;
    const char* extra;
    Lines after; // every line after the leading ones, in order
};

class ExtraHeaders : public WebRequestTest,
                     public ::testing::WithParamInterface<ExtraHeadersCase> {};

TEST_P(ExtraHeaders, DefaultsAreAppendedOnlyWhenMissing) {
    const ExtraHeadersCase& c = GetParam();
    const Text address = server.origin() + "/p";
    // Arguments by position: address, method, proxy, user, password, caller header text; the empty
    // braces keep the defaults.
    webRequest(address, {}, {}, {}, {}, c.extra);
    Lines expected;
    // "<referer>" stands for the default Referer line, whose address holds the server's port and
    // so cannot be written into the table.
    for (const std::string& line : c.after)
        expected.push_back(line == "<referer>" ? "Referer: " + address : line);
    // Everything after the leading lines: the caller's lines first, as given, then each default
    // whose name was not found.
    EXPECT_EQ(tail(request().headers, leadingLines().size()), expected);
}

// ACCEPT-LANGUAGE in capitals still displaces the default language line, and a caller's Referer
// takes the place of the address.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtraHeaders,
    ::testing::Values(
        ExtraHeadersCase{"LowerCaseAccept",
                         "accept: text/html\r\n",
                         {"accept: text/html", "<referer>", "Accept-Language: zh-cn"}},
        ExtraHeadersCase{"CallerRefererAndLanguage",
                         "Referer: http://elsewhere/\r\nACCEPT-LANGUAGE: en\r\n",
                         {"Referer: http://elsewhere/", "ACCEPT-LANGUAGE: en", accept}},
        // Without its last CR LF a caller's line still stands apart from the defaults.
        ExtraHeadersCase{"LastLineEndMissing",
                         "X-One: 1\r\nX-Two: 2",
                         {"X-One: 1", "X-Two: 2", accept, "<referer>", "Accept-Language: zh-cn"}},
        // Searched anywhere in the text, as the names are.
        ExtraHeadersCase{"NameInsideAnotherLine",
                         "X-Accept: none\r\n",
                         {"X-Accept: none", "<referer>", "Accept-Language: zh-cn"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WebRequestTest, CallerCacheLinesReplaceTheNoCacheLines) {
    webRequest(server.origin() + "/p", {}, {}, {}, {}, "Cache-Control: max-age=0\r\n");
    const auto r = request();
    EXPECT_EQ(r.header("Cache-Control"), "max-age=0");
    EXPECT_EQ(r.header("Pragma"), "no-cache");
    EXPECT_EQ(std::count_if(r.headers.begin(), r.headers.end(),
                            [](const std::string& l) { return l.rfind("Cache-Control", 0) == 0; }),
              1);
}

struct MethodCase {
    const char* name;
    const char* method;
    const char* extra;
    const char* body;
    const char* requestLine;
    Lines last; // the last header lines on the wire
    const char* sentBody;
};

class Methods : public WebRequestTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(Methods, GoOutAsWritten) {
    const MethodCase& c = GetParam();
    server.script({{httpReply(200, "done")}});
    const Text address = server.origin() + "/p";
    EXPECT_EQ(webRequest(address, c.method, {}, {}, {}, c.extra, c.body), "done");
    const auto r = request();
    EXPECT_EQ(r.requestLine, c.requestLine);
    Lines last;
    for (const std::string& line : c.last)
        last.push_back(line == "<referer>" ? "Referer: " + address : line);
    // Only the final lines are compared; the min keeps the start index from going below zero, so a
    // request with too few lines still compares unequal.
    EXPECT_EQ(tail(r.headers, r.headers.size() - std::min(r.headers.size(), last.size())), last);
    EXPECT_EQ(r.body, c.sentBody);
    // Without a body, neither Content-Length nor Content-Type goes out, whatever the method.
    if (std::string(c.body).empty()) {
        EXPECT_EQ(r.header("Content-Length"), "");
        EXPECT_EQ(r.header("Content-Type"), "");
    }
}

// The method is matched in any case and written as given. A POST body gets a form Content-Type and
// its length, but a caller's Content-Type displaces the default while Content-Length is still
// added. An empty POST body sends no content lines at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, Methods,
    ::testing::Values(
        MethodCase{
            "LowerCaseGet", "get", "", "", "get /p HTTP/1.1", {"Accept-Language: zh-cn"}, ""},
        MethodCase{"PostWithBody",
                   "POST",
                   "",
                   "a=1",
                   "POST /p HTTP/1.1",
                   {accept, "<referer>", "Accept-Language: zh-cn",
                    "Content-Type: application/x-www-form-urlencoded", "Content-Length: 3"},
                   "a=1"},
        MethodCase{"PostWithEmptyBody",
                   "post",
                   "",
                   "",
                   "post /p HTTP/1.1",
                   {"Accept-Language: zh-cn"},
                   ""},
        MethodCase{"PostWithCallerContentType",
                   "Post",
                   "Content-Type: text/plain\r\n",
                   "xy",
                   "Post /p HTTP/1.1",
                   {"Accept-Language: zh-cn", "Content-Length: 2"},
                   "xy"}),
    [](const auto& p) { return std::string(p.param.name); });

// Any method other than GET or POST, including one with a trailing space or an extra letter, sends
// nothing, returns empty text and empties the headers text, which is preset to junk to show it is
// overwritten. The one GET afterwards proves none of the bad calls reached the server.
TEST_F(WebRequestTest, OtherMethodsSendNothing) {
    for (const char* method : {"HEAD", "PUT", "GET ", "POSTS", "DELETE"}) {
        Text headers = "junk";
        EXPECT_EQ(webRequest(server.origin() + "/bad", method, {}, {}, {}, {}, {}, 0, &headers), "")
            << method;
        EXPECT_EQ(headers, "") << method;
    }
    webRequest(server.origin() + "/good");
    const auto r = request();
    EXPECT_EQ(r.requestLine, "GET /good HTTP/1.1");
    EXPECT_EQ(server.requests().size(), 1u);
}

struct ReplyCase {
    const char* name;
    std::string reply; // the answer to every try
    Bytes body;
    Text headers;
    // How many requests the server should see; more than one for replies that are tried again.
    std::size_t tries = 1;
};

class Replies : public WebRequestTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, GiveTheirBodyAndHeaders) {
    const ReplyCase& c = GetParam();
    // The same reply answers every try, so the number of retries shows up as the number of
    // captured requests.
    server.setResponder([&c](const std::string&) { return ScriptedReply{c.reply}; });
    Text headers;
    // The 5 s time-out keeps a reply that never completes from hanging the test.
    EXPECT_EQ(webRequest(server.origin() + "/r", {}, {}, {}, {}, {}, {}, 5, &headers), c.body);
    EXPECT_EQ(headers, c.headers);
    EXPECT_EQ(server.requests().size(), c.tries);
}

// About a thousand bytes of header, enough to push a reply's header text past what can be
// reported.
const std::string longHeader = "X-Long: " + std::string(1000, 'x') + "\r\n";

// A 404 is returned as the body and not retried. Bare line feeds come back as CR LF. The case
// named for 1023 bytes is reported whole, while a longer header block is reported as 1024 spaces
// instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, Replies,
    ::testing::Values(
        ReplyCase{"ErrorPage", httpReply(404, "not here"), "not here",
                  "HTTP/1.1 404 Scripted\r\nContent-Length: 8\r\n\r\n"},
        // A server error is tried again; the last try's page is the answer.
        ReplyCase{"ServerBusy", httpReply(503, "busy"), "busy",
                  "HTTP/1.1 503 Scripted\r\nContent-Length: 4\r\n\r\n", 3},
        // A transfer broken off on every try keeps what the last one read.
        ReplyCase{"CutOffMidway",
                  "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(40, 'b'),
                  std::string(40, 'b'), "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", 3},
        ReplyCase{"BareLineFeeds", "HTTP/1.1 200 OK\nX-A: 1\n\nbody", "body",
                  "HTTP/1.1 200 OK\r\nX-A: 1\r\n\r\n"},
        ReplyCase{"HeadersOfExactly1023Bytes",
                  httpReply(200, "ok", "X-Fill: " + std::string(1023 - 60, 'f') + "\r\n"), "ok",
                  "HTTP/1.1 200 Scripted\r\nX-Fill: " + std::string(1023 - 60, 'f') +
                      "\r\nContent-Length: 2\r\n\r\n"},
        ReplyCase{"HeadersTooLong", httpReply(200, "ok", longHeader), "ok",
                  std::string(1024, ' ')}),
    [](const auto& p) { return std::string(p.param.name); });

// The second Set-Cookie has no name, only a value, and the long header makes the reply's header
// text too long to report.
TEST_F(WebRequestTest, StoresSetCookieLinesAndSendsThemBack) {
    server.script(
        {{httpReply(200, "in", "Set-Cookie: sid=abc; path=/\r\nSet-Cookie: flag\r\n" + longHeader)},
         {httpReply(200, "again")}});
    EXPECT_EQ(webRequest(server.origin() + "/login"), "in");
    // Under the lower-case host, without the port. Stored although the headers text was
    // too long to report: the store sees every line, as a browser's would.
    const auto cookies = cookieStore().cookies("http://127.0.0.1");
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].name, "sid");
    EXPECT_EQ(cookies[0].value, "abc");
    EXPECT_EQ(cookies[1].name, "");
    EXPECT_EQ(cookies[1].value, "flag");

    EXPECT_EQ(webRequest(server.origin() + "/album"), "again");
    const auto r = request(1);
    Lines expected = leadingLines();
    // The stored cookies go back as one Cookie line right after the leading lines, joined by "; ",
    // with the nameless cookie sent as its value alone.
    expected.push_back("Cookie: sid=abc; flag");
    EXPECT_EQ(Lines(r.headers.begin(), r.headers.begin() + static_cast<long>(expected.size())),
              expected);
}

// A relative Location is resolved against the directory of the request, so next?x=1 from
// /dir/start becomes /dir/next?x=1. The redirect's cookie goes with the next request, and the
// reported headers are the final reply's.
TEST_F(WebRequestTest, FollowsRedirectsWithTheirCookies) {
    server.script({{httpReply(302, "moved", "Location: next?x=1\r\nSet-Cookie: r=1\r\n")},
                   {httpReply(200, "final")}});
    Text headers;
    EXPECT_EQ(webRequest(server.origin() + "/dir/start", {}, {}, {}, {}, {}, {}, 5, &headers),
              "final");
    EXPECT_EQ(headers, "HTTP/1.1 200 Scripted\r\nContent-Length: 5\r\n\r\n");
    const auto second = request(1);
    EXPECT_EQ(second.requestLine, "GET /dir/next?x=1 HTTP/1.1");
    EXPECT_EQ(second.header("Cookie"), "r=1");
}

struct RedirectCase {
    int status;
    const char* requestLine;
    const char* body;
};

class PostRedirects : public WebRequestTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(PostRedirects, ChangeTheMethodAsBrowsersDo) {
    const RedirectCase& c = GetParam();
    server.script({{httpReply(c.status, "", "Location: /done\r\n")}, {httpReply(200, "ok")}});
    EXPECT_EQ(webRequest(server.origin() + "/form", "POST", {}, {}, {}, {}, "a=1"), "ok");
    const auto second = request(1);
    EXPECT_EQ(second.requestLine, c.requestLine);
    EXPECT_EQ(second.body, c.body);
}

// 302 and 303 turn the POST into a GET without its body; 307 repeats the POST with the same body.
INSTANTIATE_TEST_SUITE_P(Cases, PostRedirects,
                         ::testing::Values(RedirectCase{302, "GET /done HTTP/1.1", ""},
                                           RedirectCase{303, "GET /done HTTP/1.1", ""},
                                           RedirectCase{307, "POST /done HTTP/1.1", "a=1"}));

// A proxy text that is blank, whether spaces, non-ASCII bytes or empty, counts as none, so every
// request reaches the capture server directly with a plain path in its request line.
TEST_F(WebRequestTest, BlankProxyConnectsDirectly) {
    // Not even the proxy of the environment may be used.
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    for (const char* proxy : {"   ", "\xA1\xA1 \xA1\xA1", ""}) {
        webRequest(server.origin() + "/direct", {}, proxy);
    }
    // Unset before the assertion below, so a failure cannot leave the variable set for later
    // tests.
    unsetenv("http_proxy");
    ASSERT_TRUE(server.waitForRequests(3, 5s));
    for (const std::string& raw : server.requests())
        EXPECT_EQ(parseRequest(raw).requestLine, "GET /direct HTTP/1.1");
}

// Through a proxy, the request line carries the full address, Host names the target with its port
// only when one is written, and the Referer is the full address.
TEST_F(WebRequestTest, ProxyGetsTheAbsoluteAddress) {
    server.script({{httpReply(200, "via proxy")}, {httpReply(200, "again")}});
    // The target host does not exist: only the proxy is ever reached. no_proxy must not
    // take the proxy away.
    setenv("no_proxy", "*", 1);
    const Text proxy = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(webRequest("http://pics.example:81/a/b?x=1", {}, proxy), "via proxy");
    EXPECT_EQ(webRequest("http://pics.example/c", {}, proxy), "again");
    unsetenv("no_proxy");
    const auto first = request(0);
    EXPECT_EQ(first.requestLine, "GET http://pics.example:81/a/b?x=1 HTTP/1.1");
    EXPECT_EQ(first.header("Host"), "pics.example:81");
    EXPECT_EQ(first.header("Referer"), "http://pics.example:81/a/b?x=1");
    EXPECT_EQ(request(1).requestLine, "GET http://pics.example/c HTTP/1.1");
}

// The first try goes without credentials, and only the 401 challenge brings a repeat with a Basic
// Authorization line. The third scripted reply is a challenge again, for the blank-user call.
TEST_F(WebRequestTest, SignsOnWhenTheServerAsks) {
    const ScriptedReply challenge{
        httpReply(401, "who?", "WWW-Authenticate: Basic realm=\"album\"\r\n")};
    server.script({challenge, {httpReply(200, "welcome")}, challenge});
    EXPECT_EQ(webRequest(server.origin() + "/private", {}, {}, "user", "p w"), "welcome");
    EXPECT_EQ(request(0).header("Authorization"), "");
    EXPECT_EQ(request(1).header("Authorization"), "Basic dXNlcjpwIHc="); // user:p w

    // A blank user name is none: the challenge goes unanswered.
    EXPECT_EQ(webRequest(server.origin() + "/private", {}, {}, " \xA1\xA1", "secret"), "who?");
    EXPECT_EQ(request(2).header("Authorization"), "");
    // No fourth request arrives: the unanswered challenge is not retried.
    EXPECT_FALSE(server.waitForRequests(4, 200ms));
}

// Every byte at or below space, and from 0x7F up, is percent-escaped, while the existing %41 stays
// as it is. So the CR LF cannot start a header line, and the Referer uses the same escaped form.
TEST_F(WebRequestTest, AddressBytesCannotBreakTheRequest) {
    // A user name with a space, CR LF and GBK bytes, as the album index address gets it.
    const Text address = server.origin() + "/a b\r\nX-Injected: 1\xD5\xC5\x7F%41/album";
    webRequest(address);
    const auto r = request();
    EXPECT_EQ(r.requestLine, "GET /a%20b%0D%0AX-Injected:%201%D5%C5%7F%41/album HTTP/1.1");
    EXPECT_EQ(r.header("X-Injected"), "");
    EXPECT_EQ(r.header("Referer"), escapeRequestTarget(address));
    // Exactly three default lines follow the leading ones (Accept, Referer, language), so nothing
    // was split off the address.
    EXPECT_EQ(r.headers.size(), leadingLines().size() + 3);
}

// Builds all 256 byte values and the expected result: bytes 0x21 to 0x7E stay, and any other byte
// becomes % and two upper-case hex digits.
TEST(RequestTarget, EscapesOnlyWhatCannotStandRaw) {
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    const Text escaped = escapeRequestTarget(all);
    std::string expected;
    for (int c = 0; c < 256; ++c) {
        if (c <= 0x20 || c >= 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            expected += hex;
        } else {
            expected.push_back(static_cast<char>(c));
        }
    }
    EXPECT_EQ(escaped, expected);
}

// How long webRequest took against a server that never answers, with a time-out of 1 s.
template <typename Call> std::chrono::milliseconds timed(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// The queue keeps serving the mouse thread's events while webRequest waits, yet the wait still
// ends about 1 s after it began rather than restarting with each event.
TEST_F(WebRequestTest, TimeOutIsOneDeadlineEvenWhileEventsKeepComing) {
    // This reply never comes, so only the time-out can end the call.
    server.setResponder([](const std::string&) { return ScriptedReply{{}, 0ms, true}; });
    QueuePort port;
    setWindowPort(&port);
    // A user moving the mouse: an event every few milliseconds for the whole wait.
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    std::thread mouse([&] {
        while (!stop) {
            port.post([&] { ++served; });
            std::this_thread::sleep_for(5ms);
        }
    });
    Bytes result = "junk";
    const auto took =
        timed([&] { result = webRequest(server.origin() + "/never", {}, {}, {}, {}, {}, {}, 1); });
    stop = true;
    mouse.join();
    // Cleared before the local port goes out of scope, so no window port is left pointing at it.
    setWindowPort(nullptr);
    EXPECT_EQ(result, "");
    EXPECT_GE(took, 1000ms);
    // The upper bound allows 300 ms of slack over the 1 s time-out.
    EXPECT_LT(took, 1300ms);
    EXPECT_GT(served.load(), 50); // the window thread kept serving events while it waited
}

// On the real event loop: the reply must end the wait at once (the wait itself would last
// the whole 90 s), timers keep firing meanwhile, and a dead server still ends at the deadline.
TEST_F(WebRequestTest, OnTheQtEventLoop) {
    QtWindowPort port(nullptr, nullptr);
    setWindowPort(&port);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    // The first reply comes after 300 ms and the second never does. The quick call has no
    // time-out, so only the reply can end it under 1 s, and more than ten ticks of the 10 ms timer
    // show the loop kept running.
    server.script({{httpReply(200, "quick"), 300ms}, {{}, 0ms, true}});
    const auto quick = timed([&] { EXPECT_EQ(webRequest(server.origin() + "/q"), "quick"); });
    EXPECT_LT(quick, 1000ms);
    EXPECT_GT(ticks, 10);
    const auto dead = timed(
        [&] { EXPECT_EQ(webRequest(server.origin() + "/d", {}, {}, {}, {}, {}, {}, 1), ""); });
    EXPECT_GE(dead, 1000ms);
    EXPECT_LT(dead, 1300ms);
    setWindowPort(nullptr);
}

// No window port is set here; the wait on a plain thread still ends at the time-out.
TEST_F(WebRequestTest, TimeOutOnAWorkerThread) {
    server.setResponder([](const std::string&) { return ScriptedReply{{}, 0ms, true}; });
    Bytes result = "junk";
    std::chrono::milliseconds took{};
    std::thread worker([&] {
        took = timed(
            [&] { result = webRequest(server.origin() + "/never", {}, {}, {}, {}, {}, {}, 1); });
    });
    worker.join();
    EXPECT_EQ(result, "");
    EXPECT_GE(took, 1000ms);
    EXPECT_LT(took, 1300ms);
}

// The first call gives up at 1 s while its reply is still 500 ms away; the second must get its own
// reply, not the late one.
TEST_F(WebRequestTest, ALateReplyIsNeverUsed) {
    server.script({{httpReply(200, "late"), 1500ms}, {httpReply(200, "fresh")}});
    EXPECT_EQ(webRequest(server.origin() + "/slow", {}, {}, {}, {}, {}, {}, 1), "");
    // The abandoned exchange gets its reply while the next one runs; each keeps its own.
    EXPECT_EQ(webRequest(server.origin() + "/next"), "fresh");
    EXPECT_TRUE(server.waitForReplies(2, 3s));
    std::this_thread::sleep_for(100ms); // let the abandoned worker finish under the sanitizers
}

TEST_F(WebRequestTest, NoTimeOutMeansMoreThanASecond) {
    server.script({{httpReply(200, "patience"), 1200ms}});
    EXPECT_EQ(webRequest(server.origin() + "/slow"), "patience");
}

// Page workers fetch from crew threads, several exchanges at once.
std::atomic<int> pageFailures{0};
// Set before runCrew starts the workers, and only read by them.
std::string pageOrigin;
constexpr int pageCount = 40;

// Each crew thread takes numbers until take returns 0; n is one above the page index, so pages 0
// to 39 are fetched. A wrong body is counted for the test thread to check.
void pageWorker() {
    CrewShift shift;
    while (int n = shift.take(pageCount)) {
        const Bytes body = webRequest(pageOrigin + "/index/" + std::to_string(n - 1));
        if (body != "page " + std::to_string(n - 1))
            ++pageFailures;
    }
}

class CrewRequests : public test::StateFixture {};

TEST_F(CrewRequests, EveryPageArrivesOnce) {
    HttpCapture server;
    server.setResponder([](const std::string& raw) {
        const std::string line = parseRequest(raw).requestLine;
        // For "GET /index/7 HTTP/1.1", the page number starts 11 characters in; find(' ', 4) skips
        // the space after GET and finds 12, so substr(11, 1) gives "7".
        const std::string page = line.substr(11, line.find(' ', 4) - 11); // "GET /index/N"
        return ScriptedReply{httpReply(200, "page " + page)};
    });
    cookieStore().clear();
    pageOrigin = server.origin();
    pageFailures = 0;
    ASSERT_TRUE(runCrew(&pageWorker));
    EXPECT_EQ(pageFailures.load(), 0);
    // Exactly 40 requests means no page was fetched twice or skipped, while the bodies confirm
    // that each worker got the page it asked for.
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(pageCount));
}

} // namespace
} // namespace pv
