// Transient failures tried again, and connections kept alive from one transfer to the next,
// against a capturing server on 127.0.0.1.
#include "core/crew.h"
#include "support/deadline.h"
#include "support/httpcapture.h"
#include "support/testsupport.h"
#include "web/httpget.h"
#include "web/retries.h"
#include "web/transferthreads.h"
#include "web/webrequest.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace pv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::HttpCapture;
using test::httpReply;
using test::ScriptedReply;

// Polls `done` every 10 ms. It returns true as soon as `done` holds and false once the timeout has
// passed, and `done` is always tested before the clock.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Sets the pauses for one test and puts back those of the test main.
class PausesFor {
public:
    // The current pauses are saved in the constructor and restored in the destructor, so the
    // pauses last as long as the object.
    explicit PausesFor(RetryPauses pauses) : before_(settings().retryPauses) {
        test::changeSettings([&](Settings& s) { s.retryPauses = pauses; });
    }
    ~PausesFor() {
        test::changeSettings([this](Settings& s) { s.retryPauses = before_; });
    }

private:
    RetryPauses before_;
};

const ScriptedReply dropped{{}, 0ms, false, true};
// The body is "page " followed by the code, so status(503) yields "page 503", which
// StayWithinTheTimeOut expects back from webRequest.
ScriptedReply status(int code, const std::string& headers = {}) {
    return {httpReply(code, "page " + std::to_string(code), headers)};
}

struct RetryCase {
    const char* name;
    std::vector<ScriptedReply> first; // the answers to the first tries
    ScriptedReply rest;               // to every later one
    bool saved;
    std::size_t requests;
};

// gtest prints only the case name instead of dumping the reply scripts.
void PrintTo(const RetryCase& c, std::ostream* os) {
    *os << c.name;
}

class TransientFailures : public ::testing::TestWithParam<RetryCase> {};

// The sink's reset clears `body`, so a saved case must end holding exactly "jpeg" even after a
// cut-off try.
TEST_P(TransientFailures, AreTriedAgainAtMostTwice) {
    test::Deadline deadline(15s, "the retries");
    const RetryCase& c = GetParam();
    HttpCapture server;
    server.script(c.first);
    server.setResponder([&c](const std::string&) { return c.rest; });
    Bytes body;
    const TransferResult r = httpFetchTo(
        server.origin() + "/pic/1.jpg",
        [&](const char* data, std::size_t n) {
            body.append(data, n);
            return true;
        },
        [&] { body.clear(); }, FetchLimits{5s, 10s});
    EXPECT_EQ(r.ok, c.saved);
    EXPECT_EQ(body, c.saved ? Bytes("jpeg") : Bytes());
    EXPECT_EQ(server.requests().size(), c.requests);
}

const ScriptedReply picture{httpReply(200, "jpeg")};
const ScriptedReply cutOff{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf"};

// The codes 408, 429, 500, 502, 503 and 504, a dropped connection and a cut-off body are retried,
// up to three requests in all. The codes 400, 403, 404, 410 and 501 end after one request.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransientFailures,
    ::testing::Values(
        RetryCase{"Busy503TwiceThenSaved", {status(503), status(503)}, picture, true, 3},
        RetryCase{"Timeout408Once", {status(408)}, picture, true, 2},
        RetryCase{"TooMany429Once", {status(429)}, picture, true, 2},
        RetryCase{"Error500Once", {status(500)}, picture, true, 2},
        RetryCase{"BadGateway502Once", {status(502)}, picture, true, 2},
        RetryCase{"GatewayTimeout504Once", {status(504)}, picture, true, 2},
        RetryCase{"DroppedOnce", {dropped}, picture, true, 2},
        RetryCase{"CutOffOnceStartsAfresh", {cutOff}, picture, true, 2},
        RetryCase{"Busy503ForEver", {}, status(503), false, 3},
        RetryCase{"DroppedForEver", {}, dropped, false, 3},
        RetryCase{"NotFound404", {status(404)}, picture, false, 1},
        RetryCase{"Forbidden403", {status(403)}, picture, false, 1},
        RetryCase{"BadRequest400", {status(400)}, picture, false, 1},
        RetryCase{"Gone410", {status(410)}, picture, false, 1},
        RetryCase{"NotImplemented501", {status(501)}, picture, false, 1},
        // A server that asks for more than ten seconds has answered for good.
        RetryCase{"RetryAfterTooLong", {status(503, "Retry-After: 60\r\n")}, picture, false, 1}),
    [](const auto& p) { return std::string(p.param.name); });

