/*
 * Holds the steps both ways of writing a picture share, and the process-wide switches over
 * pictures in flight. The body's descriptor fd_ and the sticky writeFailed_ flag drive write,
 * restart and commit, and commit hands its finding to the way's commitBody. cancel and
 * removePendingPictures both erase registry entries under its mutex, so only one of them disposes
 * of a picture's files.
 */
#include "download/pendingpicture.h"

#include "download/flightregistry.h"

#include <atomic>
#include <unistd.h>

namespace pv {

namespace {
std::atomic<bool> unnamedAllowed{true};
} // namespace

bool PendingPicture::write(const char* data, std::size_t size) {
    if (fd_ < 0 || writeFailed_)
        return false;
    // A failed write sticks: later writes return false at once, until a successful restart clears
    // the flag.
    writeFailed_ = !flight::writeAll(fd_, data, size);
    return !writeFailed_;
}

bool PendingPicture::restart() {
    if (fd_ < 0)
        return false;
    writeFailed_ = !flight::truncateAll(fd_);
    return !writeFailed_;
}

Committed PendingPicture::commit(Identical identical) {
    if (fd_ < 0)
        return Committed::failed;
    return commitBody(
        !writeFailed_ && identical == Identical::skip
            ? flight::identicalCandidate(folder_, fileName_, path_, nameHeldOnDisk(), fd_)
            : std::string());
}

void PendingPicture::opened(int fd, const std::filesystem::path& folder, const Text& fileName,
                            std::uint64_t id, std::string reserved) {
    fd_ = fd;
    folder_ = folder;
    fileName_ = fileName;
    id_ = id;
    path_ = std::move(reserved);
    writeFailed_ = false;
}

void PendingPicture::cancel() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (id_ == 0)
        return;
    flight::Registry& r = flight::registry();
    std::lock_guard lock(r.mutex);
    // Zero erased means removePendingPictures already swept this entry and its files, so
    // dropReserved is skipped.
    if (r.inFlight.erase(id_) > 0)
        dropReserved();
    path_.clear();
    id_ = 0;
}

void removePendingPictures() {
    flight::Registry& r = flight::registry();
    std::unique_lock lock(r.mutex);
    r.closed = true; // nothing new starts
    // Waits until no file work is busy, so no file is still being made while the sweep below runs.
    r.idle.wait(lock, [&r] { return r.busy == 0; });
    // Unnamed bodies have nothing on disk: they vanish with their descriptors, at the
    // latest when the process ends.
    for (const auto& [id, files] : r.inFlight) {
        if (!files.temporary.empty())
            ::unlink(files.temporary.c_str());
        if (!files.reserved.empty())
            ::unlink(files.reserved.c_str());
    }
    r.inFlight.clear();
    r.names.clear();
}

void acceptPendingPictures() {
    flight::Registry& r = flight::registry();
    std::lock_guard lock(r.mutex);
    r.closed = false;
}

std::size_t pendingPictureCount() {
    flight::Registry& r = flight::registry();
    std::lock_guard lock(r.mutex);
    return r.inFlight.size();
}

void setUnnamedPictureFiles(bool allowed) {
    unnamedAllowed = allowed;
}

bool unnamedPictureFiles() {
    return unnamedAllowed;
}

} // namespace pv
