#include "download/unnamedpicture.h"

#include "download/flightregistry.h"
#include "download/freename.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pv {

namespace {

// The first free name for an unnamed picture: neither reserved by this program nor an
// entry on disk. Under the registry's lock.
std::string claimInMemory(flight::Registry& r, const std::string& folderUtf8,
                          const Text& fileName) {
    return claimFreeName(folderUtf8, fileName, [&r](const std::string& path) {
        struct stat entry;
        if (flight::isReserved(r, path) || ::lstat(path.c_str(), &entry) == 0)
            return Claim::taken;
        if (errno != ENOENT)
            return Claim::refused;
        r.names.insert(path);
        return Claim::claimed;
    });
}

// Linking an unnamed file needs its /proc/self/fd entry (linkat with AT_EMPTY_PATH needs
// a privilege).
bool canLinkUnnamed() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

} // namespace

bool UnnamedPicture::open(const std::string& folderUtf8, const Text& fileName) {
    cancel();
    refusedUnnamed_ = false;
    if (!canLinkUnnamed()) {
        refusedUnnamed_ = true;
        return false;
    }
    // One new inode and no name: the cheapest start a file can have. Readable, for the
    // comparison with a file already there.
    const int fd = ::open(folderUtf8.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        refusedUnnamed_ = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return false;
    }
    flight::Registry& r = flight::registry();
    std::lock_guard lock(r.mutex);
    std::string reserved = r.closed ? std::string() : claimInMemory(r, folderUtf8, fileName);
    if (reserved.empty()) {
        ::close(fd);
        return false;
    }
    id_ = ++r.lastId;
    r.inFlight.emplace(id_, flight::Files{});
    fd_ = fd;
    folder_ = folderUtf8;
    fileName_ = fileName;
    path_ = std::move(reserved);
    writeFailed_ = false;
    return true;
}

bool UnnamedPicture::write(const char* data, std::size_t size) {
    if (fd_ < 0 || writeFailed_)
        return false;
    writeFailed_ = !flight::writeAll(fd_, data, size);
    return !writeFailed_;
}

bool UnnamedPicture::restart() {
    if (fd_ < 0)
        return false;
    writeFailed_ = !flight::truncateAll(fd_);
    return !writeFailed_;
}

Committed UnnamedPicture::commit(Identical identical) {
    if (fd_ < 0)
        return Committed::failed;
    const std::string same = !writeFailed_ && identical == Identical::skip
                                 ? flight::identicalCandidate(folder_, fileName_, path_, false, fd_)
                                 : std::string();
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    flight::Registry& r = flight::registry();
    std::unique_lock lock(r.mutex);
    bool linked = false;
    while (same.empty() && !writeFailed_ && r.inFlight.count(id_)) {
        flight::FileWork work(r);
        if (!work.begin(lock))
            break; // the program is ending
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0;
        const int error = errno;
        work.end(lock);
        if (linked || error != EEXIST)
            break;
        // Another program made the name meanwhile: never overwritten, the next free one.
        r.names.erase(path_);
        path_ = claimInMemory(r, folder_, fileName_);
        if (path_.empty())
            break;
    }
    const bool wasInFlight = r.inFlight.erase(id_) > 0;
    if (wasInFlight)
        r.names.erase(path_); // once linked, the entry on disk holds the name
    lock.unlock();
    // An unlinked body vanishes as its descriptor closes.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    id_ = 0;
    if (!same.empty() && wasInFlight) {
        path_ = same;
        return Committed::alreadyThere;
    }
    const std::string linkedPath = linked ? path_ : std::string();
    path_.clear();
    if (linked && !closed) // a late write error: the body may be short
        ::unlink(linkedPath.c_str());
    if (!(linked && closed))
        return Committed::failed;
    path_ = linkedPath;
    return Committed::saved;
}

void UnnamedPicture::cancel() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (id_ == 0)
        return;
    flight::Registry& r = flight::registry();
    std::lock_guard lock(r.mutex);
    if (r.inFlight.erase(id_) > 0)
        r.names.erase(path_);
    path_.clear();
    id_ = 0;
}

} // namespace pv
