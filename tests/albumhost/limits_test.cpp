// What a hostile or careless client can do to the host, and the bound the host holds against
// each: many ranges, slow or idle connections by the thousand, huge files fetched at once,
// pipelined requests, terminal codes in a request.
#include "rawclient.h"

#include "albumhost/albumhost.h"
#include "support/hostoptions.h"

#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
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

// steady_clock is immune to wall-clock changes. Truncation to whole milliseconds means 250.9 ms
// reads as 250, which still meets a >= 250 bound.
long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A sanitizer's shadow memory and quarantine make the resident size of its build say nothing
// about the program's own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool residentSizeIsTheProgramsOwn = false;
#else
// Read as a plain constant in if statements, so sanitizer builds still run every functional check
// and skip only the memory bounds.
constexpr bool residentSizeIsTheProgramsOwn = true;
#endif

// Parses the VmRSS line of Linux's /proc/self/status. atoll skips the spaces after "VmRSS:" and
// stops at " kB", so "VmRSS:   51234 kB" gives 51234. With no such line it returns 0, and every
// growth difference becomes 0.
long long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    }
    return 0;
}

// Each of these tests holds thousands of descriptors, both ends being in this process.
void allowManyFiles() {
    // Raises the soft descriptor limit to the hard one. If setrlimit fails, the tests go on with
    // the limit they already had.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

// Member "m", album "a": a 2 MB file and a sparse 200 MB one, served from a folder.
class FileHost : public ::testing::Test {
protected:
    // 200 << 20 is 209715200 bytes, 200 MiB.
    static constexpr std::uint64_t bigSize = 200ull << 20;
    // Both files are written before start(), so albums("m") lists them as soon as the host is
    // running.
    void SetUp() override {
        allowManyFiles();
        const std::filesystem::path album =
            std::filesystem::path(dir.path().toStdString()) / "m" / "a";
        std::filesystem::create_directories(album);
        // 2 << 20 is 2097152 bytes. The pattern is not all zeros, unlike the sparse big file, so a
        // wrong slice of it shows up in the comparison.
        twoBytes.assign(2 << 20, '\0');
        for (std::size_t i = 0; i < twoBytes.size(); ++i)
            twoBytes[i] = static_cast<char>(i * 7 + i / 4096);
        std::ofstream(album / "two.jpg", std::ios::binary) << twoBytes;
        // ftruncate on an empty file gives a 200 MiB sparse file: its full size is reported but no
        // data blocks are written.
        const int fd = ::open((album / "big.jpg").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bigSize)), 0);
        ::close(fd);

        HostOptions options;
        options.port = 0;
        options.root = dir.path().toStdString();
        host = std::make_unique<AlbumHost>(options);
        ASSERT_TRUE(host->start()) << host->error();
        const std::vector<AlbumInfo> albums = host->albums("m");
        // Any picture not named big.jpg is taken as the 2 MB one.
        for (const PictureInfo& p : albums.at(0).pictures)
            (p.fileName == "big.jpg" ? big : two) = p.picturePath;
    }
    QTemporaryDir dir;
    std::unique_ptr<AlbumHost> host;
    std::string big;
    std::string two;
    std::string twoBytes;
};

// Only a single valid byte range earns 206 with that slice. Several ranges, reversed bounds such
// as 5-2, or a unit other than bytes fall back to the whole file with 200. A start at or past the
// end gives 416 with an empty body. With size 2097152, "bytes=-10" yields offset 2097142, length
// 10; an end past the last byte, or a suffix longer than the file, is clipped to the file.
TEST_F(FileHost, RangesGiveOnePartTheWholeOr416NeverMore) {
    // One range plus 500 more makes 501 parts in a single header.
    std::string many = "Range: bytes=0-";
    for (int i = 0; i < 500; ++i)
        many += ",0-";
    ASSERT_FALSE(two.empty());
    const std::size_t size = twoBytes.size();
    struct Case {
        std::string range;
        int status;
        std::size_t first;
        std::size_t length;
    } cases[] = {
        {"", 200, 0, size},
        {many, 200, 0, size},
        {"Range: bytes=0-99,200-299", 200, 0, size},
        {"Range: bytes=100-199", 206, 100, 100},
        {"Range: bytes=2000000-", 206, 2000000, size - 2000000},
        {"Range: bytes=-10", 206, size - 10, 10},
        {"Range: bytes=5-2", 200, 0, size},
        {"Range: items=0-1", 200, 0, size},
        {"Range: bytes=3000000-", 416, 0, 0},
        // At the edges: the last byte, one past it, a range of one byte, a suffix as long as
        // the file and one longer.
        {"Range: bytes=0-" + std::to_string(size - 1), 206, 0, size},
        {"Range: bytes=0-" + std::to_string(size), 206, 0, size},
        {"Range: bytes=" + std::to_string(size - 1) + "-", 206, size - 1, 1},
        {"Range: bytes=" + std::to_string(size) + "-", 416, 0, 0},
        {"Range: bytes=7-7", 206, 7, 1},
        {"Range: bytes=-" + std::to_string(size), 206, 0, size},
        {"Range: bytes=-" + std::to_string(size + 1), 206, 0, size},
    };
    // Growth is measured across all cases. Serving 501 copies of a 2 MB file would need about 1
    // GB, far over the 32 MB bound.
    const long long before = residentKb();
    for (const Case& c : cases) {
        // An empty range string means the request carries no Range header at all.
        RawReply reply = rawGet(
            host->port(), two, c.range.empty() ? std::vector<std::string>{} : std::vector{c.range});
        EXPECT_EQ(reply.status, c.status) << c.range.substr(0, 40);
        ASSERT_TRUE(reply.complete()) << c.range.substr(0, 40);
        EXPECT_LE(reply.body.size(), size);
        // Compared as a truth: a mismatch of megabytes would fill the log.
        EXPECT_TRUE(reply.body == twoBytes.substr(c.first, c.length)) << c.range.substr(0, 40);
    }
    if (residentSizeIsTheProgramsOwn) {
        EXPECT_LT(residentKb() - before, 32 * 1024) << "kB grown";
    }
}

