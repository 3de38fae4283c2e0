/*
 * Tests httpGet and httpFetchTo against a scripted local capture server. httpGet returns a body
 * only when the transfer completes successfully, after retries and redirects, and an empty string
 * otherwise. httpFetchTo streams the body to a sink, calls a reset callback before each new try,
 * and reports ok, the status, the number of tries and the curl error code. Further tests cover the
 * shared user agent, cookies, URL escaping, a sink that stops the transfer, and the total time-out
 * across tries.
 */
#include "web/httpget.h"

#include "support/httpcapture.h"
#include "web/cookiestore.h"
#include "web/httptransfer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::HttpCapture;
using test::httpReply;
using test::parseRequest;
using test::ScriptedReply;

// `requests` is what the server saw, while `tries` is what the transfer reports. A followed
// redirect costs two requests but only one try.
struct GetCase {
    const char* name;
    std::vector<std::string> replies; // every request beyond them gets the last one
    Bytes body;                       // what httpGet returns
    Bytes sinkSaw;                    // what httpFetchTo hands on, on its last try
    bool ok;
    long status;
    std::size_t requests;
    int tries;
};

class HttpGetReplies : public ::testing::TestWithParam<GetCase> {};

TEST_P(HttpGetReplies, ShowOnlyWholeSuccessfulBodies) {
    const GetCase& c = GetParam();
    // Each case runs twice, once through each function. Each run gets a fresh server, so the
    // request count belongs to that function alone.
    for (bool fetchTo : {false, true}) {
        HttpCapture server;
        std::vector<ScriptedReply> script;
        for (const std::string& reply : c.replies)
            script.push_back({reply});
        server.script(script);
        // The responder answers every request past the script with the last reply. In CutOff, all
        // three tries get the truncated reply.
        server.setResponder([&c](const std::string&) { return ScriptedReply{c.replies.back()}; });
        const Text address = server.origin() + "/abpic/1.jpg";
        if (!fetchTo) {
            EXPECT_EQ(httpGet(address, 5s, 5s), c.body);
        } else {
            Bytes seen;
            const TransferResult r = httpFetchTo(
                address,
                [&](const char* data, std::size_t n) {
                    seen.append(data, n);
                    return true;
                },
                [&] { seen.clear(); }, FetchLimits{5s, 5s});
            EXPECT_EQ(seen, c.sinkSaw);
            EXPECT_EQ(r.ok, c.ok);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.tries, c.tries);
        }
        EXPECT_EQ(server.requests().size(), c.requests);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpGetReplies,
    ::testing::Values(
        GetCase{"Ok", {httpReply(200, "jpeg")}, "jpeg", "jpeg", true, 200, 1, 1},
        GetCase{"NotFound", {httpReply(404, "error page")}, "", "", false, 404, 1, 1},
        // Cut off on every try: what the last try took, never shown.
        GetCase{"CutOff",
                {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf"},
                "",
                "half",
                false,
                200,
                3,
                3},
        GetCase{"CutOffOnce",
                {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", httpReply(200, "whole")},
                "whole",
                "whole",
                true,
                200,
                2,
                2},
        GetCase{"Redirected",
                {httpReply(301, "moved", "Location: /pic/1.jpg\r\n"), httpReply(200, "big")},
                "big",
                "big",
                true,
                200,
                2,
                1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(HttpGet, SharesTheUserAgentCookiesAndEscaping) {
    cookieStore().clear();
    HttpCapture server;
    server.script({{httpReply(200, "a", "Set-Cookie: seen=1; Path=/\r\n")}, {httpReply(200, "b")}});
    cookieStore().setCookie("http://127.0.0.1", "/", "sid", "abc; path=/");
    EXPECT_EQ(httpGet(server.origin() + "/abpic/\xD5\xC5 1.jpg"), "a");
    EXPECT_EQ(httpGet(server.origin() + "/abpic/2.jpg"), "b");
    ASSERT_TRUE(server.waitForRequests(2, 5s));
    const auto first = parseRequest(server.requests()[0]);
    // The non-ASCII bytes and the space are percent-escaped in the request line, each byte as %XX.
    EXPECT_EQ(first.requestLine, "GET /abpic/%D5%C5%201.jpg HTTP/1.1");
    EXPECT_EQ(first.header("User-Agent"), userAgent);
    EXPECT_EQ(first.header("Cookie"), "sid=abc");
    EXPECT_EQ(parseRequest(server.requests()[1]).header("Cookie"), "sid=abc; seen=1");
    cookieStore().clear();
}

TEST(HttpGet, ASinkThatRefusesStopsTheTransfer) {
    HttpCapture server;
    // A 1 MiB body cannot arrive in a single write, so a sink that refuses its first chunk is
    // called exactly once and the transfer ends unfinished.
    server.script({{httpReply(200, std::string(1 << 20, 'x'))}});
    std::size_t calls = 0;
    const TransferResult r = httpFetchTo(server.origin() + "/big",
                                         [&](const char*, std::size_t) {
                                             ++calls;
                                             return false;
                                         },
                                         {}, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(r.tries, 1) << "a sink that refuses is not asked again";
}

// The total time-out holds for all tries together: a host that never answers is tried
// again only while time is left.
TEST(HttpGet, GivesUpAtTheTotalTimeOut) {
    HttpCapture server;
    server.setResponder([](const std::string&) { return ScriptedReply{{}, 0ms, true}; });
    const auto start = std::chrono::steady_clock::now();
    // The total limit is 1 s here, so the server that never answers makes the call return empty
    // after about a second, not after 5 s.
    EXPECT_EQ(httpGet(server.origin() + "/never", 5s, 1s), "");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 900ms); // libcurl's timer may fire a little early
    EXPECT_LT(took, 1500ms);
}

// What went wrong reaches the caller: a host that refuses and one that never answers are
// not the same failure.
TEST(HttpGet, TellsARefusedConnectionFromATimeOut) {
    HttpCapture silent;
    silent.setResponder([](const std::string&) { return ScriptedReply{{}, 0ms, true}; });
    test::RefusingPort refusing;
    struct Case {
        std::string address;
        int error;
    };
    // A port with no listener gives CURLE_COULDNT_CONNECT, and the silent server gives
    // CURLE_OPERATION_TIMEDOUT. `r.error` holds the curl code as an int.
    for (const Case& c : {Case{refusing.origin() + "/pic/1.jpg", CURLE_COULDNT_CONNECT},
                          Case{silent.origin() + "/pic/1.jpg", CURLE_OPERATION_TIMEDOUT}}) {
        const TransferResult r = httpFetchTo(
            c.address, [](const char*, std::size_t) { return true; }, {}, FetchLimits{2s, 1s});
        EXPECT_FALSE(r.ok) << c.address;
        EXPECT_EQ(r.error, c.error) << c.address << ": " << curl_easy_strerror(CURLcode(r.error));
    }
}

} // namespace
} // namespace pv
