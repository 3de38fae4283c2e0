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
std::string claimInMemory(flight::Registry& r, const std::filesystem::path& folder,
                          const Text& fileName) {
    return claimFreeName(folder, fileName, [&r](const std::string& path) {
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

bool UnnamedPicture::open(const std::filesystem::path& folder, const Text& fileName) {
    cancel();
    refusedUnnamed_ = false;
    if (!canLinkUnnamed()) {
        refusedUnnamed_ = true;
        return false;
    }
    // One new inode and no name: the cheapest start a file can have. Readable, for the
    // comparison with a file already there.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        refusedUnnamed_ = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return false;
    }
    flight::Registry& r = flight::registry();
    std::lock_guard lock(r.mutex);
    std::string reserved = r.closed ? std::string() : claimInMemory(r, folder, fileName);
    if (reserved.empty()) {
        ::close(fd);
        return false;
    }
    const std::uint64_t id = ++r.lastId;
    r.inFlight.emplace(id, flight::Files{});
    opened(fd, folder, fileName, id, std::move(reserved));
    return true;
}

Committed UnnamedPicture::commitBody(const std::string& same) {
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

void UnnamedPicture::dropReserved() {
    flight::registry().names.erase(path_); // under its lock (cancel)
}

} // namespace pv
