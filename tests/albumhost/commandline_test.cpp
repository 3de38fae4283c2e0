// The albumhost program: its options, its faults file, and a run of the real program.
#include "rawclient.h"
#include "tlsclient.h"

#include "albumhost/commandline.h"
#include "support/testcertificates.h"

#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace albumhost::test {
namespace {

// Taking the vector by value lets the tests pass brace lists of string literals straight in.
CommandLine parse(std::vector<std::string> args) {
    return parseCommandLine(args);
}

// With no arguments there is no error; the thread count is only held to a floor of 64.
TEST(CommandLine, DefaultsAreTheDefaultAlbumHost) {
    CommandLine cl = parse({});
    EXPECT_TRUE(cl.error.empty());
    EXPECT_EQ(cl.options.bindAddress, "127.0.0.1");
    EXPECT_EQ(cl.options.port, 8642);
    EXPECT_TRUE(cl.options.root.empty());
    EXPECT_EQ(cl.options.albumsPerPage, 20);
    EXPECT_EQ(cl.options.picturesPerPage, 24);
    EXPECT_GE(cl.options.threads, 64);
}

// Every option is given once. The seven fault options land in `faults` in the order they were
// given, on the paths "/a" to "/g".
TEST(CommandLine, EveryOptionSetsWhatItNames) {
    CommandLine cl = parse({"--listen",
                            "0.0.0.0",
                            "--port",
                            "0",
                            "--root",
                            "/srv/pictures",
                            "--albums-per-page",
                            "2",
                            "--pictures-per-page",
                            "5",
                            "--thumbnail-size",
                            "0x0",
                            "--threads",
                            "80",
                            "--latency-ms",
                            "15",
                            "--set-cookie",
                            "pv=1",
                            "--require-cookie",
                            "--log",
                            "--fail",
                            "/a",
                            "--drop",
                            "/b",
                            "--cut",
                            "/c",
                            "--not-found",
                            "/d",
                            "--hang",
                            "/e",
                            "--delay",
                            "/f=40",
                            "--declare",
                            "/g=十二 张",
                            "--tls-cert",
                            "/etc/pv/cert.pem",
                            "--tls-key",
                            "/etc/pv/key.pem"});
    ASSERT_TRUE(cl.error.empty()) << cl.error;
    const HostOptions& o = cl.options;
    EXPECT_EQ(o.bindAddress, "0.0.0.0");
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.root, "/srv/pictures");
    EXPECT_EQ(o.albumsPerPage, 2);
    EXPECT_EQ(o.picturesPerPage, 5);
    // "0x0" is accepted as a width and height of 0, while "0x10" is refused below.
    EXPECT_EQ(o.thumbnailWidth, 0);
    EXPECT_EQ(o.thumbnailHeight, 0);
    EXPECT_EQ(o.threads, 80);
    EXPECT_EQ(o.latencyMs, 15);
    EXPECT_EQ(o.cookie, "pv=1");
    EXPECT_TRUE(o.requireCookie);
    EXPECT_TRUE(o.logRequests);
    ASSERT_EQ(o.faults.size(), 7u);
    const Fault kinds[] = {Fault::serverError, Fault::drop,  Fault::cutOff,       Fault::notFound,
                           Fault::hang,        Fault::delay, Fault::declaredCount};
    // ('a' + i) builds each expected path; for example, i = 0 gives "/a" and i = 6 gives "/g".
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(o.faults[i].fault, kinds[i]);
        EXPECT_EQ(o.faults[i].path, std::string("/") + static_cast<char>('a' + i));
    }
    // The delay's number after "=" becomes delayMs; the declare text keeps its space and its
    // non-ASCII characters.
    EXPECT_EQ(o.faults[5].delayMs, 40);
    EXPECT_EQ(o.faults[6].text, "十二 张");
    EXPECT_EQ(o.tlsCertificateFile, "/etc/pv/cert.pem");
    EXPECT_EQ(o.tlsKeyFile, "/etc/pv/key.pem");
}

