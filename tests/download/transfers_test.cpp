// Pictures over a link that fails now and then, or crawls: transient failures tried again
// into a fresh file under the same reserved name, and the stall rule instead of a time cap.
#include "commands/downloadcommands.h"
#include "core/crew.h"
#include "download/downloadrun.h"
#include "scratchfolder.h"
#include "support/httpcapture.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>

namespace pv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Entries = std::map<std::string, std::string>;
using test::HttpCapture;
using test::httpReply;
using test::ScriptedReply;

std::string bodyOf(const std::string& path) {
    return std::string(3000 + path.size(), path[path.size() - 5]);
}

// What one picture's address answers, try by try; the last answer goes on for ever.
struct Behaviour {
    std::vector<ScriptedReply> answers;
};

class PictureTransfers : public test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        server.setKeepAlive(true);
        server.setResponder([this](const std::string& raw) {
            const std::string line = test::parseRequest(raw).requestLine;
            const std::string path = line.substr(4, line.rfind(' ') - 4);
            std::lock_guard lock(mutex);
            const int n = tries[path]++;
            const auto it = behaviours.find(path);
            if (it == behaviours.end())
                return ScriptedReply{httpReply(200, bodyOf(path))};
            const auto& answers = it->second.answers;
            return answers[std::min<std::size_t>(static_cast<std::size_t>(n), answers.size() - 1)];
        });
    }
    void addPicture(const std::string& path, std::vector<ScriptedReply> answers = {}) {
        appState().pictureUrls.push_back(server.origin() + path);
        if (!answers.empty())
            behaviours[path] = {std::move(answers)};
    }
    // The download crew over every picture; the closing message it leads to, in UTF-8.
    std::string downloadAllInto() {
        DownloadRun run({appState().pictureUrls, folder.text()});
        return gbkToUtf8(downloadedMessage(run.run()));
    }
    int triesOf(const std::string& path) {
        std::lock_guard lock(mutex);
        return tries[path];
    }

    HttpCapture server;
    test::ScratchFolder folder;
    std::mutex mutex;
    std::map<std::string, Behaviour> behaviours;
    std::map<std::string, int> tries;
};

ScriptedReply status(int code) {
    return {httpReply(code, "error page")};
}
const ScriptedReply dropped{{}, 0ms, false, true};

// Each picture is one progress step and counts once, as its last try ended; the ones that
// failed leave nothing behind.
TEST_F(PictureTransfers, TransientFailuresAreTriedAgain) {
    const ScriptedReply whole{httpReply(200, bodyOf("/x/cut.jpg"))};
    addPicture("/x/busy.jpg", {status(503), status(503), {httpReply(200, bodyOf("/x/busy.jpg"))}});
    addPicture("/x/gone.jpg", {status(404), {httpReply(200, "never asked")}});
    addPicture("/x/dropped.jpg", {dropped, {httpReply(200, bodyOf("/x/dropped.jpg"))}});
    addPicture("/x/down.jpg", {status(503)});
    // Cut off after part of the body: the second try starts with an empty file.
    ScriptedReply cut{whole.bytes.substr(0, whole.bytes.size() / 2)};
    cut.closeAfter = true;
    addPicture("/x/cut.jpg", {cut, whole});
    // Busy once, and named like a picture saved meanwhile: its name stayed reserved.
    addPicture("/y/busy.jpg", {status(503), {httpReply(200, bodyOf("/y/busy.jpg"))}});

    EXPECT_EQ(downloadAllInto(), "已成功下载4张图片。\n2张图片下载失败。");
    EXPECT_EQ(port.progressPosition, 6) << "one step a picture, whatever its tries";
    const std::map<std::string, int> expectedTries = {{"/x/busy.jpg", 3},    {"/x/gone.jpg", 1},
                                                      {"/x/dropped.jpg", 2}, {"/x/down.jpg", 3},
                                                      {"/x/cut.jpg", 2},     {"/y/busy.jpg", 2}};
    for (const auto& [path, n] : expectedTries)
        EXPECT_EQ(triesOf(path), n) << path;

    Entries entries = folder.entries();
    ASSERT_EQ(entries.size(), 4u) << "no file of a failed picture, no temporary file";
    EXPECT_EQ(entries["dropped.jpg"], test::digest(bodyOf("/x/dropped.jpg")));
    EXPECT_EQ(entries["cut.jpg"], test::digest(bodyOf("/x/cut.jpg")));
    // Either busy.jpg may have kept the name; both are there, whole.
    const std::set<std::string> busy = {entries["busy.jpg"], entries["busy(1).jpg"]};
    EXPECT_EQ(busy, (std::set<std::string>{test::digest(bodyOf("/x/busy.jpg")),
                                           test::digest(bodyOf("/y/busy.jpg"))}));
}

// A picture that starts and then hardly moves fails by the stall rule, without another
// try: the server did answer.
TEST_F(PictureTransfers, AStalledPictureFails) {
    test::changeSettings([](Settings& s) { s.downloadTimeouts = {5s, 1s}; });
    ScriptedReply crawl{httpReply(200, std::string(100000, 's'))};
    crawl.bytesPerSecond = 100;
    addPicture("/x/stalled.jpg", {crawl});
    const auto start = Clock::now();
    EXPECT_EQ(downloadAllInto(), "已成功下载0张图片。\n1张图片下载失败。");
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(triesOf("/x/stalled.jpg"), 1);
    EXPECT_TRUE(folder.entries().empty());
}

// A picture that takes longer than the stall time but keeps moving is saved whole: there
// is no cap on the time a transfer takes.
TEST_F(PictureTransfers, ASlowPictureIsSavedWhole) {
    test::changeSettings([](Settings& s) { s.downloadTimeouts = {5s, 1s}; });
    const std::string big(192 * 1024, 'b');
    ScriptedReply slow{httpReply(200, big)};
    slow.bytesPerSecond = 64 * 1024;
    addPicture("/x/slow.jpg", {slow});
    const auto start = Clock::now();
    EXPECT_EQ(downloadAllInto(), "已成功下载1张图片。");
    EXPECT_GE(Clock::now() - start, 2s);
    EXPECT_EQ(folder.entries(), (Entries{{"slow.jpg", test::digest(big)}}));
}

} // namespace
} // namespace pv
