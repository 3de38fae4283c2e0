// The host over HTTPS: the same pages with https:// addresses, and every bound it holds over
// plain HTTP held over TLS too (deadlines from the first byte of the handshake, idle
// connections, connection limits, pipelined requests).
#include "rawclient.h"
#include "tlsclient.h"

#include "albumhost/albumhost.h"
#include "support/testcertificates.h"

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace albumhost::test {
namespace {

using Clock = std::chrono::steady_clock;
using pv::test::TestCertificates;

// Whole milliseconds on the steady clock since start.
long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The search resumes one past each match, so overlapping occurrences are counted too.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class TlsHost : public ::testing::Test {
protected:
    // Raises the soft open-file limit to the hard one, since one test holds 400 connections at
    // once on top of the host's own.
    static void SetUpTestSuite() {
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        // Certificates are made once for the whole suite and shared by every test, then deleted in
        // TearDownTestSuite.
        certificates = new TestCertificates();
    }
    static void TearDownTestSuite() {
        delete certificates;
        certificates = nullptr;
    }
    // Each test fails at once if making the certificates failed.
    void SetUp() override { ASSERT_TRUE(certificates->ok()) << certificates->error(); }
    // Member "m": one album of 30 pictures (two pages).
    void start(HostOptions options) {
        host = std::make_unique<AlbumHost>(options);
        host->addAlbum("m", {"相册", numberedPictures(30, 40, 30)});
        ASSERT_TRUE(host->start()) << host->error();
        // Also checks that the started host really serves TLS.
        ASSERT_TRUE(host->tls());
    }
    HostOptions tlsOptions() const { return pv::test::ownMembersTlsHost(*certificates); }
    std::string ca() const { return certificates->caFile(); }

    static TestCertificates* certificates;
    std::unique_ptr<AlbumHost> host;
};
TestCertificates* TlsHost::certificates = nullptr;

// With no publicName, addresses use the listening address, as host->url("") gives it; with one,
// they use https and that name.
TEST_F(TlsHost, PagesGiveHttpsAddressesAndEverythingAnswersAsOverHttp) {
    struct Case {
        const char* publicName;
        std::string origin; // empty: the listening address
    } cases[] = {{"", ""}, {"pics.example:9443", "https://pics.example:9443"}};
    for (const Case& c : cases) {
        HostOptions options = tlsOptions();
        options.publicName = c.publicName;
        start(options);
        const std::string origin = c.origin.empty() ? host->url("") : c.origin;
        EXPECT_EQ(host->url("/m/album"), "https://" + host->hostAndPort() + "/m/album");

        bool clean = false;
        // clean reports whether the answer ended with a TLS close_notify.
        RawReply index = tlsGet(host->port(), ca(), "/m/album", {}, 5000, &clean);
        EXPECT_EQ(index.status, 200);
        EXPECT_NE(index.body.find("/m/album/1"), std::string::npos);
        EXPECT_TRUE(clean) << "an answer over TLS ends with a close_notify";
        for (const char* page : {"/m/album/1", "/m/album/1/index/1"}) {
            RawReply album = tlsGet(host->port(), ca(), page);
            ASSERT_EQ(album.status, 200) << page;
            EXPECT_EQ(album.body, host->contentAt(page)) << page;
            // The 30 pictures split as 24 on the first page and 6 on the second.
            const std::size_t pictures = page == std::string("/m/album/1") ? 24 : 6;
            for (const std::string kind : {"/abpic/", "/pic/"}) {
                const std::string path = "/m/album/1" + kind;
                EXPECT_GE(count(album.body, origin + path), pictures) << page << kind;
                EXPECT_EQ(count(album.body, origin + path), count(album.body, path)) << page;
            }
            EXPECT_EQ(count(album.body, "http://"), 0u) << page;
        }
        const PictureInfo picture = host->albums("m").at(0).pictures.at(29);
        RawReply thumbnail = tlsGet(host->port(), ca(), picture.thumbnailPath);
        EXPECT_EQ(thumbnail.status, 200);
        EXPECT_EQ(thumbnail.body, host->contentAt(picture.thumbnailPath));
        const std::string full = host->contentAt(picture.picturePath);
        // "bytes=10-" must give 206 and the picture without its first 10 bytes.
        RawReply part = tlsGet(host->port(), ca(), picture.picturePath, {"Range: bytes=10-"});
        EXPECT_EQ(part.status, 206);
        EXPECT_EQ(part.body, full.substr(10));
        // Stopped before the next case's start replaces the host.
        host->stop();
    }
}

// Plain HTTP sent to the TLS port must get no HTTP answer. The connection is closed in under a
// second, well before the 2 s read deadline.
TEST_F(TlsHost, APlainRequestOrAnUntrustedClientGetsNoPage) {
    start(tlsOptions());
    const auto start = Clock::now();
    RawReply plain = rawGet(host->port(), "/m/album", {}, 2000);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.raw.find("HTTP/1.1"), std::string::npos);
    EXPECT_FALSE(plain.timedOut) << "closed at once, not at a deadline";
    EXPECT_LT(millisecondsSince(start), 1000);

    // A client trusting another authority refuses the host's certificate.
    TestCertificates other;
    ASSERT_TRUE(other.ok()) << other.error();
    // TCP connects, but the handshake fails, because the host's certificate is not signed by the
    // other authority.
    TlsClient stranger(host->port(), other.caFile(), {}, 2000);
    EXPECT_TRUE(stranger.connected());
    EXPECT_FALSE(stranger.ok());
}

// A 600 ms request deadline and a 200 ms idle deadline, far enough apart that each close shows
// which deadline applied.
TEST_F(TlsHost, DeadlinesCountTheHandshakeAsPartOfTheFirstRequest) {
    HostOptions options = tlsOptions();
    options.requestTimeoutMs = 600;
    options.idleTimeoutMs = 200;
    start(options);
    const std::string hello = clientHello();
    // Over 100 bytes, so that half a hello is a real partial hello.
    ASSERT_GT(hello.size(), 100u);

    // Once a hello has begun: the request deadline, however the bytes come.
    struct Unshaken {
        const char* what;
        std::string sent;
        bool dribble; // one byte every 40 ms
    } unshaken[] = {
        {"half a hello", hello.substr(0, hello.size() / 2), false},
        {"a hello a byte at a time", hello, true},
    };
    for (const Unshaken& c : unshaken) {
        const int fd = connectTo(host->port());
        ASSERT_GE(fd, 0);
        const auto start = Clock::now();
        bool closed = false;
        if (c.dribble) {
            // After each byte, up to 40 ms is spent watching for a close, and sending stops as
            // soon as the host closes.
            for (std::size_t i = 0; i < c.sent.size() && !closed; ++i)
                closed = !sendAll(fd, c.sent.substr(i, 1)) || closedWithin(fd, 40);
            closed = closed || closedWithin(fd, 2000);
        } else {
            ASSERT_TRUE(sendAll(fd, c.sent));
            closed = closedWithin(fd, 2000);
        }
        const long long took = millisecondsSince(start);
        EXPECT_TRUE(closed) << c.what;
        // At least 500 ms shows that the 200 ms idle deadline was not applied once hello bytes had
        // begun.
        EXPECT_GE(took, 500) << c.what << ": the request deadline, not the idle one";
        EXPECT_LT(took, 1500) << c.what;
        ::close(fd);
    }

    // Before it, as over HTTP, the idle deadline until a byte comes.
    {
        const int fd = connectTo(host->port());
        ASSERT_GE(fd, 0);
        const auto start = Clock::now();
        // With nothing sent, the 200 ms idle deadline must close the connection, between 150 and
        // 500 ms.
        EXPECT_TRUE(closedWithin(fd, 2000)) << "nothing sent";
        EXPECT_GE(millisecondsSince(start), 150) << "nothing sent";
        EXPECT_LT(millisecondsSince(start), 500) << "nothing sent: the idle deadline";
        ::close(fd);
    }

    // After it: the idle deadline until a request begins, then the request deadline.
    struct Shaken {
        const char* what;
        std::string sent;
        long long least;
        long long most;
    } shaken[] = {
        {"idle", "", 150, 500},
        {"headers never ended", "GET /m/album HTTP/1.1\r\nHost: x\r\n", 500, 1500},
    };
    for (const Shaken& c : shaken) {
        // The handshake is done here. With nothing sent, the idle deadline applies; with
        // unfinished headers, the request deadline does.
        TlsClient client(host->port(), ca());
        ASSERT_TRUE(client.ok()) << client.error();
        const auto start = Clock::now();
        if (!c.sent.empty()) {
            ASSERT_TRUE(client.send(c.sent));
        }
        RawReply reply;
        client.readReply(reply, 2000, true);
        const long long took = millisecondsSince(start);
        EXPECT_FALSE(reply.timedOut) << c.what;
        // An empty raw with timedOut false means the host closed without any answer before the
        // client's 2 s ran out.
        EXPECT_TRUE(reply.raw.empty()) << c.what;
        EXPECT_GE(took, c.least) << c.what;
        EXPECT_LT(took, c.most) << c.what;
    }
}

TEST_F(TlsHost, ConnectionsPastTheLimitsAreClosedAtOnceWithoutAHandshake) {
    struct Case {
        const char* what;
        int perClient;
        int total;
        const char* otherClient; // still served
    } cases[] = {
        {"per client", 3, 100, "127.0.0.3"},
        {"in all", 100, 3, nullptr},
    };
    for (const Case& c : cases) {
        HostOptions options = tlsOptions();
        options.maxConnectionsPerClient = c.perClient;
        options.maxConnections = c.total;
        start(options);
        std::vector<std::unique_ptr<TlsClient>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<TlsClient>(host->port(), ca(), "127.0.0.2"));
            ASSERT_TRUE(held.back()->ok()) << c.what << " " << i << ": " << held.back()->error();
        }
        // Closed on without a byte: a 503 in plain text would only garble the handshake.
        const int extra = connectTo(host->port(), "127.0.0.2");
        ASSERT_GE(extra, 0);
        const auto start = Clock::now();
        std::string answer;
        // The result is ignored, since the host may close before or during this send.
        sendAll(extra, clientHello()); // may find the connection closed already
        EXPECT_TRUE(closedWithin(extra, 1000, &answer)) << c.what;
        EXPECT_LT(millisecondsSince(start), 500) << c.what;
        EXPECT_EQ(answer, "") << c.what;
        ::close(extra);
        // Only in the per-client case: a different address is still under its own limit and the
        // total of 100 is not reached.
        if (c.otherClient) {
            TlsClient other(host->port(), ca(), c.otherClient);
            ASSERT_TRUE(other.ok()) << c.what << ": " << other.error();
            ASSERT_TRUE(other.send(getRequest(host->port(), "/m/album", {})));
            RawReply reply;
            other.readReply(reply, 2000, false);
            EXPECT_EQ(reply.status, 200) << c.what;
        }
        // Once one is closed, there is room again.
        held.pop_back();
        bool served = false;
        for (int i = 0; i < 50 && !served; ++i) {
            served = tlsGet(host->port(), ca(), "/m/album", {}, 1000).status == 200;
            if (!served)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(served) << c.what;
        host->stop();
    }
}