// Each argument list alone must produce an error. The failures are a missing value, a non-number,
// a port above 65535, too few threads, zero per page, a size without "x" or with one zero side, a
// cookie without "=", relative fault paths, a delay without a number, a missing faults file, an
// unknown option, and a certificate without a key or a key without a certificate.
TEST(CommandLine, BadArgumentsAreRefusedWithAReason) {
    const std::vector<std::vector<std::string>> cases = {
        {"--port"},
        {"--port", "x"},
        {"--port", "70000"},
        {"--threads", "2"},
        {"--albums-per-page", "0"},
        {"--thumbnail-size", "150"},
        {"--thumbnail-size", "0x10"},
        {"--set-cookie", "novalue"},
        {"--fail", "relative"},
        {"--delay", "/a"},
        {"--delay", "/a=soon"},
        {"--faults", "/nonexistent/faults"},
        {"--frobnicate"},
        {"--tls-cert", "/etc/pv/cert.pem"},
        {"--tls-key", "/etc/pv/key.pem"},
    };
    for (const auto& args : cases) {
        CommandLine cl = parse(args);
        // The message shows the first one or two arguments, enough to tell the cases apart.
        EXPECT_FALSE(cl.error.empty()) << args[0] << (args.size() > 1 ? " " + args[1] : "");
    }
}

// Each "--name" in the usage text is collected, and the set must equal the expected one exactly.
// An option added to the help and not to this list, or the reverse, fails the test.
TEST(CommandLine, HelpNamesEveryOptionAndEveryNamedOptionIsAccepted) {
    EXPECT_TRUE(parse({"--help"}).help);
    const std::string help = usage();
    std::set<std::string> named;
    std::regex option("--[a-z-]+");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it)
        named.insert(it->str());
    const std::set<std::string> expected = {"--listen",
                                            "--port",
                                            "--root",
                                            "--albums-per-page",
                                            "--pictures-per-page",
                                            "--thumbnail-size",
                                            "--threads",
                                            "--latency-ms",
                                            "--set-cookie",
                                            "--require-cookie",
                                            "--log",
                                            "--help",
                                            "--fail",
                                            "--drop",
                                            "--cut",
                                            "--not-found",
                                            "--hang",
                                            "--delay",
                                            "--declare",
                                            "--faults",
                                            "--public-name",
                                            "--max-connections",
                                            "--max-per-client",
                                            "--request-timeout-ms",
                                            "--idle-timeout-ms",
                                            "--rtt-ms",
                                            "--unavailable",
                                            "--throttle",
                                            "--flaky",
                                            "--tls-cert",
                                            "--tls-key"};
    EXPECT_EQ(named, expected);
}

// The file skips "#" lines and blank lines, trims surrounding spaces, keeps a "*" in a path as
// written, and takes declare text up to the end of its line. Its four rules come first because
// --faults comes before --hang, so the hang rule is the fifth.
TEST(CommandLine, FaultsFileHoldsOneRuleALineAndNamesTheBadLine) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("faults").toStdString();
    std::ofstream(file) << "# faults for the listing tests\n"
                           "\n"
                           "fail /demo/album/index/2\n"
                           "  cut   /demo/album/1/pic/0007.jpg  \n"
                           "delay /demo/album/1/abpic/* 120\n"
                           "declare /demo/album/2 三十 张\n";
    CommandLine cl = parse({"--faults", file, "--hang", "/x"});
    ASSERT_TRUE(cl.error.empty()) << cl.error;
    const auto& f = cl.options.faults;
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].fault, Fault::serverError);
    EXPECT_EQ(f[0].path, "/demo/album/index/2");
    EXPECT_EQ(f[1].fault, Fault::cutOff);
    EXPECT_EQ(f[1].path, "/demo/album/1/pic/0007.jpg");
    EXPECT_EQ(f[2].fault, Fault::delay);
    EXPECT_EQ(f[2].delayMs, 120);
    EXPECT_EQ(f[3].text, "三十 张");
    EXPECT_EQ(f[4].fault, Fault::hang);

    std::ofstream(file) << "fail /ok\nexplode /demo\n";
    cl = parse({"--faults", file});
    EXPECT_NE(cl.error.find(":2:"), std::string::npos) << cl.error;
    // The file is overwritten with a single cut rule that carries a value, which must be refused.
    std::ofstream(file) << "cut /demo 12\n";
    EXPECT_FALSE(parse({"--faults", file}).error.empty()) << "cut takes no value";
}

