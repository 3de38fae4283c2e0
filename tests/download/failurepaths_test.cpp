// A picture whose file system refuses it at one step or another (the write of its body, the
// final rename, the link under its name) leaves nothing behind: neither a part of its body
// nor a temporary file nor the placeholder of its name. Each case makes one step fail and
// then lists the folder.
#include "download/openpicture.h"
#include "scratchfolder.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace pv {
namespace {

namespace fs = std::filesystem;
using Entries = std::map<std::string, std::string>;

// Writes past `limit` bytes of a file fail (EFBIG) while this lives, instead of ending the
// process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &before_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before_;
        limited.rlim_cur = limit;
        set_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool set() const { return set_; }

private:
    rlimit before_{};
    void (*oldHandler_)(int) = nullptr;
    bool set_ = false;
};

// Both ways a picture is saved: unnamed (true) and named (false).
class RefusedStep : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        acceptPendingPictures();
        setUnnamedPictureFiles(GetParam());
    }
    void TearDown() override {
        acceptPendingPictures();
        setUnnamedPictureFiles(true);
    }
    std::string dir() const { return folder.text() + "/"; }
    test::ScratchFolder folder;
};

TEST_P(RefusedStep, AWriteThatFailsLeavesNothing) {
    const auto picture = openPendingPicture(dir(), "a.jpg");
    ASSERT_TRUE(picture);
    const std::string body(4096, 'b');
    bool written = true;
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.set());
        written = picture->write(body.data(), body.size());
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(picture->write("x", 1)) << "a body with a hole is never written on";
    EXPECT_EQ(picture->commit(), Committed::failed);
    EXPECT_EQ(folder.entries(), Entries{});
    EXPECT_EQ(pendingPictureCount(), 0u);
}

// The name that a picture holds is taken meanwhile by a folder of another program: the
// named way's rename fails; the unnamed way links under the next free name instead.
TEST_P(RefusedStep, ARenameOrLinkOntoAFolderLeavesOnlyThatFolder) {
    const auto picture = openPendingPicture(dir(), "a.jpg");
    ASSERT_TRUE(picture);
    ASSERT_TRUE(picture->write("abc", 3));
    fs::remove(folder.path() / "a.jpg"); // the placeholder, on the named way
    fs::create_directory(folder.path() / "a.jpg");
    folder.addFile("a.jpg/theirs", "x");
    const bool unnamed = GetParam();
    EXPECT_EQ(picture->commit(), unnamed ? Committed::saved : Committed::failed);
    Entries expected{{"a.jpg", "<dir>"}};
    if (unnamed)
        expected["a(1).jpg"] = "abc";
    EXPECT_EQ(folder.entries(), expected) << "no temporary file left";
    EXPECT_EQ(pendingPictureCount(), 0u);
}

// The folder itself is gone when the body is done: nothing can be left in it, and the name
// is no longer held.
TEST_P(RefusedStep, AFolderGoneBeforeTheCommitHoldsNoName) {
    const fs::path sub = folder.path() / "sub";
    fs::create_directory(sub);
    const auto picture = openPendingPicture(sub.string() + "/", "a.jpg");
    ASSERT_TRUE(picture);
    ASSERT_TRUE(picture->write("abc", 3));
    fs::remove_all(sub);
    EXPECT_EQ(picture->commit(), Committed::failed);
    EXPECT_EQ(folder.entries(), Entries{});
    EXPECT_EQ(pendingPictureCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, RefusedStep, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Unnamed" : "Named"; });

} // namespace
} // namespace pv
