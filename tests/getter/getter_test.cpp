// picvora-get run as a process against album hosts on 127.0.0.1: what it lists, what it
// saves where, what it says and how it exits.
#include "albumhost/albumhost.h"
#include "download/downloadarchive.h"
#include "download/filedigest.h"
#include "download/scratchfolder.h"
#include "support/hostoptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pv::test {
namespace {

namespace fs = std::filesystem;
using albumhost::AlbumHost;
using albumhost::AlbumSpec;
using albumhost::numberedPictures;

// Bound for every wait on a run, on the host's request count and on ldd; a run still going after
// it is killed in runGet and counted a failure.
constexpr int waitMs = 20000; // every run of the program ends well within this

// What one finished run left behind. When crashed is set, QProcess gives no exit status of the
// program's own, so code is then not one.
struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
    bool crashed = false;
};

// Starts from the test's own environment and strips the display variables, so any need for a
// display shows up as a failing run.
QProcessEnvironment plainEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display of any kind: the program must not need one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    return env;
}

// Runs PICVORA_GET with the given arguments and waits for it to end, then collects its exit status
// and everything it printed on both streams.
Outcome runGet(const QStringList& arguments) {
    QProcess p;
    p.setProcessEnvironment(plainEnvironment());
    p.start(QStringLiteral(PICVORA_GET), arguments);
    Outcome o;
    // On timeout the run is killed and reaped for up to a second, so its buffered output can still
    // be read below.
    if (!p.waitForFinished(waitMs)) {
        p.kill();
        p.waitForFinished(1000);
        // ADD_FAILURE rather than an assertion, so the caller still gets the outcome and its own
        // checks add detail.
        ADD_FAILURE() << "picvora-get did not end in time: " << arguments.join(' ').toStdString();
    }
    // A killed run also lands here, so a timeout is seen both as a failure and as crashed.
    o.crashed = p.exitStatus() != QProcess::NormalExit;
    o.code = p.exitCode();
    o.out = p.readAllStandardOutput().toStdString();
    o.err = p.readAllStandardError().toStdString();
    return o;
}

// Splits on newlines with getline: "a\nb\n" gives {"a", "b"} with no empty last line, and "" gives
// no lines, so an empty stderr counts as zero lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Reads the whole file in binary mode, so the bytes are compared exactly as written.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every file under `root`, by its path below it: its bytes (as digest) and when it last
// changed, so that a run which writes nothing leaves the same map.
struct Entry {
    std::string bytes;
    // Part of equality, so a run that rewrites a file with identical bytes still makes two trees
    // differ.
    fs::file_time_type changed;
    bool operator==(const Entry&) const = default;
};
// Only regular files get an entry, so folders made with no file in them leave the map empty. Keys
// are relative to root, e.g. root/tester/旅行/0001.jpg gives "tester/旅行/0001.jpg", the same shape as
// the keys of expected().
std::map<std::string, Entry> tree(const fs::path& root) {
    std::map<std::string, Entry> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = {digest(fileBytes(e.path())),
                                                          e.last_write_time()};
    return out;
}

// What a whole, correct save of `member`'s albums holds: "<member>/<folder>/<file>" to the
// bytes the host serves for each picture.
std::map<std::string, std::string> expected(const AlbumHost& host, const std::string& member,
                                            const std::map<int, std::string>& folders) {
    // The folder name comes from the caller's map, not from the album's name, so each test states
    // how the program must name each folder.
    std::map<std::string, std::string> out;
    for (const auto& album : host.albums(member)) {
        const auto folder = folders.find(album.number);
        // Albums not in the map are left out, which is how a test describes a save of chosen
        // albums only.
        if (folder == folders.end())
            continue;
        for (const auto& picture : album.pictures)
            out[member + "/" + folder->second + "/" + picture.fileName] =
                digest(host.contentAt(picture.picturePath));
    }
    return out;
}

// Drops the change times, for comparisons where files were rightly written or rewritten and only
// paths and contents matter.
std::map<std::string, std::string> bytesOf(const std::map<std::string, Entry>& t) {
    std::map<std::string, std::string> out;
    for (const auto& [path, entry] : t)
        out[path] = entry.bytes;
    return out;
}