// When each request arrived, from the first.
class ArrivalClock {
public:
    // The responder may run on the server's thread, so arrival times are kept under a mutex. The
    // reply passes through unchanged.
    ScriptedReply note(const ScriptedReply& reply) {
        std::lock_guard lock(mutex_);
        arrivals_.push_back(Clock::now());
        return reply;
    }
    // With n arrivals there are n - 1 gaps. Three requests give two gaps.
    std::vector<std::chrono::milliseconds> gaps() {
        std::lock_guard lock(mutex_);
        std::vector<std::chrono::milliseconds> out;
        for (std::size_t i = 1; i < arrivals_.size(); ++i)
            out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(arrivals_[i] -
                                                                                arrivals_[i - 1]));
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<Clock::time_point> arrivals_;
};

// Three 503s give two gaps. Each gap must be at least its configured pause, 150 ms and then 600
// ms, with up to 400 ms of slack.
TEST(RetryPauses, GrowFromTryToTry) {
    PausesFor pauses({150ms, 600ms});
    HttpCapture server;
    ArrivalClock clock;
    server.setResponder([&](const std::string&) { return clock.note(status(503)); });
    EXPECT_EQ(httpGet(server.origin() + "/abpic/1.jpg"), "");
    const auto gaps = clock.gaps();
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_GE(gaps[0], 150ms);
    EXPECT_LT(gaps[0], 550ms);
    EXPECT_GE(gaps[1], 600ms);
    EXPECT_LT(gaps[1], 1000ms);
}

// Retry-After: 1 replaces the configured pause, so the one gap is about a second.
TEST(RetryPauses, RetryAfterIsWaitedOut) {
    HttpCapture server;
    ArrivalClock clock;
    std::atomic<int> requests{0};
    server.setResponder([&](const std::string&) {
        return clock.note(requests++ == 0 ? status(503, "Retry-After: 1\r\n") : picture);
    });
    EXPECT_EQ(httpGet(server.origin() + "/abpic/1.jpg"), "jpeg");
    const auto gaps = clock.gaps();
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_GE(gaps[0], 950ms);
    EXPECT_LT(gaps[0], 1600ms);
}

// A Retry-After up to the longest a user waits is waited out; a second more and the busy
// reply is final.
TEST(RetryPauses, RetryAfterUpToTheLongestIsWaitedOut) {
    test::Deadline deadline(15s, "the retries");
    PausesFor pauses({20ms, 60ms, 1s});
    const struct {
        const char* retryAfter;
        std::size_t requests;
        std::chrono::milliseconds gap; // at least, before the second request
    } cases[] = {{"0", 2, 0ms}, {"1", 2, 950ms}, {"2", 1, 0ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retryAfter);
        HttpCapture server;
        ArrivalClock clock;
        std::atomic<int> requests{0};
        server.setResponder([&](const std::string&) {
            return clock.note(
                requests++ == 0 ? status(503, "Retry-After: " + std::string(c.retryAfter) + "\r\n")
                                : picture);
        });
        EXPECT_EQ(httpGet(server.origin() + "/abpic/1.jpg"), c.requests == 2 ? "jpeg" : "");
        EXPECT_EQ(server.requests().size(), c.requests);
        const auto gaps = clock.gaps();
        // Gaps are checked only when both requests were noted. A missing arrival shows up in the
        // request-count check instead.
        if (c.requests == 2 && gaps.size() == 1) {
            EXPECT_GE(gaps[0], c.gap);
            EXPECT_LT(gaps[0], c.gap + 600ms);
        }
    }
}

// A refused connection is tried three times, with pauses of 200 ms and then 300 ms, so the call
// takes at least 500 ms.
TEST(RetryPauses, ARefusedConnectionIsTriedAgain) {
    PausesFor pauses({200ms, 300ms});
    test::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const auto start = Clock::now();
    const TransferResult r = httpFetchTo(
        refusing.origin() + "/pic/1.jpg", [](const char*, std::size_t) { return true; }, {},
        FetchLimits{2s, 10s});
    const auto took = Clock::now() - start;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.tries, 3);
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 3s);
}

TEST(WebRequestRetries, ABusyPageIsFetchedAgain) {
    HttpCapture server;
    // webRequest retries as httpGet does: a 503, then a dropped connection, then the page, which
    // makes three requests.
    server.script({status(503), dropped});
    server.setResponder([](const std::string&) { return ScriptedReply{httpReply(200, "page")}; });
    EXPECT_EQ(webRequest(server.origin() + "/index/1"), "page");
    EXPECT_EQ(server.requests().size(), 3u);
}

