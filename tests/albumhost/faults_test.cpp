// Fault injection, cookies, request records, and how many connections the host serves.
#include "listingreader.h"
#include "rawclient.h"

#include "albumhost/albumhost.h"
#include "core/text.h"
#include "support/hostoptions.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace albumhost::test {
namespace {

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Member "t": album 1 of 15 pictures, 3 a page (five pages).
class FaultHost : public ::testing::Test {
protected:
    // Each test gets a fresh host, so faults, cookies and request records never carry from one
    // test into the next. With 15 pictures at 3 a page, the first album's listing has 15 / 3 = 5
    // pages. The second album exists so that tests can address a second album of the same member.
    void SetUp() override {
        HostOptions options = pv::test::ownMembersHost();
        options.picturesPerPage = 3;
        host = std::make_unique<AlbumHost>(options);
        host->addAlbum("t", {"五页", numberedPictures(15)});
        host->addAlbum("t", {"另一个", numberedPictures(2)});
        ASSERT_TRUE(host->start()) << host->error();
        // The tests rely on index 0 being the 15-picture album added first. It is copied only
        // after start(), so its paths are the ones the running host serves.
        album = host->albums("t")[0];
    }
    // Binds rawGet to this host's port. The 5000 ms default keeps a fault that never answers from
    // stalling the test for good.
    RawReply get(const std::string& target, const std::vector<std::string>& extra = {},
                 int timeoutMs = 5000) {
        return rawGet(host->port(), target, extra, timeoutMs);
    }
    std::unique_ptr<AlbumHost> host;
    AlbumInfo album;
};

// Applies one fault kind at a time to the seventh picture, clearing between them, so each check
// sees exactly one rule in force.
TEST_F(FaultHost, EachFaultDoesWhatItSays) {
    const std::string picture = album.pictures[6].picturePath;
    const std::string full = host->contentAt(picture);
    // The size floor gives the cut-off check meaning: with a tiny body, half of it could be empty
    // and match anything.
    ASSERT_GT(full.size(), 1000u);

    host->addFault({picture, Fault::serverError});
    RawReply failed = get(picture);
    EXPECT_EQ(failed.status, 500);
    EXPECT_TRUE(fields(parsers().section, failed.body).empty());

    host->clearFaults();
    host->addFault({picture, Fault::notFound});
    EXPECT_EQ(get(picture).status, 404);

    host->clearFaults();
    host->addFault({picture, Fault::drop});
    // A dropped request is accepted and then closed with no bytes written. It shows as connected,
    // not timed out, and with empty raw data.
    RawReply dropped = get(picture);
    EXPECT_TRUE(dropped.connected);
    EXPECT_FALSE(dropped.timedOut);
    EXPECT_TRUE(dropped.raw.empty()) << "not a byte of answer";

    host->clearFaults();
    host->addFault({picture, Fault::cutOff});
    // cutOff sends headers that promise the full length but only the first half of the body. For a
    // 2000-byte picture, Content-Length says 2000 while 1000 bytes arrive, so complete() is false.
    RawReply cut = get(picture);
    EXPECT_FALSE(cut.timedOut);
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.contentLength, static_cast<long long>(full.size()));
    EXPECT_EQ(cut.body, full.substr(0, full.size() / 2));
    EXPECT_FALSE(cut.complete());

    host->clearFaults();
    host->addFault({picture, Fault::hang});
    // The 300 ms timeout bounds how long the test waits on a request the host never answers.
    RawReply hung = get(picture, {}, 300);
    EXPECT_TRUE(hung.timedOut);
    EXPECT_TRUE(hung.raw.empty());

    host->clearFaults();
    // The third field is the delay in milliseconds, which the elapsed-time check below compares
    // against.
    host->addFault({picture, Fault::delay, 250});
    auto start = Clock::now();
    RawReply slow = get(picture);
    EXPECT_GE(millisecondsSince(start), 250);
    EXPECT_EQ(slow.body, full);

    host->clearFaults();
    // After clearFaults the same path serves the whole body again, so a fault leaves nothing
    // behind on its path.
    RawReply clean = get(picture);
    EXPECT_TRUE(clean.complete());
    EXPECT_EQ(clean.body, full);
    // Only the named path misbehaved: the neighbour was never touched.
    EXPECT_EQ(get(album.pictures[5].picturePath).status, 200);
}