// Four albums for one member: two share a name, one name holds a slash, and one is empty. That
// makes 30 + 3 + 0 + 2 = 35 pictures in 3 folders, the counts the summaries below expect.
class GetterTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.addAlbum("tester", {"旅行", numberedPictures(30)});
        host.addAlbum("tester", {"猫/狗", numberedPictures(3)});
        host.addAlbum("tester", {"空", {}});
        host.addAlbum("tester", {"旅行", numberedPictures(2)});
        // If the host cannot start, the test stops here instead of running the program against
        // nothing.
        ASSERT_TRUE(host.start()) << host.error();
    }
    // The two prepends run in reverse, so the arguments begin "--album-host <host:port>" followed
    // by the caller's own.
    QStringList withHost(QStringList arguments) const {
        arguments.prepend(QString::fromStdString(host.hostAndPort()));
        arguments.prepend(QStringLiteral("--album-host"));
        return arguments;
    }
    // The scratch folder as the -o argument; tests that must not write check that tree() of it
    // stays empty.
    QString out() const { return QString::fromStdString(folder.text()); }
    // The folders of albums 1, 2 and 4; album 3 declares no picture and gets none.
    const std::map<int, std::string> allFolders{{1, "旅行"}, {2, "猫_狗"}, {4, "旅行(1)"}};

    AlbumHost host{ownMembersHost()};
    // A fresh folder for each test, so no run finds files left by another test.
    ScratchFolder folder;
};

TEST_F(GetterTest, ListsTheAlbumsAsLinesAndAsJson) {
    // Each line is the album number, the count the album declares and its name, separated by tabs.
    // The name keeps its slash here, while its folder replaces it.
    const Outcome lines = runGet(withHost({"--list", "tester"}));
    EXPECT_EQ(lines.code, 0) << lines.err;
    EXPECT_EQ(linesOf(lines.out),
              (std::vector<std::string>{"1\t30\t旅行", "2\t3\t猫/狗", "3\t0\t空", "4\t2\t旅行"}));
    EXPECT_EQ(lines.err, "");

    // The short form -l with --json must give the same albums as an array of objects.
    const Outcome json = runGet(withHost({"-l", "--json", "tester"}));
    EXPECT_EQ(json.code, 0) << json.err;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
    const QJsonArray array = doc.array();
    // The host's albums come in listing order, so array index i is album number i + 1.
    const auto albums = host.albums("tester");
    ASSERT_EQ(array.size(), 4);
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject o = array[i].toObject();
        EXPECT_EQ(o["number"].toInt(), i + 1);
        // The count is the one the album declares, parsed from the host's text, not a count of
        // pictures fetched.
        EXPECT_EQ(o["count"].toInt(), std::stoi(albums[i].declaredCount));
        EXPECT_EQ(o["address"].toString().toStdString(), host.url(albums[i].path));
    }
    EXPECT_EQ(array[1].toObject()["name"].toString(), QStringLiteral("猫/狗"));
    // Nothing written by a listing.
    EXPECT_TRUE(tree(folder.path()).empty());
}

TEST_F(GetterTest, SavesTheMemberThenNothingThenExactlyWhatIsNew) {
    // A first save into an empty folder: all 35 pictures are new.
    const Outcome first = runGet(withHost({"-o", out(), "tester"}));
    EXPECT_EQ(first.code, 0) << first.err;
    const auto saved = tree(folder.path());
    // Exact equality: no extra file, no partial file and no missing picture.
    EXPECT_EQ(bytesOf(saved), expected(host, "tester", allFolders));
    ASSERT_EQ(linesOf(first.out).size(), 1u) << first.out;
    // rfind at position 0 tests for a prefix; the elapsed time at the end varies, so only the
    // counts are checked.
    EXPECT_EQ(first.out.rfind("已保存 35 张，已有 0 张，失败 0 张，3 个相册，用时 ", 0), 0u)
        << first.out;
    // Not a terminal: one plain line per album, and nothing drawn again.
    EXPECT_EQ(linesOf(first.err).size(), 3u) << first.err;
    // No carriage return means no progress line was redrawn in place.
    EXPECT_EQ(first.err.find('\r'), std::string::npos);

    // With --quiet stderr stays empty; all 35 pictures are found already there.
    const Outcome again = runGet(withHost({"-o", out(), "--quiet", "tester"}));
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.out.rfind("已保存 0 张，已有 35 张，失败 0 张，3 个相册", 0), 0u) << again.out;
    // The whole tree, change times included, is unchanged, so nothing was rewritten.
    EXPECT_EQ(tree(folder.path()), saved);

    // The same member on another host, its first album one picture longer.
    AlbumHost grown(ownMembersHost());
    // Same member and album order as the fixture, but the first album now has 31 pictures.
    grown.addAlbum("tester", {"旅行", numberedPictures(31)});
    grown.addAlbum("tester", {"猫/狗", numberedPictures(3)});
    grown.addAlbum("tester", {"空", {}});
    grown.addAlbum("tester", {"旅行", numberedPictures(2)});
    ASSERT_TRUE(grown.start()) << grown.error();
    // No withHost here, because the run must talk to the grown host.
    const Outcome third = runGet(
        {"--album-host", QString::fromStdString(grown.hostAndPort()), "-q", "-o", out(), "tester"});
    EXPECT_EQ(third.code, 0) << third.err;
    // 31 + 3 + 2 = 36 pictures: 35 are already there and one is saved.
    EXPECT_EQ(third.out.rfind("已保存 1 张，已有 35 张，失败 0 张，3 个相册", 0), 0u) << third.out;
    auto now = tree(folder.path());
    // The 31st picture is the single new file; every other entry, change time included, must match
    // the first save.
    ASSERT_EQ(now.count("tester/旅行/0031.jpg"), 1u);
    now.erase("tester/旅行/0031.jpg");
    EXPECT_EQ(now, saved);
}

