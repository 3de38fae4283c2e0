/*
 * Tests that UpdateLock, taken on a file path, is held by one process at a time. A second process
 * asking for it gets busy at once rather than waiting, and the lock is free again once the
 * holder's lock object ends or the holder is killed. Other processes are made with fork:
 * outcomeInAnotherProcess returns a child's Outcome through its exit status, and holderProcess
 * keeps a holder alive until killAndReap ends it. Further tests check where the lock file lies,
 * that its missing folder is made, that an exec'd child does not keep the lock, and that a failure
 * names the file.
 */
#include "download/scratchfolder.h"
#include "follow/updatelock.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pv {
namespace {

using Outcome = UpdateLock::Outcome;

// What a lock asked for in another process gets, that process ending at once.
Outcome outcomeInAnotherProcess(const std::filesystem::path& lockFile) {
    // The lock is asked for in a forked child, so it competes with this process the way a separate
    // program would.
    const pid_t child = ::fork();
    if (child == 0) {
        // The child leaves by _exit, which runs none of the exit handlers or destructors copied
        // from the test process. The Outcome travels as the exit status, so its value must fit in
        // 0 to 255.
        UpdateLock lock(lockFile);
        ::_exit(static_cast<int>(lock.outcome()));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    // WEXITSTATUS gives only the low 8 bits of what the child passed to _exit.
    return static_cast<Outcome>(WEXITSTATUS(status));
}

// A process that takes the lock, says so through a pipe and waits to be killed.
pid_t holderProcess(const std::filesystem::path& lockFile) {
    // The parent blocks on this pipe until the child has tried the lock, so the parent's own
    // attempt never races ahead of the holder's.
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        UpdateLock lock(lockFile);
        const char held = lock.held() ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        // pause returns after any handled signal, so the loop keeps the child and its lock alive
        // until SIGKILL.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    (void)!::read(ready[0], &held, 1);
    ::close(ready[0]);
    // If the child dies before writing, read sees end of file and `held` stays 0, failing here.
    EXPECT_EQ(held, 'y');
    return child;
}

void killAndReap(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(UpdateLock, LockFileBesideTheArchive) {
    EXPECT_EQ(updateLockPath("/d/picvora/archive.sqlite3"),
              std::filesystem::path("/d/picvora/archive.sqlite3.update.lock"));
}

TEST(UpdateLock, SecondHolderFailsAtOnceUntilTheFirstLetsGo) {
    test::ScratchFolder folder;
    const auto file = folder.path() / "new" / "archive.sqlite3.update.lock";
    {
        UpdateLock first(file); // its folder is made
        ASSERT_TRUE(first.held()) << first.problem();
        EXPECT_TRUE(first.problem().empty());
        // Asking twice checks that a refused attempt leaves the first holder's lock in place.
        EXPECT_EQ(outcomeInAnotherProcess(file), Outcome::busy);
        EXPECT_EQ(outcomeInAnotherProcess(file), Outcome::busy);
    }
    EXPECT_EQ(outcomeInAnotherProcess(file), Outcome::held);
    UpdateLock again(file);
    EXPECT_TRUE(again.held());
}

TEST(UpdateLock, KilledHolderLeavesNoLock) {
    test::ScratchFolder folder;
    const auto file = folder.path() / "u.lock";
    const pid_t holder = holderProcess(file);
    ASSERT_GT(holder, 0);
    // The temporary lock ends with the statement, so it never holds the file while the holder is
    // killed.
    EXPECT_EQ(UpdateLock(file).outcome(), Outcome::busy);
    killAndReap(holder);
    EXPECT_EQ(UpdateLock(file).outcome(), Outcome::held);
}

TEST(UpdateLock, ProgramsStartedWhileHeldDoNotKeepIt) {
    test::ScratchFolder folder;
    const auto file = folder.path() / "u.lock";
    pid_t program = -1;
    {
        UpdateLock lock(file);
        ASSERT_TRUE(lock.held());
        // Until its exec the child holds every descriptor: the end of this pipe, closed on
        // exec, says when it has become the program.
        int started[2];
        ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
        program = ::fork();
        if (program == 0) {
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(started[1]);
        char byte;
        // The loop ends at end of file, which comes once the write end closes: on a successful
        // exec through close-on-exec, or when the child exits after a failed exec.
        while (::read(started[0], &byte, 1) > 0) {
        }
        ::close(started[0]);
        ASSERT_GT(program, 0);
    }
    // The sleep program is still running here, yet another process gets the lock, so the lock does
    // not pass on to programs started while it is held.
    EXPECT_EQ(outcomeInAnotherProcess(file), Outcome::held);
    killAndReap(program);
}

TEST(UpdateLock, UnusableLockFileFailsWithItsReason) {
    test::ScratchFolder folder;
    folder.addFile("plain", "x");
    UpdateLock lock(folder.path() / "plain" / "u.lock"); // a file where a folder should be
    EXPECT_EQ(lock.outcome(), Outcome::failed);
    EXPECT_FALSE(lock.held());
    // The reason must contain the lock file's name, so the message points at the path that could
    // not be used.
    EXPECT_NE(lock.problem().find("u.lock"), std::string::npos) << lock.problem();
}

} // namespace
} // namespace pv