TEST_F(TlsHost, PipelinedAndKeptAliveRequestsAreAnsweredEveryOneInOrder) {
    HostOptions options = tlsOptions();
    options.idleTimeoutMs = 2000;
    start(options);
    const auto pictures = host->albums("m").at(0).pictures;
    // The first answer waits, so that the other requests arrive meanwhile and are taken from
    // the socket together. In one record, they reach the host decrypted at once; each in a
    // record of its own, those after the next one wait inside the TLS stream, where waiting
    // on the socket would not see them.
    host->addFault({pictures.at(0).thumbnailPath, Fault::delay, 150});
    for (const bool ownRecords : {false, true}) {
        TlsClient client(host->port(), ca());
        ASSERT_TRUE(client.ok()) << client.error();
        std::string requests;
        for (const PictureInfo& p : pictures) {
            // Keep-alive requests with no Connection: close, so every one is answered on this
            // socket.
            const std::string one = "GET " + p.thumbnailPath + " HTTP/1.1\r\nHost: x\r\n\r\n";
            requests += one;
            if (ownRecords) {
                ASSERT_TRUE(client.send(one));
            }
        }
        if (!ownRecords) {
            ASSERT_TRUE(client.send(requests));
        }
        std::string raw;
        std::vector<RawReply> replies;
        const auto start = Clock::now();
        // Read in 200 ms slices until every answer is split out, 5 s pass, or the host closes,
        // which shows as an empty read that did not time out.
        while (replies.size() < pictures.size() && millisecondsSince(start) < 5000) {
            RawReply more;
            client.readReply(more, 200, true);
            raw += more.raw;
            // The whole collected stream is split again each time, so answers cut across slices
            // come out whole.
            replies = splitReplies(raw);
            if (more.raw.empty() && !more.timedOut)
                break; // closed
        }
        ASSERT_EQ(replies.size(), pictures.size()) << ownRecords;
        for (std::size_t i = 0; i < replies.size(); ++i)
            EXPECT_EQ(replies[i].body, host->contentAt(pictures[i].thumbnailPath)) << i;
        // Under 1500 ms, well below the 2000 ms idle deadline, so no request waited for it.
        EXPECT_LT(millisecondsSince(start), 1500) << "none waited for the idle deadline";

        // A request after a pause on the same connection: the connection waited for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(client.send("GET /m/album HTTP/1.1\r\nHost: x\r\n\r\n"));
        RawReply later;
        client.readReply(later, 1000, false);
        EXPECT_EQ(later.status, 200);
    }
}

