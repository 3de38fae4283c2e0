// The host as a model of a real network: round trips, transient faults, a slow link, and
// the count of connections a client opened.
#include "rawclient.h"

#include "albumhost/albumhost.h"

#include <chrono>
#include <gtest/gtest.h>
#include <unistd.h>

namespace albumhost::test {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds on the steady clock since start, so the timing checks do not move when the
// wall clock is changed.
long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A bare keep-alive GET with no Connection header, so the host may keep the socket open for the
// next request sent on it.
std::string request(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

// Member "n": one album with a small picture and a large one.
class LinkHost : public ::testing::Test {
protected:
    // Every test begins with a default host; a test that needs other options calls start again,
    // which replaces the host held in host.
    void SetUp() override { start({}); }
    void start(HostOptions options) {
        // Port 0 lets the system pick a free port, read back through host->port(); demo off keeps
        // the host to the member added below.
        options.port = 0;
        options.demo = false;
        host = std::make_unique<AlbumHost>(options);
        // The second picture is given its own fields so that its content is large enough for the
        // throttle test, which asserts more than 40000 bytes.
        host->addAlbum("n", {"链路", {{"small.jpg"}, {"large.jpg", "大", 2, 1600, 1200}}});
        ASSERT_TRUE(host->start()) << host->error();
        // These picture paths are what the tests request and what the fault rules are keyed on.
        small = host->albums("n").at(0).pictures.at(0).picturePath;
        large = host->albums("n").at(0).pictures.at(1).picturePath;
    }
    std::unique_ptr<AlbumHost> host;
    std::string small;
    std::string large;
};

// With rttMs 50 the first answer on a new connection must take at least two round trips (100 ms),
// and each later answer on the same socket between 50 and 90 ms.
TEST_F(LinkHost, RoundTripsDelayTheFirstAnswerTwiceAndTheNextOnce) {
    HostOptions options;
    options.rttMs = 50;
    start(options);
    const int fd = connectTo(host->port());
    ASSERT_GE(fd, 0);
    long long took[3] = {};
    for (long long& ms : took) {
        const auto begin = Clock::now();
        ASSERT_TRUE(sendAll(fd, request(small)));
        RawReply reply;
        // untilClose false returns as soon as the body reaches its Content-Length, leaving the
        // socket open for the next request.
        readReply(fd, reply, 2000, false);
        ms = millisecondsSince(begin);
        EXPECT_EQ(reply.status, 200);
    }
    ::close(fd);
    EXPECT_GE(took[0], 100) << "handshake and request";
    for (long long ms : {took[1], took[2]}) {
        EXPECT_GE(ms, 50);
        EXPECT_LT(ms, 90) << "a kept-alive connection has no handshake to pay";
    }
}

// Each case sets a fault on small that acts times times; statuses lists what each request in turn
// must get. For example, 503x2 expects 503, 503, then 200 twice, which shows that the fault is
// used up and does not come back.
TEST_F(LinkHost, TransientFaultsActTheirNumberOfTimesThenThePathAnswers) {
    struct Case {
        const char* what;
        Fault fault;
        int times;
        std::vector<int> statuses; // 0: dropped without a byte
    } cases[] = {
        {"503x2", Fault::unavailable, 2, {503, 503, 200, 200}},
        {"dropx1", Fault::drop, 1, {0, 200}},
        {"500x1", Fault::serverError, 1, {500, 200}},
    };
    for (const Case& c : cases) {
        // Cleared between cases so that a rule left from an earlier case cannot act on this one.
        host->clearFaults();
        FaultRule rule(small, c.fault);
        rule.times = c.times;
        rule.retryAfterSeconds = 7;
        host->addFault(rule);
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            // rawGet opens a fresh connection for each request, so a dropped connection cannot
            // affect the next request.
            RawReply reply = rawGet(host->port(), small, {}, 2000);
            EXPECT_EQ(reply.status, c.statuses[i]) << c.what << " request " << i + 1;
            EXPECT_FALSE(reply.timedOut) << c.what;
            // A drop closes the connection without a byte, so status stays 0 and raw stays empty;
            // timedOut false shows the socket was closed rather than left waiting.
            if (c.statuses[i] == 0) {
                EXPECT_TRUE(reply.raw.empty()) << c.what;
            } else if (c.statuses[i] == 503) {
                EXPECT_EQ(reply.header("Retry-After"), "7");
            }
        }
    }
    // Without a count the fault stays; a negative Retry-After leaves the header out.
    host->clearFaults();
    FaultRule always(small, Fault::unavailable);
    always.retryAfterSeconds = -1;
    host->addFault(always);
    for (int i = 0; i < 3; ++i) {
        RawReply reply = rawGet(host->port(), small);
        EXPECT_EQ(reply.status, 503);
        EXPECT_TRUE(reply.header("Retry-After").empty());
    }
}

// Headers must come within 300 ms and the body at the set rate. At twice the body size per second
// the whole body needs about 500 ms; at 100 bytes a second it stalls.
TEST_F(LinkHost, AThrottledBodyComesAtItsRateAfterHeadersSentAtOnce) {
    const std::size_t size = host->contentAt(large).size();
    ASSERT_GT(size, 40000u);
    struct Case {
        int bytesPerSecond;
        int readForMs;
    } cases[] = {
        {static_cast<int>(size) * 2, 2000}, // the whole body in about half a second
        {100, 600},                         // stalled: hardly a byte in half a second
    };
    for (const Case& c : cases) {
        host->clearFaults();
        FaultRule rule(large, Fault::throttle);
        rule.bytesPerSecond = c.bytesPerSecond;
        host->addFault(rule);
        const int fd = connectTo(host->port());
        ASSERT_TRUE(sendAll(fd, request(large)));
        const auto begin = Clock::now();
        RawReply head;
        // The 300 ms window only passes if the throttle holds back the body and not the headers.
        readReply(fd, head, 300, false);
        EXPECT_EQ(head.status, 200) << "headers at once, rate " << c.bytesPerSecond;
        // rest starts from the bytes head already holds, so the second read appends to them and
        // parses the whole answer.
        RawReply rest = head;
        readReply(fd, rest, c.readForMs, false);
        const long long ms = millisecondsSince(begin);
        ::close(fd);
        // For example, a 50000-byte body at 100000 bytes a second gives 500 ms.
        const double expectedMs = 1000.0 * static_cast<double>(size) / c.bytesPerSecond;
        // A finished body must have taken between 0.8 and 1.5 times the expected time, plus 100 ms
        // of slack. An unfinished one may hold no more than the rate times the elapsed time, plus
        // 20 bytes, and is allowed only when the expected time exceeds the read window.
        if (rest.complete()) {
            EXPECT_GE(ms, expectedMs * 0.8) << c.bytesPerSecond;
            EXPECT_LE(ms, expectedMs * 1.5 + 100) << c.bytesPerSecond;
        } else {
            const double seconds = static_cast<double>(ms) / 1000;
            EXPECT_LE(static_cast<double>(rest.body.size()), c.bytesPerSecond * seconds + 20)
                << c.bytesPerSecond;
            EXPECT_GT(expectedMs, c.readForMs) << "only a stalled answer may be incomplete";
        }
    }
}

// Three rawGet calls open three connections, and the four requests on one kept-alive socket open
// one more, so exactly 4 are expected.
TEST_F(LinkHost, ConnectionsAcceptedAreCountedOncePerConnection) {
    // Counting from a baseline keeps the check independent of any connection accepted before it.
    const std::uint64_t before = host->connectionsAccepted();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rawGet(host->port(), small).status, 200);
    const int fd = connectTo(host->port());
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(sendAll(fd, request(small)));
        RawReply reply;
        readReply(fd, reply, 2000, false);
        EXPECT_EQ(reply.status, 200);
    }
    ::close(fd);
    EXPECT_EQ(host->connectionsAccepted() - before, 4u);
}

} // namespace
} // namespace albumhost::test