// Failing page index 2, the third page, still lets the reader count 5 pages and collect 12
// thumbnail sources.
TEST_F(FaultHost, FailingOrDroppedPageThreeLeavesTheOtherFourSections) {
    for (Fault fault : {Fault::serverError, Fault::drop}) {
        host->clearFaults();
        host->addFault({album.path + "/index/2", fault});
        ListingRead read = readListing(host->port(), album.path);
        ASSERT_EQ(read.pages, 5);
        const auto sources = fields(parsers().psrc, read.joined);
        ASSERT_EQ(sources.size(), 12u);
        // Indices 0 to 5 map to pictures 0 to 5 on pages 0 and 1. Indices 6 to 11 map to 9 to 14
        // on pages 3 and 4. For example, i = 6 gives picture index 9.
        for (std::size_t i = 0; i < 12; ++i) {
            const std::size_t picture = i < 6 ? i : i + 3; // pictures 7 to 9 are missing
            EXPECT_EQ(sources[i], host->url(album.pictures[picture].thumbnailPath));
        }
    }
}

// A rule set on the album's path also matches a request that names the album by its GBK-encoded
// name. Only index/1 is hit; index/0 of the same album still answers 200.
TEST_F(FaultHost, ARuleMatchesTheAlbumUnderItsNameToo) {
    host->addFault({album.path + "/index/1", Fault::serverError});
    EXPECT_EQ(get("/t/" + gbk("五页") + "/index/1").status, 500);
    EXPECT_EQ(get("/t/" + gbk("五页") + "/index/0").status, 200);
    // And a rule given by name, in UTF-8, matches the purl.
    host->clearFaults();
    host->addFault({"/t/五页/index/3", Fault::notFound});
    EXPECT_EQ(get(album.path + "/index/3").status, 404);
}

TEST_F(FaultHost, APrefixRuleCoversEveryPathBelowIt) {
    host->addFault({album.path + "/abpic/*", Fault::notFound});
    for (const PictureInfo& p : album.pictures) {
        EXPECT_EQ(get(p.thumbnailPath).status, 404);
        EXPECT_EQ(get(p.picturePath).status, 200);
    }
}

// The fourth field replaces the count the member's album index shows. It may be 30 against 15
// served, or not a number at all, which appears GBK-encoded. albums() reports the declared value
// too, yet the listing still yields all 15 pictures.
TEST_F(FaultHost, DeclaredCountDiffersFromThePicturesServed) {
    host->addFault({album.path, Fault::declaredCount, 0, "30"});
    host->addFault({host->albums("t")[1].path, Fault::declaredCount, 0, "很多"});
    const std::string section = sectionOf(pageText(get("/t/album").body));
    EXPECT_EQ(fields(parsers().pnum, section), (std::vector<std::string>{"30", gbk("很多")}));
    EXPECT_EQ(host->albums("t")[0].declaredCount, "30");
    EXPECT_EQ(fields(parsers().psrc, readListing(host->port(), album.path).joined).size(), 15u);

    // The third field of an album sets its declared count directly, independent of the 4 pictures
    // it really holds.
    host->addAlbum("t", {"声明", numberedPictures(4), "2"});
    EXPECT_EQ(host->albums("t")[2].declaredCount, "2");
    EXPECT_EQ(host->albums("t")[2].pictures.size(), 4u);
}

// A separate host with only latency set. Both a demo album and an unknown member take at least 200
// ms, so the delay covers error answers as well.
TEST_F(FaultHost, LatencyIsAddedToEveryAnswer) {
    HostOptions options;
    options.port = 0;
    options.latencyMs = 200;
    AlbumHost slow(options);
    ASSERT_TRUE(slow.start());
    for (const char* target : {"/demo/album", "/nobody/album"}) {
        auto start = Clock::now();
        rawGet(slow.port(), target);
        EXPECT_GE(millisecondsSince(start), 200) << target;
    }
}

// The client waits on a path that hangs, with a 20 s timeout. waitForRequests makes sure the
// request has reached the host before stop(). Otherwise stop could run first and the test would
// prove nothing about ending hung connections.
TEST_F(FaultHost, StopEndsHangingRequestsAndTheHostStartsAgainOnItsPort) {
    host->addFault({"/never", Fault::hang});
    std::thread waiting([this] {
        RawReply r = get("/never", {}, 20000);
        EXPECT_FALSE(r.timedOut) << "stop ends the connection";
    });
    ASSERT_TRUE(host->waitForRequests(1, std::chrono::seconds(5)));
    const int port = host->port();
    auto start = Clock::now();
    host->stop();
    waiting.join();
    EXPECT_LT(millisecondsSince(start), 5000);
    EXPECT_FALSE(host->running());
    // Once stopped, nothing listens on the port any more, so a connect fails outright.
    EXPECT_FALSE(get("/t/album").connected);

    ASSERT_TRUE(host->start());
    // start() after stop() reuses the port the host had before.
    EXPECT_EQ(host->port(), port);
    EXPECT_EQ(get("/t/album").status, 200);
}