// Names as a listing spells them, with HTML character references: printed, chosen and
// saved decoded.
TEST(GetterNames, CharacterReferencesAreDecodedInAllThatIsPrinted) {
    // The names are given as a listing would spell them, with character references in them.
    AlbumHost named(ownMembersHost());
    named.addAlbum("tester", {"Big &amp; Co", numberedPictures(2)});
    // Hex and decimal references and the quotes and angle bracket must come out decoded, as the
    // expected listing below shows.
    named.addAlbum("tester", {"&quot;&#x65C5;&#34892;&quot; &lt;3", numberedPictures(1)});
    // A reference with no semicolon and a reference to zero are left as written, while the one for
    // a slash is decoded, per the expected line three.
    named.addAlbum("tester", {"&amp &#0; a&#47;b", numberedPictures(1)});
    ASSERT_TRUE(named.start()) << named.error();
    const QStringList host{"--album-host", QString::fromStdString(named.hostAndPort())};

    const Outcome lines = runGet(host + QStringList{"--list", "tester"});
    EXPECT_EQ(lines.code, 0) << lines.err;
    // Only the third name shows that an incomplete or zero reference passes through untouched.
    EXPECT_EQ(linesOf(lines.out), (std::vector<std::string>{"1\t2\tBig & Co", "2\t1\t\"旅行\" <3",
                                                            "3\t1\t&amp &#0; a/b"}));

    const Outcome json = runGet(host + QStringList{"--list", "--json", "tester"});
    EXPECT_EQ(json.code, 0) << json.err;
    // No parse-error check here; a bad document gives an empty array, and the size assertion
    // catches that.
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(array.size(), 3) << json.out;
    EXPECT_EQ(array[0].toObject()["name"].toString(), QStringLiteral("Big & Co"));
    EXPECT_EQ(array[1].toObject()["name"].toString(), QString::fromUtf8("\"旅行\" <3"));
    EXPECT_EQ(array[2].toObject()["name"].toString(), QStringLiteral("&amp &#0; a/b"));

    // Chosen by the name --list prints; the progress line names it so too.
    ScratchFolder into;
    // The album is chosen by its decoded name, exactly as --list prints it.
    const Outcome saved = runGet(
        host + QStringList{"-o", QString::fromStdString(into.text()), "-a", "Big & Co", "tester"});
    EXPECT_EQ(saved.code, 0) << saved.err;
    // Not quiet: one progress line for the one album chosen.
    EXPECT_EQ(linesOf(saved.err).size(), 1u) << saved.err;
    EXPECT_EQ(saved.err.rfind("相册 1/1 Big & Co：已保存 2/2 张", 0), 0u) << saved.err;
    // The folder keeps the ampersand and spaces of the decoded name.
    EXPECT_TRUE(fs::is_directory(into.path() / "tester" / "Big & Co"));
    EXPECT_EQ(tree(into.path()).size(), 2u);
}

TEST_F(GetterTest, ChosenAlbumsByNameAndByNumber) {
    // Each case pairs the album options with the folders a save of just those albums must hold.
    struct Case {
        QStringList albums;
        std::map<int, std::string> folders;
    };
    const std::vector<Case> cases{
        {{"-a", "猫/狗"}, {{2, "猫_狗"}}},
        {{"--album", "2"}, {{2, "猫_狗"}}},
        // Alone, the second album of a name still gets the folder a whole run gives it.
        {{"-a", "4"}, {{4, "旅行(1)"}}},
        // Both albums of one name; the number once more changes nothing; index order.
        {{"-a", "4", "-a", "旅行", "-a", "1"}, {{1, "旅行"}, {4, "旅行(1)"}}},
    };
    // Each case saves into its own folder, so no case finds another's files already there.
    for (const Case& c : cases) {
        ScratchFolder own;
        QStringList arguments = c.albums;
        arguments << "-q"
                  << "-o" << QString::fromStdString(own.text()) << "tester";
        const Outcome o = runGet(withHost(arguments));
        // The album options are printed with any failure to show which case it was.
        EXPECT_EQ(o.code, 0) << c.albums.join(' ').toStdString() << o.err;
        EXPECT_EQ(bytesOf(tree(own.path())), expected(host, "tester", c.folders))
            << c.albums.join(' ').toStdString();
    }
}

