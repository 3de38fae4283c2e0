// A lock on an album folder shared by every process that saves into it (flock on the
// folder itself), so that the look for an identical picture and the commit of a new name
// happen for one picture at a time. Threads of one process exclude each other as well:
// each lock opens the folder anew. It never waits for ever: a lock not had within its
// timeout is not held, and the caller goes on as without it.
#pragma once

#include <chrono>
#include <string>

namespace pv {

class FolderLock {
public:
    // Waits at most `timeout` for the lock on the folder at `folderUtf8`.
    FolderLock(const std::string& folderUtf8, std::chrono::milliseconds timeout);
    ~FolderLock(); // lets go
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Why the lock is not held: the errno of the folder's opening, or ETIMEDOUT.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace pv