// No try starts once the time-out would be over: the pause is waited out only when the next
// try still fits in, and the caller never waits past its time-out.
TEST(WebRequestRetries, StayWithinTheTimeOut) {
    HttpCapture server;
    server.setResponder([](const std::string&) { return status(503, "Retry-After: 1\r\n"); });
    const auto start = Clock::now();
    // The trailing 2 is the time-out in seconds. Requests go out at 0 s and 1 s, and a third would
    // start at 2 s, so none is made. The body of the last 503 reply comes back.
    EXPECT_EQ(webRequest(server.origin() + "/index/1", {}, {}, {}, {}, {}, {}, 2), "page 503");
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(server.requests().size(), 2u) << "at 0 s and 1 s; a third would start at 2 s";
}

// Transfers one after the other, from any thread, go over one connection.
TEST(KeptAlive, OneConnectionForTransfersInTurn) {
    HttpCapture server;
    server.setKeepAlive(true);
    server.setResponder([](const std::string&) { return ScriptedReply{httpReply(200, "x")}; });
    for (int i = 0; i < 10; ++i) {
        // Alternating httpGet and webRequest over one accepted connection shows that both reuse
        // the same kept-alive connection.
        EXPECT_EQ(httpGet(server.origin() + "/abpic/" + std::to_string(i)), "x");
        EXPECT_EQ(webRequest(server.origin() + "/index/" + std::to_string(i)), "x");
    }
    EXPECT_EQ(server.requests().size(), 20u);
    EXPECT_EQ(server.connectionsAccepted(), 1u);
}

// A connection the server closed is not used again: the next transfer opens a new one and
// nothing is lost.
TEST(KeptAlive, AConnectionTheServerClosedIsReplaced) {
    HttpCapture server;
    server.setKeepAlive(true);
    server.setResponder([](const std::string&) {
        ScriptedReply r{httpReply(200, "x")};
        // closeAfter makes the server close after each reply. That forces five connections for
        // five transfers, and each transfer still gets its "x".
        r.closeAfter = true;
        return r;
    });
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(httpGet(server.origin() + "/abpic/" + std::to_string(i)), "x");
    EXPECT_EQ(server.requests().size(), 5u);
    EXPECT_EQ(server.connectionsAccepted(), 5u);
}

// fetchingWorker is handed to runCrew as a plain function, so it reads its origin and failure
// count from these globals.
std::string crewOrigin;
std::atomic<int> crewFailures{0};
constexpr int crewItems = 200;

void fetchingWorker() {
    CrewShift shift;
    // take returns the next item number, and 0 when the crew's items are used up, which ends the
    // loop. Odd numbers go through httpGet and even ones through webRequest.
    while (int n = shift.take(crewItems)) {
        const Text address = crewOrigin + "/" + std::to_string(n);
        if ((n % 2 ? httpGet(address) : webRequest(address)) != "x")
            ++crewFailures;
    }
}

class KeptAliveCrews : public test::StateFixture {};

// Crew after crew, ten transfers at a time: about ten connections in all, not one each.
TEST_F(KeptAliveCrews, ShareTheConnections) {
    HttpCapture server;
    server.setKeepAlive(true);
    server.setResponder([](const std::string&) { return ScriptedReply{httpReply(200, "x")}; });
    crewOrigin = server.origin();
    crewFailures = 0;
    for (int crew = 0; crew < 3; ++crew)
        ASSERT_TRUE(runCrew(&fetchingWorker));
    EXPECT_EQ(crewFailures.load(), 0);
    EXPECT_EQ(server.requests().size(), 3u * crewItems);
    // Three crews make 600 requests in all, yet may open at most twice crewSize connections
    // between them.
    EXPECT_LE(server.connectionsAccepted(), 2u * crewSize);
}

// An idle transfer thread ends after a while, and its connections close with it.
TEST(KeptAlive, IdleConnectionsCloseAfterAWhile) {
    // With a 200 ms idle time, the transfer thread ends well within waitUntil's 3 s. The server
    // has no responder, so both bodies come back empty.
    test::changeSettings([](Settings& s) { s.transferThreadIdleTime = 200ms; });
    HttpCapture server;
    server.setKeepAlive(true);
    EXPECT_EQ(httpGet(server.origin() + "/a"), "");
    EXPECT_TRUE(waitUntil([] { return transferThreadCount() == 0; }, 3s));
    test::changeSettings([](Settings& s) { s.transferThreadIdleTime = 30s; });
    // The first thread has ended and its connection closed with it, so this transfer must open a
    // second connection.
    EXPECT_EQ(httpGet(server.origin() + "/b"), "");
    EXPECT_EQ(server.connectionsAccepted(), 2u);
}

} // namespace
} // namespace pv