// An address copied from a browser names the host and the member, and an album's address
// (or one of its pages) that album alone; no --album-host needed.
TEST_F(GetterTest, AddressesAsTheArgument) {
    // Album paths taken from the host, so the addresses below match what it serves.
    const auto albums = host.albums("tester");
    struct Case {
        std::string address;
        std::map<int, std::string> folders;
    };
    // A member's address saves all of its albums. An album address saves that album only, even
    // with an upper-case scheme, a page below it and a query string.
    const std::vector<Case> cases{
        {host.url("/tester"), allFolders},
        {host.url(albums[1].path), {{2, "猫_狗"}}},
        {"HTTP://" + host.hostAndPort() + albums[3].path + "/index/0?from=x", {{4, "旅行(1)"}}},
    };
    for (const Case& c : cases) {
        ScratchFolder own;
        // No --album-host: the host and the member come only from the address.
        const Outcome o = runGet(
            {"-q", "-o", QString::fromStdString(own.text()), QString::fromStdString(c.address)});
        EXPECT_EQ(o.code, 0) << c.address << "\n" << o.err;
        EXPECT_EQ(bytesOf(tree(own.path())), expected(host, "tester", c.folders)) << c.address;
    }
    // An address without a member, and an album the member does not have.
    for (const std::string& bad : {host.url("/"), host.url("/tester/album/9")}) {
        // A run with no member in the address or with album 9 of four must end with a usage error,
        // one stderr line.
        const Outcome o = runGet({"-q", "-o", out(), QString::fromStdString(bad)});
        EXPECT_EQ(o.code, 2) << bad << "\n" << o.err;
        EXPECT_EQ(linesOf(o.err).size(), 1u) << o.err;
    }
    // The good cases wrote into their own folders and the bad ones must have written nothing into
    // the fixture's.
    EXPECT_TRUE(tree(folder.path()).empty());
}

TEST_F(GetterTest, UsageErrorsAreOneLineAndExitTwo) {
    // Each case is a misuse the program must refuse before doing any work. Because withHost adds
    // only the host, the empty case still names no member, and "-a 5" goes past the fixture's four
    // albums.
    const std::vector<QStringList> cases{
        {"--bogus", "tester"},
        {},
        {"tester", "other"},
        {"--json", "tester"},
        {"-l", "-a", "1", "tester"},
        {"tester", "-o"},
        {"-a", "5", "tester"}, // past the last album
        {"-a", "0", "tester"},
        {"-a", "没有", "tester"},
        // The archive's options: off and named, off and used, --verify with a choice.
        {"--no-archive", "--archive", "a.sqlite3", "tester"},
        {"--no-archive", "--skip-deleted", "tester"},
        {"--no-archive", "--verify"},
        {"--verify", "-l", "tester"},
        {"--verify", "-a", "1", "tester"},
        {"--verify", "--skip-deleted"},
        {"--archive", "", "tester"},
        {"tester", "--archive"},
    };
    for (const QStringList& c : cases) {
        // The host is given even here, so a refusal comes from the case itself and not from a
        // missing host.
        const Outcome o = runGet(withHost(c));
        EXPECT_EQ(o.code, 2) << c.join(' ').toStdString() << "\n" << o.err;
        EXPECT_EQ(linesOf(o.err).size(), 1u) << c.join(' ').toStdString() << "\n" << o.err;
        // Nothing on stdout, so a script reading the output sees nothing on a usage error.
        EXPECT_EQ(o.out, "");
    }
    EXPECT_TRUE(tree(folder.path()).empty());
}

