// Two updates of the followed members never run at once: whoever holds this lock runs, a
// second asker is told at once that another update is running. The lock is an flock on a
// file beside the archive, so it ends with its process however that ends, SIGKILL included.
#pragma once

#include <filesystem>
#include <string>

namespace pv {

// The lock file of the updates that keep the archive at `archive`: "<archive>.update.lock".
std::filesystem::path updateLockPath(const std::filesystem::path& archive);

class UpdateLock {
public:
    enum class Outcome {
        held,  // this process runs the update
        busy,  // another process holds the lock
        failed // the lock file could not be made or opened: problem() says why
    };

    // Tries once, without waiting, to take the lock on `lockFile` (made, with its folder,
    // when missing). The file descriptor is not inherited by programs this process starts,
    // so a file manager opened from a notification never keeps the lock.
    explicit UpdateLock(const std::filesystem::path& lockFile);
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    Outcome outcome() const { return outcome_; }
    bool held() const { return outcome_ == Outcome::held; }
    // One line (UTF-8, from the system) when the outcome is failed; empty otherwise.
    const std::string& problem() const { return problem_; }

private:
    int fd_ = -1;
    Outcome outcome_ = Outcome::failed;
    std::string problem_;
};

} // namespace pv
