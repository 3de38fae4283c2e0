/*
 * Takes the update lock with open and a non-blocking flock, retrying both when a signal interrupts
 * them, and keeps the descriptor for the object's lifetime; the destructor's close releases it.
 */
#include "follow/updatelock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace pv {

// Appends to the file name rather than adding a part: "/data/archive.db" becomes
// "/data/archive.db.update.lock".
std::filesystem::path updateLockPath(const std::filesystem::path& archive) {
    std::filesystem::path lock = archive;
    lock += ".update.lock";
    return lock;
}

UpdateLock::UpdateLock(const std::filesystem::path& lockFile) {
    std::error_code ignored; // a folder that cannot be made shows as the open's failure
    if (lockFile.has_parent_path())
        std::filesystem::create_directories(lockFile.parent_path(), ignored);
    do
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        problem_ = lockFile.string() + ": " + std::strerror(errno);
        return;
    }
    int taken;
    do
        taken = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (taken != 0 && errno == EINTR);
    if (taken == 0) {
        outcome_ = Outcome::held;
        return;
    }
    // EWOULDBLOCK means another open of the file holds the lock: busy, with problem() empty. Any
    // other error stays failed with the system's message. Both close the file and set -1, so the
    // destructor closes nothing.
    if (errno == EWOULDBLOCK) {
        outcome_ = Outcome::busy;
    } else {
        problem_ = lockFile.string() + ": " + std::strerror(errno);
    }
    ::close(fd_);
    fd_ = -1;
}

UpdateLock::~UpdateLock() {
    // Closing the only descriptor of the open file releases the lock.
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace pv