TEST_F(GetterTest, HelpAndVersion) {
    // Help and version need no host and no member, and both exit 0.
    const Outcome help = runGet({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* option : {"--album-host", "--list", "--json", "--album", "--output", "--quiet",
                               "--archive", "--no-archive", "--skip-deleted", "--verify"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const Outcome version = runGet({"--version"});
    EXPECT_EQ(version.code, 0);
    // A prefix test; the version text after it is not checked.
    EXPECT_EQ(version.out.rfind("picvora-get ", 0), 0u) << version.out;
}

TEST_F(GetterTest, ARefusedPortExitsThreeWithOneLine) {
    // Started and then stopped, so the address is real but refuses connections.
    AlbumHost gone(ownMembersHost());
    ASSERT_TRUE(gone.start());
    const std::string address = gone.hostAndPort();
    gone.stop(); // nothing listens there now
    // Both a listing and a save must fail the same way.
    for (const QStringList& extra : {QStringList{"--list"}, QStringList{"-o", out()}}) {
        const Outcome o = runGet(QStringList{"--album-host", QString::fromStdString(address)} +
                                 extra + QStringList{"tester"});
        // Exit 3 and a single stderr line that names the address, for each mode.
        EXPECT_EQ(o.code, 3) << o.err;
        ASSERT_EQ(linesOf(o.err).size(), 1u) << o.err;
        EXPECT_NE(o.err.find(address), std::string::npos) << o.err;
    }
    // Neither failed run may have left a file behind.
    EXPECT_TRUE(tree(folder.path()).empty());
}

TEST_F(GetterTest, APictureThatFailsExitsOne) {
    // The third picture of the second album answers as not found; the other 34 must still be
    // saved.
    host.addFault({host.albums("tester")[1].pictures[2].picturePath, albumhost::Fault::notFound});
    const Outcome o = runGet(withHost({"-q", "-o", out(), "tester"}));
    EXPECT_EQ(o.code, 1) << o.err;
    // 35 - 1 = 34 saved and one failed; the failure alone makes the exit status 1.
    EXPECT_EQ(o.out.rfind("已保存 34 张，已有 0 张，失败 1 张，3 个相册", 0), 0u) << o.out;
    auto want = expected(host, "tester", allFolders);
    // The failed picture leaves no file, whole or partial, under its name.
    want.erase("tester/猫_狗/0003.jpg");
    EXPECT_EQ(bytesOf(tree(folder.path())), want);
}

// Before the saving has begun (the index does not answer yet) a stop ends the program at
// once, having made nothing.
TEST_F(GetterTest, ASignalWhileListingEndsAtOnce) {
    // The member's index never answers, so the run is held before any picture is asked for.
    host.addFault({AlbumHost::indexPath("tester"), albumhost::Fault::hang});
    QProcess p;
    p.setProcessEnvironment(plainEnvironment());
    p.start(QStringLiteral(PICVORA_GET), withHost({"-o", out(), "tester"}));
    ASSERT_TRUE(p.waitForStarted(waitMs));
    // The host has seen the one index request, so the signal lands while the run waits on it.
    ASSERT_TRUE(host.waitForRequests(1, std::chrono::milliseconds(waitMs)));
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(5000)) << "no end within 5 s of the signal";
    // 130 is 128 + SIGINT, the usual status for an interrupt.
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_TRUE(tree(folder.path()).empty());
}

// A stop by signal in the middle of the saving: 128 + the signal, only whole pictures.
TEST_F(GetterTest, ASignalStopsWithWholePicturesOnly) {
    // Both signals must end the run the same way, each in a separate pass.
    for (const int signal : {SIGINT, SIGTERM}) {
        ScratchFolder own;
        // The host is shared across passes, so the previous pass's faults and request log are
        // cleared first.
        host.clearFaults();
        host.clearRequests();
        // Ten pictures arrive at once, the rest slowly: the stop comes while they are in
        // flight.
        for (int i = 11; i <= 30; ++i) {
            // Pictures 11 to 30 of the first album, at index i - 1, come down throttled, so they
            // are still in flight when the signal comes.
            albumhost::FaultRule slow(host.albums("tester")[0].pictures[i - 1].picturePath,
                                      albumhost::Fault::throttle);
            slow.bytesPerSecond = 2000;
            host.addFault(slow);
        }
        QProcess p;
        p.setProcessEnvironment(plainEnvironment());
        p.start(QStringLiteral(PICVORA_GET),
                withHost({"-o", QString::fromStdString(own.text()), "tester"}));
        ASSERT_TRUE(p.waitForStarted(waitMs));
        // Once the first album's slow pictures are under way.
        ASSERT_TRUE(host.waitForRequests(20, std::chrono::milliseconds(waitMs)));
        // Gives the slow transfers time to write some bytes, so any half-written file would show
        // up in the tree.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(static_cast<pid_t>(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(5000)) << "no end within 5 s of the signal";
        // A normal exit: the program caught the signal and ended on its own rather than being
        // killed by it.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 128 + signal);

        const auto want = expected(host, "tester", allFolders);
        const auto got = bytesOf(tree(own.path()));
        // At least one file was saved and not all 35, so the stop really came in the middle.
        EXPECT_GE(got.size(), 1u);
        EXPECT_LT(got.size(), want.size());
        for (const auto& [path, bytes] : got) {
            // Every file left is a known picture with its full bytes: no partial or temporary file
            // survives the stop.
            ASSERT_EQ(want.count(path), 1u) << "a file that is no picture: " << path;
            EXPECT_EQ(bytes, want.at(path)) << path;
        }
        const std::string summary = p.readAllStandardOutput().toStdString();
        // The summary on stdout says the run was stopped.
        EXPECT_NE(summary.find("已停止"), std::string::npos) << summary;
    }
}

// --- The download archive, as picvora-get uses it.

std::size_t pictureRequests(const AlbumHost& host) {
    std::size_t n = 0;
    for (const auto& r : host.requests())
        n += r.target.find("/pic/") != std::string::npos;
    return n;
}

// The numbers in a line, in order.
std::vector<int> numbersIn(const std::string& line) {
    std::vector<int> out;
    for (std::size_t k = 0; k < line.size();) {
        // The cast matters because the UTF-8 bytes of the Chinese text are negative as char, and
        // isdigit on those is undefined.
        if (std::isdigit(static_cast<unsigned char>(line[k]))) {
            std::size_t used = 0;
            out.push_back(std::stoi(line.substr(k), &used));
            // stoi reports how many characters it used, so the scan moves past the whole number.
            k += used;
        } else {
            ++k;
        }
    }
    return out;
}

// True only when start is found at position 0, i.e. as a prefix.
bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// The skip rule seen at the host: a picture recorded for its folder and site whose file is
// as recorded costs no request; anything else is fetched and compared.
TEST_F(GetterTest, ArchiveSkipRuleSeenAtTheHost) {
    // The same album on a second site: the same bytes under another port.
    AlbumHost second(ownMembersHost());
    // Only the first two albums are needed; the skip cases all save the second album, 猫/狗.
    second.addAlbum("tester", {"旅行", numberedPictures(30)});
    second.addAlbum("tester", {"猫/狗", numberedPictures(3)});
    ASSERT_TRUE(second.start()) << second.error();

    // Where the second run saves from: the first run's folder and host, another folder, or the
    // second host.
    enum class Where { same, otherFolder, otherSite };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change; // given the first picture's file
        QStringList extra;
        Where where;
        // Picture requests the second run must make to the host it asks.
        std::size_t requests;
        std::string summary;
    };
    const auto nothing = [](const fs::path&) {};
    const auto gone = [](const fs::path& file) { fs::remove(file); };
    // Each case first saves the three pictures of 猫/狗 with an archive, changes 0001.jpg, then runs
    // again. "Gone" costs one request, and with --skip-deleted none at all. Another folder costs
    // three saves. Another site or no archive costs three requests that find the files equal.
    const std::vector<Case> cases{
        {"as recorded", nothing, {}, Where::same, 0, "已保存 0 张，已有 3 张，失败 0 张，1 个相册"},
        {"gone", gone, {}, Where::same, 1, "已保存 1 张，已有 2 张，失败 0 张，1 个相册"},
        {"gone, skipped",
         gone,
         {"--skip-deleted"},
         Where::same,
         0,
         "已保存 0 张，已有 2 张，失败 0 张，1 张已删除，没有再下载，1 个相册"},
        // A file there is never taken as deleted.
        {"as recorded, --skip-deleted",
         nothing,
         {"--skip-deleted"},
         Where::same,
         0,
         "已保存 0 张，已有 3 张，失败 0 张，1 个相册"},
        // Another size: fetched, and the picture, not the same as the file, saved beside it.
        {"longer",
         [](const fs::path& file) { std::ofstream(file, std::ios::app | std::ios::binary) << 'x'; },
         {},
         Where::same,
         1,
         "已保存 1 张，已有 2 张，失败 0 张，1 个相册"},
        // Another time, the same bytes: fetched, compared, found the same.
        {"touched",
         [](const fs::path& file) {
             // One hour earlier, with size and bytes unchanged, so only the recorded time differs.
             fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
         },
         {},
         Where::same,
         1,
         "已保存 0 张，已有 3 张，失败 0 张，1 个相册"},
        {"another folder",
         nothing,
         {},
         Where::otherFolder,
         3,
         "已保存 3 张，已有 0 张，失败 0 张，1 个相册"},
        {"another site",
         nothing,
         {},
         Where::otherSite,
         3,
         "已保存 0 张，已有 3 张，失败 0 张，1 个相册"},
        {"no archive",
         nothing,
         {"--no-archive"},
         Where::same,
         3,
         "已保存 0 张，已有 3 张，失败 0 张，1 个相册"},
    };
    for (const Case& c : cases) {
        // Names the case in any failure from this pass.
        SCOPED_TRACE(c.name);
        // Out, other and the archive all sit in this pass's folder, so each case starts from
        // nothing.
        ScratchFolder own;
        const QString out = QString::fromStdString((own.path() / "out").string());
        const QString other = QString::fromStdString((own.path() / "other").string());
        const QString archive = QString::fromStdString((own.path() / "archive.sqlite3").string());
        const QStringList ownArchive{"--archive", archive};
        // The first run records the three pictures in this pass's archive.
        const Outcome first =
            runGet(withHost(QStringList{"-q", "-a", "猫/狗", "-o", out, "tester"} + ownArchive));
        ASSERT_EQ(first.code, 0) << first.err;
        // The first picture's file as the first run saved it, under the folder for 猫/狗.
        c.change(own.path() / "out" / "tester" / "猫_狗" / "0001.jpg");
        // Only the second run's requests are counted.
        host.clearRequests();

        QStringList arguments{
            "-q", "-a", "猫/狗", "-o", c.where == Where::otherFolder ? other : out, "tester"};
        arguments += c.extra;
        // --no-archive with --archive is a usage error, so the archive is left out for that case.
        if (!c.extra.contains("--no-archive"))
            arguments += ownArchive;
        // The host whose request log the case checks.
        const AlbumHost& asked = c.where == Where::otherSite ? second : host;
        const Outcome o =
            c.where == Where::otherSite
                ? runGet(QStringList{"--album-host", QString::fromStdString(second.hostAndPort())} +
                         arguments)
                : runGet(withHost(arguments));
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(startsWith(o.out, c.summary)) << o.out;
        EXPECT_EQ(pictureRequests(asked), c.requests);
        if (c.where == Where::otherSite) {
            // The second site is asked alone, and the first host gets no picture request.
            EXPECT_EQ(pictureRequests(host), 0u);
        }
        // The first host's log is cleared at the top of each pass; the second one's is cleared
        // here.
        second.clearRequests();
    }
}

// Two runs started together into one empty folder, their pictures slow enough to overlap:
// each picture saved once, the second run counting the first one's as already there.
TEST_F(GetterTest, TwoRunsAtOnceSaveEachPictureOnce) {
    // Slows every picture of the first album, so the two runs overlap while saving it.
    host.addFault({"/tester/album/1/pic/*", albumhost::Fault::delay, 30});
    const QStringList arguments = withHost({"-q", "-o", out(), "tester"});
    std::vector<std::unique_ptr<QProcess>> runs;
    // Both runs start before either is waited on.
    for (int k = 0; k < 2; ++k) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->setProcessEnvironment(plainEnvironment());
        runs.back()->start(QStringLiteral(PICVORA_GET), arguments);
    }
    int saved = 0;
    for (auto& p : runs) {
        ASSERT_TRUE(p->waitForFinished(waitMs));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        const std::string summary = p->readAllStandardOutput().toStdString();
        // "已保存 {n} 张，已有 {e} 张，..."
        const std::vector<int> counts = numbersIn(summary);
        ASSERT_GE(counts.size(), 2u) << summary;
        // Each run accounts for all 35 pictures, one way or the other.
        EXPECT_EQ(counts[0] + counts[1], 35) << summary;
        saved += counts[0];
    }
    // Across both runs 35 are saved, so each picture was saved by one run only. If one saves 20,
    // the other must save 15 and count 20 as already there.
    EXPECT_EQ(saved, 35);
    // No "name(1)" twin, nothing half written.
    EXPECT_EQ(bytesOf(tree(folder.path())), expected(host, "tester", allFolders));
}

