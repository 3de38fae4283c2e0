#include "download/folderlock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace pv {

FolderLock::FolderLock(const std::string& folderUtf8, std::chrono::milliseconds timeout) {
    const int fd = ::open(folderUtf8.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    // Polled rather than a blocking flock: a blocked call cannot be given a deadline
    // without signals, which belong to the program.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    std::chrono::microseconds pause{200};
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = errno;
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            error_ = ETIMEDOUT;
            break;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds{10000});
    }
    ::close(fd);
}

FolderLock::~FolderLock() {
    if (fd_ >= 0)
        ::close(fd_); // closing the only descriptor of the opening lets the lock go
}

} // namespace pv