// "503xN" becomes unavailable with N times, and "dropxN" becomes drop with N times. The file's
// "500x3" becomes serverError with 3 times. Throttle values are bytes per second, and a plain
// --unavailable has times 0. Because --faults is last, the file's two rules come after the
// command-line ones.
TEST(CommandLine, LimitsLinkModelAndTransientFaults) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("faults").toStdString();
    std::ofstream(file) << "flaky /e 500x3\nthrottle /f 100\n";
    CommandLine cl = parse({"--public-name",
                            "pics.example:80",
                            "--max-connections",
                            "100",
                            "--max-per-client",
                            "10",
                            "--request-timeout-ms",
                            "2000",
                            "--idle-timeout-ms",
                            "1000",
                            "--rtt-ms",
                            "50",
                            "--flaky",
                            "/a=503x2",
                            "--flaky",
                            "/b=dropx1",
                            "--throttle",
                            "/c=51200",
                            "--unavailable",
                            "/d",
                            "--faults",
                            file});
    ASSERT_TRUE(cl.error.empty()) << cl.error;
    const HostOptions& o = cl.options;
    EXPECT_EQ(o.publicName, "pics.example:80");
    EXPECT_EQ(o.maxConnections, 100);
    EXPECT_EQ(o.maxConnectionsPerClient, 10);
    EXPECT_EQ(o.requestTimeoutMs, 2000);
    EXPECT_EQ(o.idleTimeoutMs, 1000);
    EXPECT_EQ(o.rttMs, 50);
    struct Expected {
        const char* path;
        Fault fault;
        int times;
        int bytesPerSecond;
    } expected[] = {
        {"/a", Fault::unavailable, 2, 0},  {"/b", Fault::drop, 1, 0},
        {"/c", Fault::throttle, 0, 51200}, {"/d", Fault::unavailable, 0, 0},
        {"/e", Fault::serverError, 3, 0},  {"/f", Fault::throttle, 0, 100},
    };
    ASSERT_EQ(o.faults.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(o.faults[i].path, expected[i].path);
        EXPECT_EQ(o.faults[i].fault, expected[i].fault) << expected[i].path;
        EXPECT_EQ(o.faults[i].times, expected[i].times) << expected[i].path;
        EXPECT_EQ(o.faults[i].bytesPerSecond, expected[i].bytesPerSecond) << expected[i].path;
    }

    // Each list must fail alone: flaky without a count, with an unsupported status or with a zero
    // count; throttle at zero or not a number; a negative rtt; zero per client; a zero idle
    // time-out; a relative path; a stray word.
    const std::vector<std::vector<std::string>> bad = {
        {"--flaky", "/a=503"},
        {"--flaky", "/a=302x1"},
        {"--flaky", "/a=dropx0"},
        {"--flaky", "/a"},
        {"--throttle", "/a=0"},
        {"--throttle", "/a=fast"},
        {"--rtt-ms", "-1"},
        {"--max-per-client", "0"},
        {"--idle-timeout-ms", "0"},
        {"--unavailable", "rel"},
        {"stray"},
    };
    for (const auto& args : bad)
        EXPECT_FALSE(parse(args).error.empty())
            << args[0] << (args.size() > 1 ? " " + args[1] : "");
}

// The program built beside the tests: <build>/albumhost/albumhost.
std::filesystem::path programPath() {
    // Starting from the directory of the running test binary, up to four directories are tried,
    // that one and three above it. An empty path makes the program tests skip.
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (int up = 0; up < 4; ++up, dir = dir.parent_path()) {
        auto candidate = dir / "albumhost" / "albumhost";
        if (std::filesystem::is_regular_file(candidate))
            return candidate;
    }
    return {};
}