TEST_F(TlsHost, HandshakesLeftUndoneAndIdleConnectionsLeaveANormalClientServedAtOnce) {
    start(tlsOptions());
    const std::string hello = clientHello();
    Held undone;
    std::vector<std::unique_ptr<TlsClient>> idle;
    for (int i = 0; i < 300; ++i) {
        const int fd = connectTo(host->port(), "127.0.1." + std::to_string(2 + i / 200));
        ASSERT_GE(fd, 0) << i;
        undone.fds.push_back(fd);
        ASSERT_TRUE(sendAll(fd, hello.substr(0, hello.size() / 2)));
    }
    for (int i = 0; i < 100; ++i) {
        // 100 finished handshakes from one more address, left idle.
        idle.push_back(std::make_unique<TlsClient>(host->port(), ca(), "127.0.2.2"));
        ASSERT_TRUE(idle.back()->ok()) << i << ": " << idle.back()->error();
    }
    const auto start = Clock::now();
    // With 300 half handshakes and 100 idle connections open, a normal request must still be
    // answered within a second. Held closes the sockets when the test ends.
    EXPECT_EQ(tlsGet(host->port(), ca(), "/m/album", {}, 5000).status, 200);
    EXPECT_LT(millisecondsSince(start), 1000);
}

TEST_F(TlsHost, RoundTripsDelayTheFirstAnswerOnceMoreForTheTlsHandshake) {
    HostOptions options = tlsOptions();
    options.rttMs = 100;
    start(options);
    TlsClient client(host->port(), ca());
    ASSERT_TRUE(client.ok()) << client.error();
    long long took[2] = {};
    for (long long& ms : took) {
        const auto begin = Clock::now();
        ASSERT_TRUE(client.send("GET /m/album HTTP/1.1\r\nHost: x\r\n\r\n"));
        RawReply reply;
        client.readReply(reply, 2000, false);
        ms = millisecondsSince(begin);
        EXPECT_EQ(reply.status, 200);
    }
    // Bounds a round trip apart, which a loaded machine's delays do not bridge.
    EXPECT_GE(took[0], 300) << "TCP and TLS handshakes and the request";
    EXPECT_GE(took[1], 100);
    EXPECT_LT(took[1], 200) << "a kept-alive connection has no handshake to pay";
}