// Each of ten clients asks for the 200 MiB file, reads 24 MiB, then stops reading with the
// connection still open. A host that gathered whole answers would grow by about 2 GB against the
// 64 MB bound.
TEST_F(FileHost, TenClientsFetchingA200MBFileAtOnceCostLittleMemory) {
    constexpr int clients = 10;
    constexpr std::size_t readEach = 24 << 20;
    const long long before = residentKb();
    std::vector<long long> got(clients, 0);
    std::vector<std::thread> threads;
    // reading counts clients still reading. measured keeps every connection open until memory is
    // sampled, so the host cannot free its buffers before the sample.
    std::atomic<int> reading{clients};
    std::atomic<bool> measured{false};
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            int fd = connectTo(host->port());
            if (fd < 0 || !sendAll(fd, "GET " + big + " HTTP/1.1\r\nHost: x\r\n\r\n"))
                return;
            // Read a part, dropping it, then stop reading: the host must wait, not gather.
            char buffer[65536];
            while (got[static_cast<std::size_t>(i)] < static_cast<long long>(readEach)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                got[static_cast<std::size_t>(i)] += n;
            }
            --reading;
            while (!measured)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::close(fd);
        });
    }
    while (reading > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The pause lets the host fill the stalled sockets and settle before memory is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long long grown = residentKb() - before;
    measured = true;
    for (auto& t : threads)
        t.join();
    // Each client must have received its 24 MiB, which shows the host streamed the file rather
    // than stalling from the start.
    for (long long n : got)
        EXPECT_GE(n, static_cast<long long>(readEach));
    if (residentSizeIsTheProgramsOwn) {
        EXPECT_LT(grown, 64 * 1024) << "kB grown while 10 answers of 200 MB were under way";
    }
}

class ManyClients : public ::testing::Test {
protected:
    // allowManyFiles is needed because up to 2000 connections are held, each using two descriptors
    // in this process, one for each end.
    void SetUp() override {
        allowManyFiles();
        HostOptions options;
        options.port = 0;
        host = std::make_unique<AlbumHost>(options);
        ASSERT_TRUE(host->start()) << host->error();
    }
    // A normal client's request, timed.
    long long servedInMs() {
        const auto start = Clock::now();
        RawReply reply = rawGet(host->port(), "/demo/album", {}, 5000);
        EXPECT_EQ(reply.status, 200);
        return millisecondsSince(start);
    }
    std::unique_ptr<AlbumHost> host;
};