// The program started with args; its pid and the port it printed, or a failure.
struct Started {
    // pid stays -1 and port 0 until the program has started and printed its address.
    pid_t pid = -1;
    int port = 0;
};
::testing::AssertionResult startProgram(const std::vector<std::string>& args, Started& started) {
    const auto program = programPath();
    // The pipe carries the child's stdout, so its first line, the listening address, can be read.
    int out[2];
    if (::pipe(out) != 0)
        return ::testing::AssertionFailure() << "no pipe";
    // argv[0] is the program name; the remaining pointers stay valid while `args` lives, and the
    // list ends in the null pointer that execv requires.
    std::vector<char*> argv{const_cast<char*>("albumhost")};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    started.pid = ::fork();
    if (started.pid < 0)
        return ::testing::AssertionFailure() << "no fork";
    // In the child, stdout becomes the pipe's write end and both ends are closed before exec.
    // _exit(127) ends a child whose exec failed without running the parent's exit handlers.
    if (started.pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Bytes are read one at a time up to the first newline or end of input, so only the address
    // line is taken.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    std::smatch m;
    // The whole line must match. With --port 0 the number captured is the port the program
    // actually bound.
    if (!std::regex_match(line, m, std::regex(R"(listening on 127\.0\.0\.1:(\d+))")))
        return ::testing::AssertionFailure() << "printed: " << line;
    started.port = std::stoi(m[1]);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult endsOnSigterm(pid_t child) {
    ::kill(child, SIGTERM);
    int status = 0;
    // After SIGTERM the child must be reaped and must have exited with status 0; death by the
    // signal itself fails the test.
    if (::waitpid(child, &status, 0) != child)
        return ::testing::AssertionFailure() << "not waited for";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "status " << status;
    return ::testing::AssertionSuccess();
}

// Two albums per page splits the demo index over several pages, so a link to an index page must
// appear.
TEST(Program, PrintsItsAddressServesAndEndsOnSigterm) {
    if (programPath().empty())
        GTEST_SKIP() << "albumhost program not built";
    Started started;
    ASSERT_TRUE(startProgram({"--port", "0", "--albums-per-page", "2"}, started));

    RawReply index = rawGet(started.port, "/demo/album");
    EXPECT_EQ(index.status, 200);
    EXPECT_NE(index.body.find("/demo/album/index/"), std::string::npos) << "several pages";

    EXPECT_TRUE(endsOnSigterm(started.pid));
}

// The reply is checked against the test CA, and the album page must carry absolute https links
// with the bound port.
TEST(Program, ServesHttpsWithACertificateAndRefusesOneItCannotUse) {
    if (programPath().empty())
        GTEST_SKIP() << "albumhost program not built";
    pv::test::TestCertificates certificates;
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    Started started;
    ASSERT_TRUE(startProgram({"--port", "0", "--tls-cert", certificates.certificateFile(),
                              "--tls-key", certificates.keyFile()},
                             started));
    RawReply album = tlsGet(started.port, certificates.caFile(), "/demo/album/1");
    EXPECT_EQ(album.status, 200);
    EXPECT_NE(album.body.find("https://127.0.0.1:" + std::to_string(started.port) + "/demo/"),
              std::string::npos);
    EXPECT_TRUE(endsOnSigterm(started.pid));

    // A key that is not the certificate's: a reason on stderr and a failing status, at once.
    pv::test::TestCertificates other;
    ASSERT_TRUE(other.ok()) << other.error();
    // The key belongs to another certificate pair. Merging stderr into the pipe captures the
    // reason, and the program must exit with status 1 and name the key file.
    const std::string command = programPath().string() + " --port 0 --tls-cert " +
                                certificates.certificateFile() + " --tls-key " + other.keyFile() +
                                " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buffer[512];
    // fread returns 0 at end of output, which ends the loop.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
        text.append(buffer, n);
    const int status = ::pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(text.find(other.keyFile()), std::string::npos) << text;
}

TEST(Program, HelpExitsAtOnce) {
    const auto program = programPath();
    if (program.empty())
        GTEST_SKIP() << "albumhost program not built";
    FILE* p = ::popen((program.string() + " --help").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
        text.append(buffer, n);
    EXPECT_EQ(::pclose(p), 0);
    // Help must print exactly the usage text and exit with status 0.
    EXPECT_EQ(text, usage());
}

} // namespace
} // namespace albumhost::test