TEST_F(GetterTest, ACorruptArchiveIsMovedAsideAndTheRunGoesOn) {
    // A folder of its own for the archive, so the file moved aside can be found by listing it.
    ScratchFolder records;
    const fs::path archive = records.path() / "archive.sqlite3";
    // 8192 bytes of one repeated value: a file that cannot be opened as an archive.
    const std::string garbage(8192, '\x5a');
    std::ofstream(archive, std::ios::binary) << garbage;

    const Outcome o = runGet(
        withHost({"-q", "-o", out(), "--archive", QString::fromStdString(archive), "tester"}));
    // The damaged archive is no reason to fail; the run goes on and exits 0.
    EXPECT_EQ(o.code, 0) << o.err;
    const auto lines = linesOf(o.err);
    ASSERT_EQ(lines.size(), 1u) << o.err;
    // A single warning line naming the archive's path, with a fixed start and end.
    EXPECT_TRUE(startsWith(lines[0], "无法使用下载记录 " + archive.string() + "：")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("。这次不使用下载记录。")) << lines[0];
    EXPECT_EQ(bytesOf(tree(folder.path())), expected(host, "tester", allFolders));
    // The damaged file kept aside as it was, a new archive in its place.
    int aside = 0;
    // Exactly one file named with the corrupt- prefix must hold the original bytes.
    for (const auto& e : fs::directory_iterator(records.path())) {
        const std::string name = e.path().filename().string();
        if (startsWith(name, "archive.sqlite3.corrupt-")) {
            ++aside;
            EXPECT_EQ(fileBytes(e.path()), garbage);
        }
    }
    EXPECT_EQ(aside, 1);
    // A new archive stands at the original path, with contents other than the garbage.
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_NE(fileBytes(archive), garbage);
}