TEST_F(ManyClients, SlowHeadersAndIdleConnectionsLeaveANormalClientServedAtOnce) {
    struct Case {
        const char* what;
        int connections;
        std::string sent; // what each sends, and no more
    } cases[] = {
        {"slow headers", 200, "GET /demo/album HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "},
        {"idle", 2000, ""},
    };
    int block = 0;
    for (const Case& c : cases) {
        Held held;
        ++block;
        const std::uint64_t acceptedBefore = host->connectionsAccepted();
        for (int i = 0; i < c.connections; ++i) {
            // Distinct client addresses, each under the per-client limit; other ones for
            // each case, as the host may not have seen the last case's closes yet.
            const std::string from =
                "127.0." + std::to_string(block) + "." + std::to_string(2 + i / 200);
            const int fd = connectTo(host->port(), from);
            ASSERT_GE(fd, 0) << c.what << " " << i;
            held.fds.push_back(fd);
            if (!c.sent.empty()) {
                ASSERT_TRUE(sendAll(fd, c.sent));
            }
        }
        // A normal request must be answered within a second while every held connection is still
        // open.
        EXPECT_LT(servedInMs(), 1000) << c.what;
        // The count lags the connects only by what is still in the accept queue.
        for (int i = 0; i < 100 && host->connectionsAccepted() - acceptedBefore <
                                       static_cast<std::uint64_t>(c.connections) + 1;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The +1 is servedInMs's own connection. Exact equality shows that every held connection
        // was accepted and none was refused.
        EXPECT_EQ(host->connectionsAccepted() - acceptedBefore,
                  static_cast<std::uint64_t>(c.connections) + 1)
            << c.what;
    }
}

// A connection with nothing sent has the idle deadline, one whose request is under way the
// request deadline: each pair of values is far enough apart, and tried both ways round,
// that applying either deadline in the other's place fails.
TEST(Limits, DeadlinesEndIdleConnectionsAndSlowRequestsEachByItsOwn) {
    // For idle 300 and request 1500, a silent connection must close between 200 and 1000 ms;
    // applying the 1500 ms request deadline there would miss that window. The second case swaps
    // the two values so the reverse mix-up fails too.
    struct Case {
        int idleMs;
        int requestMs;
    } cases[] = {{300, 1500}, {1500, 300}};
    for (const Case& c : cases) {
        HostOptions options;
        options.port = 0;
        options.idleTimeoutMs = c.idleMs;
        options.requestTimeoutMs = c.requestMs;
        AlbumHost host(options);
        ASSERT_TRUE(host.start());
        const struct {
            const char* what;
            std::string sent;
            int deadlineMs;
        } ways[] = {
            {"nothing sent", "", c.idleMs},
            {"headers never ended", "GET /demo/album HTTP/1.1\r\nHost: x\r\n", c.requestMs},
        };
        for (const auto& w : ways) {
            SCOPED_TRACE(std::string(w.what) + ", idle " + std::to_string(c.idleMs) +
                         " ms, request " + std::to_string(c.requestMs) + " ms");
            const int fd = connectTo(host.port());
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(sendAll(fd, w.sent));
            const auto start = Clock::now();
            // The extra 1000 ms lets closedWithin wait past the upper bound checked below, so a
            // late close is measured rather than cut short.
            EXPECT_TRUE(closedWithin(fd, w.deadlineMs + 1000));
            const long long took = millisecondsSince(start);
            EXPECT_GE(took, w.deadlineMs - 100);
            EXPECT_LT(took, w.deadlineMs + 700);
            ::close(fd);
        }
    }
}

// Both the silent connection and the unfinished headers must close within 2 s, and not before 150
// ms.
TEST(Limits, DeadlinesEndSlowAndIdleConnections) {
    HostOptions options;
    options.port = 0;
    options.requestTimeoutMs = 300;
    options.idleTimeoutMs = 200;
    AlbumHost host(options);
    ASSERT_TRUE(host.start());
    struct Case {
        const char* what;
        std::string sent;
    } cases[] = {
        {"nothing sent", ""},
        {"headers never ended", "GET /demo/album HTTP/1.1\r\nHost: x\r\n"},
    };
    for (const Case& c : cases) {
        const int fd = connectTo(host.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, c.sent));
        const auto start = Clock::now();
        EXPECT_TRUE(closedWithin(fd, 2000)) << c.what;
        EXPECT_GE(millisecondsSince(start), 150) << c.what;
        ::close(fd);
    }
    // One byte now and then does not stretch the deadline of a request.
    const int fd = connectTo(host.port());
    ASSERT_GE(fd, 0);
    const auto start = Clock::now();
    bool closed = false;
    // One byte, then up to 100 ms waiting for a close, for at most 20 rounds (about 2 s). A
    // deadline counted from the request's start closes near 300 ms. A deadline reset by each byte
    // would never close in time.
    for (int i = 0; i < 20 && !closed; ++i) {
        closed = !sendAll(fd, "G") || closedWithin(fd, 100);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(millisecondsSince(start), 1500);
    ::close(fd);
}

TEST(Limits, ConnectionsPastTheLimitsAreRefusedAtOnce) {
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
        HostOptions options;
        options.port = 0;
        options.maxConnectionsPerClient = c.perClient;
        options.maxConnections = c.total;
        AlbumHost host(options);
        ASSERT_TRUE(host.start());
        Held held;
        for (int i = 0; i < 3; ++i)
            held.fds.push_back(connectTo(host.port(), "127.0.0.2"));
        // The host counts them as it accepts them.
        for (int i = 0; i < 100 && host.connectionsAccepted() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int extra = connectTo(host.port(), "127.0.0.2");
        ASSERT_GE(extra, 0);
        std::string answer;
        const auto start = Clock::now();
        EXPECT_TRUE(closedWithin(extra, 1000, &answer)) << c.what;
        EXPECT_LT(millisecondsSince(start), 500) << c.what;
        EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << c.what << ": " << answer;
        ::close(extra);
        if (c.otherClient) {
            const int other = connectTo(host.port(), c.otherClient);
            ASSERT_TRUE(sendAll(other, "GET /demo/album HTTP/1.1\r\nHost: x\r\n\r\n"));
            RawReply reply;
            readReply(other, reply, 2000, false);
            EXPECT_EQ(reply.status, 200) << c.what;
            ::close(other);
        }
        // Once one is closed, there is room again.
        ::close(held.fds.back());
        held.fds.pop_back();
        bool served = false;
        // The host may not yet have seen the close, so the connect is retried up to 50 times, 20
        // ms apart.
        for (int i = 0; i < 50 && !served; ++i) {
            const int again = connectTo(host.port(), "127.0.0.2");
            served = sendAll(again, "GET /demo/album HTTP/1.1\r\nHost: x\r\n\r\n");
            RawReply reply;
            readReply(again, reply, 1000, false);
            served = reply.status == 200;
            ::close(again);
            if (!served)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(served) << c.what;
    }
}

// Requests for all 100 thumbnails go in one write. Replies are read in 200 ms slices and reparsed
// from the accumulated bytes. Reading stops once 100 are parsed, after 5 s, or when the host
// closes. Matching each body by index checks the order.
TEST(Limits, PipelinedRequestsAreAnsweredEveryOneInOrder) {
    HostOptions options = pv::test::ownMembersHost();
    AlbumHost host(options);
    host.addAlbum("p", {"相册", numberedPictures(100, 40, 30)});
    ASSERT_TRUE(host.start());
    const auto pictures = host.albums("p").at(0).pictures;
    std::string requests;
    for (const PictureInfo& p : pictures)
        requests += "GET " + p.thumbnailPath + " HTTP/1.1\r\nHost: x\r\n\r\n";
    const int fd = connectTo(host.port());
    ASSERT_TRUE(sendAll(fd, requests)); // in one write
    std::string raw;
    std::vector<RawReply> replies;
    const auto start = Clock::now();
    while (replies.size() < pictures.size() && millisecondsSince(start) < 5000) {
        RawReply more;
        readReply(fd, more, 200, true);
        raw += more.raw;
        replies = splitReplies(raw);
        if (more.raw.empty() && !more.timedOut)
            break; // closed
    }
    ::close(fd);
    ASSERT_EQ(replies.size(), pictures.size());
    for (std::size_t i = 0; i < replies.size(); ++i)
        EXPECT_EQ(replies[i].body, host.contentAt(pictures[i].thumbnailPath)) << i;
}

// Captures what is written to stderr while it lives.
class StderrCapture {
public:
    // Pending stderr output is flushed before the swap so it does not land in the file. fd 2 is
    // then pointed at a file in the capture's own temporary folder. The file's own descriptor can
    // close at once, since fd 2 keeps the file open.
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = dir_.filePath("stderr").toStdString();
        const int fd = ::open(file_.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    // text() restores fd 2 first, so the file is complete when read. restore() sets saved_ to -1,
    // so the destructor's second call does nothing.
    std::string text() {
        restore();
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    // dir_ is declared first, so it exists before the constructor builds its path and is destroyed
    // only after the destructor has restored fd 2.
    QTemporaryDir dir_;
    std::string file_;
    int saved_ = -1;
};

// Each request line is logged as the escaped target followed by its status. Control bytes and
// bytes outside ASCII become \x escapes, and a backslash is doubled so an escape cannot be forged.
// The host is stopped before the log is read so that it has finished with every request.
TEST(Limits, TheLogEscapesEveryByteThatIsNotPrintable) {
    HostOptions options;
    options.port = 0;
    options.logRequests = true;
    AlbumHost host(options);
    ASSERT_TRUE(host.start());
    struct Case {
        std::string target;
        std::string logged;
        int status;
    } cases[] = {
        {"/a\x1b[2Jb\x07", "/a\\x1b[2Jb\\x07", 400},
        {"/demo/\xd5\xd5\xc6\xac", "/demo/\\xd5\\xd5\\xc6\\xac", 404},
        {"/back\\slash", "/back\\\\slash", 404},
    };
    StderrCapture capture;
    for (const Case& c : cases)
        EXPECT_EQ(rawGet(host.port(), c.target).status, c.status) << c.logged;
    host.stop();
    const std::string log = capture.text();
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(log.find('\x07'), std::string::npos);
    EXPECT_EQ(log.find('\xd5'), std::string::npos);
    for (const Case& c : cases)
        EXPECT_NE(log.find(c.logged + " " + std::to_string(c.status)), std::string::npos)
            << c.logged << " in:\n"
            << log;
}

} // namespace
} // namespace albumhost::test
