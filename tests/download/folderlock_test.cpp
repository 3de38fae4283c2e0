/*
 * Tests FolderLock, which tries to lock a folder path within a timeout and reports held() and
 * error(). Exclusion between processes is checked by taking a second lock in a forked child and
 * reading its answer back as text. Exclusion between threads uses a std::thread in the same
 * process. A missing path and a plain file are refused with ENOENT and ENOTDIR.
 */
#include "download/folderlock.h"
#include "inchild.h"
#include "scratchfolder.h"
#include "support/deadline.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace pv {
namespace {

using std::chrono::milliseconds;

TEST(FolderLock, ExcludesOtherProcessesUntilLetGo) {
    test::Deadline deadline(std::chrono::seconds(30), "the folder lock");
    test::ScratchFolder scratch;
    const std::string folder = scratch.text();
    const auto tryInChild = [&](milliseconds timeout) {
        return test::inChild([&] {
            FolderLock lock(folder, timeout);
            return lock.held() ? std::string("held") : "not held " + std::to_string(lock.error());
        });
    };
    {
        FolderLock lock(folder, milliseconds(0));
        ASSERT_TRUE(lock.held());
        const test::ChildOutcome other = tryInChild(milliseconds(50));
        ASSERT_TRUE(other.exited);
        // The child waits 50 ms while this process holds the lock, so it gives up with ETIMEDOUT
        // rather than another error.
        EXPECT_EQ(other.text, "not held " + std::to_string(ETIMEDOUT));
        // Another folder is not locked by it.
        std::filesystem::create_directory(scratch.path() / "sub");
        const test::ChildOutcome sub = test::inChild([&] {
            // A lock on a subfolder is a separate lock, so the child gets it at once even while
            // the parent folder is held.
            return std::string(FolderLock(folder + "/sub", milliseconds(0)).held() ? "held" : "no");
        });
        EXPECT_EQ(sub.text, "held");
    }
    EXPECT_EQ(tryInChild(milliseconds(0)).text, "held"); // let go at the end of its scope

    // A waiter gets the lock once its holder lets go within the timeout.
    test::Child holder = test::startChild([&] {
        FolderLock lock(folder, milliseconds(10000)); // past this process's probes
        std::this_thread::sleep_for(milliseconds(300));
        return std::string(lock.held() ? "held" : "no");
    });
    // The child holds it once this process cannot have it.
    const auto childHolds = [&] { return !FolderLock(folder, milliseconds(0)).held(); };
    // Each probe holds the lock only briefly. Looping until a probe fails makes sure the waiter
    // below starts after the child has the lock.
    while (!childHolds())
        std::this_thread::sleep_for(milliseconds(1));
    // 20 s is far past the child's 300 ms hold, so held() shows the waiter got the lock after its
    // release.
    FolderLock waiter(folder, milliseconds(20000));
    EXPECT_TRUE(waiter.held());
    EXPECT_EQ(test::finishChild(holder).text, "held");
}

TEST(FolderLock, ThreadsOfOneProcessExcludeEachOther) {
    test::ScratchFolder scratch;
    FolderLock first(scratch.text(), milliseconds(0));
    ASSERT_TRUE(first.held());
    bool second = true;
    // The join comes before the check, so `second` is read only after the thread has written it.
    std::thread([&] { second = FolderLock(scratch.text(), milliseconds(20)).held(); }).join();
    EXPECT_FALSE(second);
}

TEST(FolderLock, NoFolderNoLock) {
    test::ScratchFolder scratch;
    scratch.addFile("file", "x");
    // A refusal is reported as an errno value in error(), not as a timeout.
    const FolderLock missing(scratch.text() + "/none", milliseconds(1000));
    EXPECT_FALSE(missing.held());
    EXPECT_EQ(missing.error(), ENOENT);
    const FolderLock file(scratch.text() + "/file", milliseconds(1000));
    EXPECT_FALSE(file.held());
    EXPECT_EQ(file.error(), ENOTDIR);
}

} // namespace
} // namespace pv