TEST_F(TlsHost, ACertificateOrKeyThatCannotServeStopsTheStartWithAReason) {
    QTemporaryDir dir;
    const std::string garbage = dir.filePath("garbage.pem").toStdString();
    // A file with a PEM header, a body that is not base64, and no end line.
    std::ofstream(garbage) << "-----BEGIN CERTIFICATE-----\nnot base64 at all\n";
    TestCertificates other;
    ASSERT_TRUE(other.ok()) << other.error();
    const std::string cert = certificates->certificateFile();
    const std::string key = certificates->keyFile();
    struct Case {
        std::string certificate;
        std::string key;
        // Text the start error must contain: the failing path, or the option name when a file is
        // not given.
        std::string named; // in the error
    } cases[] = {
        {"/nonexistent/cert.pem", key, "/nonexistent/cert.pem"},
        {cert, "/nonexistent/key.pem", "/nonexistent/key.pem"},
        {garbage, key, garbage},
        {cert, garbage, garbage},
        {cert, other.keyFile(), other.keyFile()},
        {cert, "", "--tls-key"},
        {"", key, "--tls-cert"},
    };
    for (const Case& c : cases) {
        HostOptions options = pv::test::ownMembersTlsHost(*certificates);
        options.tlsCertificateFile = c.certificate;
        options.tlsKeyFile = c.key;
        AlbumHost refused(options);
        EXPECT_FALSE(refused.start()) << c.certificate << " " << c.key;
        // A refused start must also leave the host not reporting TLS.
        EXPECT_FALSE(refused.tls());
        EXPECT_NE(refused.error().find(c.named), std::string::npos) << refused.error();
    }
}

} // namespace
} // namespace albumhost::test