// A run killed outright while pictures are in flight, then a run to the end: every file
// whole and once, and a row for every file with its size and digest.
TEST_F(GetterTest, KilledOutrightThenRunAgain) {
    ScratchFolder records;
    const QString archive = QString::fromStdString((records.path() / "a.sqlite3").string());
    // Pictures 11 to 30 of the first album throttled, as in the signal test, so the kill lands
    // mid-transfer.
    for (int i = 11; i <= 30; ++i) {
        albumhost::FaultRule slow(host.albums("tester")[0].pictures[i - 1].picturePath,
                                  albumhost::Fault::throttle);
        slow.bytesPerSecond = 2000;
        host.addFault(slow);
    }
    QProcess p;
    p.setProcessEnvironment(plainEnvironment());
    // The same archive is used by both runs.
    p.start(QStringLiteral(PICVORA_GET), withHost({"-o", out(), "--archive", archive, "tester"}));
    ASSERT_TRUE(p.waitForStarted(waitMs));
    ASSERT_TRUE(host.waitForRequests(20, std::chrono::milliseconds(waitMs)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(5000));
    // Fewer than 35 files, so the first run really ended in the middle.
    EXPECT_LT(tree(folder.path()).size(), 35u);

    // The faults are cleared, so the second run finishes quickly.
    host.clearFaults();
    const Outcome again = runGet(withHost({"-q", "-o", out(), "--archive", archive, "tester"}));
    EXPECT_EQ(again.code, 0) << again.err;
    const auto files = bytesOf(tree(folder.path()));
    // The second run leaves every picture whole and once, with nothing left over from the killed
    // run.
    EXPECT_EQ(files, expected(host, "tester", allFolders));

    // The archive is opened directly to check its rows against the disk.
    ArchiveOpening opening = DownloadArchive::open(archive.toStdString());
    ASSERT_TRUE(opening.archive) << gbkToUtf8(opening.problem);
    // The trailing separator makes root a prefix that can be cut from each row's path.
    const std::string root = folder.path().string() + "/";
    std::map<std::string, std::string> rows;
    for (const auto& e : opening.archive->rowsUnder(root)) {
        // The row's folder must end in a separator, since the path minus root must equal the
        // tree's key.
        const std::string path = e.key.folderUtf8 + e.row.fileNameUtf8;
        const FileState state = fileStateAt(path);
        // Size, change time in nanoseconds and SHA-256 of each recorded file must all match the
        // file on disk.
        EXPECT_EQ(state.size, e.row.size) << path;
        EXPECT_EQ(state.mtimeNs, e.row.mtimeNs) << path;
        EXPECT_EQ(sha256OfFile(path), e.row.sha256) << path;
        // Only the keys are kept, so the comparison below is of sets.
        rows[path.substr(root.size())] = "";
    }
    std::map<std::string, std::string> onDisk;
    for (const auto& [path, bytes] : files)
        onDisk[path] = "";
    // A row for every file on disk, and no row for a file that is not there.
    EXPECT_EQ(rows, onDisk);
}

// --verify asks the host nothing; it lists the recorded files gone or changed.
TEST_F(GetterTest, VerifyListsFilesGoneOrChanged) {
    ScratchFolder records;
    const QString archive = QString::fromStdString((records.path() / "a.sqlite3").string());
    // A full run records all 35 files in the archive.
    ASSERT_EQ(runGet(withHost({"-q", "-o", out(), "--archive", archive, "tester"})).code, 0);
    // Only requests made by the verify runs are counted from here on.
    host.clearRequests();
    // No member, so every recorded file under the folder is checked.
    const QStringList verify{"--verify", "-o", out(), "--archive", archive};

    const Outcome clean = runGet(withHost(verify));
    EXPECT_EQ(clean.code, 0) << clean.err;
    // One summary line: 35 checked, none missing or changed.
    EXPECT_EQ(linesOf(clean.out),
              (std::vector<std::string>{"检查了 35 个文件，0 个丢失或内容已变"}));

    const fs::path gone = folder.path() / "tester" / "旅行" / "0003.jpg";
    const fs::path changed = folder.path() / "tester" / "猫_狗" / "0002.jpg";
    fs::remove(gone);
    // Opening with in and out writes over the first byte without truncating, so the size stays the
    // same.
    std::ofstream(changed, std::ios::binary | std::ios::in | std::ios::out) << 'x';
    const Outcome found = runGet(withHost(verify));
    // The findings make the exit status 1.
    EXPECT_EQ(found.code, 1) << found.err;
    const std::string root = folder.path().string();
    // A line per finding with its full path, then the summary with 2 found.
    EXPECT_EQ(linesOf(found.out),
              (std::vector<std::string>{"丢失\t" + root + "/tester/旅行/0003.jpg",
                                        "内容已变\t" + root + "/tester/猫_狗/0002.jpg",
                                        "检查了 35 个文件，2 个丢失或内容已变"}));
    // Of one member only: the same findings.
    const Outcome member = runGet(withHost(verify + QStringList{"tester"}));
    // Naming the member gives the same findings and status.
    EXPECT_EQ(member.code, 1);
    EXPECT_EQ(member.out, found.out);
    const Outcome otherMember = runGet(withHost(verify + QStringList{"someone"}));
    // A member with no recorded files finds nothing and exits 0.
    EXPECT_EQ(otherMember.code, 0) << otherMember.out;
    // None of the verify runs made a request to the host.
    EXPECT_EQ(host.requests().size(), 0u);
}

// Relies on ldd being on the path, as on Linux.
TEST(GetterProgram, LinksNoWidgetsNorGui) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(PICVORA_GET)});
    ASSERT_TRUE(ldd.waitForFinished(waitMs));
    const std::string libraries = ldd.readAllStandardOutput().toStdString();
    // Qt Core is linked, but neither Widgets nor Gui is.
    EXPECT_NE(libraries.find("libQt6Core"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt6Widgets"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt6Gui"), std::string::npos) << libraries;
}

} // namespace
} // namespace pv::test
