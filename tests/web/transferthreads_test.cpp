// Which transfer thread runs the next job, and when idle threads end: policies whose
// violation still gives every transfer its right answer, so these tests watch the threads
// themselves (which thread ran a job, how many are alive) and the connections they keep.
#include "support/deadline.h"
#include "support/httpcapture.h"
#include "support/testsettings.h"
#include "web/httpget.h"
#include "web/transferthreads.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace pv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class TransferThreads : public ::testing::Test {
protected:
    void SetUp() override {
        // Threads left idle by earlier tests end first, so that the count is this test's.
        test::changeSettings([](Settings& s) { s.transferThreadIdleTime = 1ms; });
        ASSERT_TRUE(waitUntil([] { return transferThreadCount() == 0; }, 2s));
    }
    void TearDown() override { test::resetForTest(); }
    static void idleTime(std::chrono::milliseconds t) {
        test::changeSettings([t](Settings& s) { s.transferThreadIdleTime = t; });
    }
};

// Jobs held on their threads until released one at a time, so that the threads become
// idle in a known order.
class HeldJobs {
public:
    explicit HeldJobs(int count) : ids_(static_cast<std::size_t>(count)) {
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(startTransferJob(
                [this, i] {
                    std::unique_lock lock(mutex_);
                    ids_[static_cast<std::size_t>(i)] = std::this_thread::get_id();
                    ++started_;
                    changed_.notify_all();
                    changed_.wait(lock, [&] { return released_ > i; });
                },
                [this] {
                    std::lock_guard lock(mutex_);
                    ++idle_;
                    changed_.notify_all();
                }));
        }
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, 5s, [&] { return started_ == count; }));
    }
    // Lets job i end and waits until its thread is idle.
    void release(int i) {
        std::unique_lock lock(mutex_);
        released_ = i + 1;
        changed_.notify_all();
        EXPECT_TRUE(changed_.wait_for(lock, 5s, [&] { return idle_ == i + 1; }));
    }
    std::thread::id thread(int i) const { return ids_[static_cast<std::size_t>(i)]; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread::id> ids_;
    int started_ = 0;
    int released_ = 0;
    int idle_ = 0;
};

std::thread::id threadOfNextJob() {
    std::thread::id id;
    runTransferJob([&id] { id = std::this_thread::get_id(); });
    return id;
}

// The next job goes to the thread that became idle last: its connections are the likeliest
// to be open still, and the others are left to reach their idle time and end.
TEST_F(TransferThreads, TheNextJobGoesToTheThreadIdleTheShortest) {
    test::Deadline deadline(20s, "the transfer threads");
    idleTime(30s);
    HeldJobs jobs(3);
    EXPECT_EQ(transferThreadCount(), 3u);
    for (int i = 0; i < 3; ++i)
        jobs.release(i);
    // Thread 2 became idle last; after its job it is again the one idle the shortest.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(threadOfNextJob(), jobs.thread(2)) << "job " << k;
    EXPECT_EQ(transferThreadCount(), 3u) << "no thread is made while one is idle";
}

// Jobs in turn after a burst keep one thread busy; the others end at their idle time, and
// so do their connections. Were the jobs dealt round the idle threads, none would end.
TEST_F(TransferThreads, JobsInTurnLetTheOtherThreadsEnd) {
    test::Deadline deadline(20s, "the transfer threads");
    idleTime(400ms);
    test::HttpCapture server;
    server.setKeepAlive(true);
    {
        HeldJobs jobs(3);
        for (int i = 0; i < 3; ++i)
            jobs.release(i);
    }
    const auto start = Clock::now();
    while (Clock::now() - start < 1500ms) {
        EXPECT_EQ(httpGet(server.origin() + "/a"), "");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(transferThreadCount(), 1u);
    EXPECT_EQ(server.connectionsAccepted(), 1u) << "every transfer on the one kept thread";
}

// A shorter idle time ends the threads already idle at once, not at the end of the idle
// time they started with.
TEST_F(TransferThreads, AShorterIdleTimeEndsIdleThreadsAtOnce) {
    test::Deadline deadline(20s, "the transfer threads");
    idleTime(30s);
    test::HttpCapture server;
    server.setKeepAlive(true);
    {
        HeldJobs jobs(3);
        for (int i = 0; i < 3; ++i)
            jobs.release(i);
    }
    EXPECT_EQ(httpGet(server.origin() + "/a"), "");
    ASSERT_EQ(transferThreadCount(), 3u);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(transferThreadCount(), 3u) << "idle for less than their idle time";

    const auto shortened = Clock::now();
    idleTime(200ms); // they have been idle longer than that already
    EXPECT_TRUE(waitUntil([] { return transferThreadCount() == 0; }, 1500ms));
    EXPECT_LT(Clock::now() - shortened, 1500ms);

    // The connection went with its thread: the next transfer opens a new one.
    idleTime(30s);
    EXPECT_EQ(httpGet(server.origin() + "/b"), "");
    EXPECT_EQ(server.connectionsAccepted(), 2u);
}

} // namespace
} // namespace pv