// The fixture's host already holds this port. A second host must fail to start and name that port
// in its error text.
TEST_F(FaultHost, ATakenPortFailsToStart) {
    HostOptions options;
    options.port = host->port();
    AlbumHost second(options);
    EXPECT_FALSE(second.start());
    EXPECT_NE(second.error().find(std::to_string(host->port())), std::string::npos);
}

// setCookie with true makes the cookie required. Listing addresses (the member's album index and
// an album's own path) hand it out. Index pages and pictures demand it: 403 without it or with the
// wrong value 41, 200 when it follows another cookie in the header.
TEST_F(FaultHost, CookieIsSetOnListingPagesAndRequiredElsewhere) {
    host->setCookie("pvsid=42", true);
    const std::string thumb = album.pictures[0].thumbnailPath;
    const std::vector<std::string> withCookie = {"Cookie: other=1; pvsid=42"};

    RawReply index = get("/t/album");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.header("Set-Cookie"), "pvsid=42; Path=/");
    RawReply first = get(album.path);
    EXPECT_EQ(first.status, 200) << "a listing's own address sets the cookie";
    EXPECT_EQ(first.header("Set-Cookie"), "pvsid=42; Path=/");

    struct Case {
        std::string target;
        std::vector<std::string> headers;
        int status;
    } cases[] = {
        {"/t/album/index/0", {}, 403},
        {"/t/album/index/0", withCookie, 200},
        {album.path + "/index/1", {}, 403},
        {album.path + "/index/1", withCookie, 200},
        {thumb, {}, 403},
        {thumb, {"Cookie: pvsid=41"}, 403},
        {thumb, withCookie, 200},
        {"/nobody/album/index/0", {}, 404},
    };
    // An unknown member gets 404 even without the cookie, so its absence is judged before the
    // cookie check.
    for (const Case& c : cases)
        EXPECT_EQ(get(c.target, c.headers).status, c.status) << c.target;
    EXPECT_TRUE(get(thumb, withCookie).header("Set-Cookie").empty()) << "pictures set none";
    EXPECT_EQ(get("/t/album/index/0", withCookie).header("Set-Cookie"), "pvsid=42; Path=/");

    // An empty cookie with false turns both setting and checking off again.
    host->setCookie("", false);
    EXPECT_EQ(get(thumb).status, 200);
    EXPECT_TRUE(get("/t/album").header("Set-Cookie").empty());
}

// Records keep the raw target, GBK bytes and query included, in the order the requests arrived.
// Header lookup ignores case, as "user-agent" shows.
TEST_F(FaultHost, RequestsAreRecordedAsSentWithTheirHeaders) {
    host->clearRequests();
    const std::string target = "/t/" + gbk("五页") + "?x=1";
    get(target, {"User-Agent: picvora-test", "Cookie: a=b"});
    get("/t/album");
    auto requests = host->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, target);
    EXPECT_EQ(requests[0].header("user-agent"), "picvora-test");
    EXPECT_EQ(requests[0].header("Cookie"), "a=b");
    EXPECT_EQ(requests[1].target, "/t/album");
    host->clearRequests();
    EXPECT_TRUE(host->requests().empty());
}

// One connection carries all 15 requests, each reply read in full before the next is sent. If the
// host closed after the first answer, the next sendAll or complete() check would fail.
TEST_F(FaultHost, KeepAliveServesSeveralRequestsOnOneConnection) {
    int fd = connectTo(host->port());
    ASSERT_GE(fd, 0);
    for (const PictureInfo& p : album.pictures) {
        ASSERT_TRUE(sendAll(fd, "GET " + p.thumbnailPath + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        RawReply reply;
        readReply(fd, reply, 5000, false);
        ASSERT_TRUE(reply.complete()) << p.thumbnailPath;
        EXPECT_EQ(reply.body, host->contentAt(p.thumbnailPath));
    }
    ::close(fd);
}

// 64 connections each sit on a path that hangs. waitForRequests(64) confirms the host holds every
// one before a 65th connection is tried.
TEST_F(FaultHost, SixtyFourConnectionsAtOnceLeaveRoomForMore) {
    host->addFault({"/busy", Fault::hang});
    std::vector<int> held;
    for (int i = 0; i < 64; ++i) {
        int fd = connectTo(host->port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, "GET /busy HTTP/1.1\r\nHost: x\r\n\r\n"));
        held.push_back(fd);
    }
    ASSERT_TRUE(host->waitForRequests(64, std::chrono::seconds(10)));
    RawReply reply = get("/t/album", {}, 5000);
    EXPECT_EQ(reply.status, 200) << "a 65th connection is still served";
    // Stopping before closing the held sockets lets the host end its 64 hung connections itself.
    host->stop();
    for (int fd : held)
        ::close(fd);
}

} // namespace
} // namespace albumhost::test
