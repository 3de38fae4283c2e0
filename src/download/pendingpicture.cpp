#include "download/pendingpicture.h"

#include "download/freename.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace pv {

namespace {

// What a picture in flight has on disk: nothing for an unnamed file (it goes with its
// descriptor), the placeholder and the temporary file otherwise.
struct Files {
    std::string reserved;
    std::string temporary;
};

// Pictures in flight, by a number of their own. Creating, renaming and linking happen
// outside the lock, so that ten workers do not queue for the file system; the end of the
// program waits for those under way (`busy`), so it never races one.
struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::map<std::uint64_t, Files> inFlight;
    // Paths reserved by unnamed pictures: no file holds them, so only this keeps two
    // workers from choosing one name.
    std::unordered_set<std::string> names;
    std::uint64_t lastId = 0;
    int busy = 0; // creations, renames and links under way
    bool closed = false;
};

std::atomic<bool> unnamedAllowed{true};

// Counts a file operation as under way while it lives; false from begin() when the program
// is ending and nothing may start.
class FileWork {
public:
    explicit FileWork(Registry& r) : r_(r) {}
    ~FileWork() { end(); }
    bool begin(std::unique_lock<std::mutex>& lock) {
        if (r_.closed)
            return false;
        ++r_.busy;
        started_ = true;
        lock.unlock();
        return true;
    }
    // Relocks; the program's end cannot have cleared the registry meanwhile.
    void end(std::unique_lock<std::mutex>& lock) {
        lock.lock();
        finish();
    }

private:
    void end() {
        if (started_) {
            std::lock_guard lock(r_.mutex);
            finish();
        }
    }
    void finish() {
        if (started_ && --r_.busy == 0)
            r_.idle.notify_all();
        started_ = false;
    }
    Registry& r_;
    bool started_ = false;
};

Registry& registry() {
    static Registry* r = new Registry; // never freed: workers may outlive static destruction
    return *r;
}

// An unused ".picvora-XXXXXXXX.part" in the folder, created; its descriptor in `fd`.
std::string createTemporary(const std::string& folderUtf8, int& fd) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folderUtf8 + ".picvora-";
        for (int i = 0; i < 8; ++i)
            path.push_back(letters[pick(random)]);
        path += ".part";
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return path;
        if (errno != EEXIST)
            break;
    }
    fd = -1;
    return {};
}

// The first free name for an unnamed picture: neither reserved by this program nor an
// entry on disk. Under the registry's lock.
std::string claimInMemory(Registry& r, const std::string& folderUtf8, const Text& fileName) {
    return claimFreeName(folderUtf8, fileName, [&r](const std::string& path) {
        struct stat entry;
        if (r.names.count(path) || ::lstat(path.c_str(), &entry) == 0)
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

PendingPicture::~PendingPicture() {
    discard();
}

bool PendingPicture::open(const std::string& folderUtf8, const Text& fileName) {
    discard();
    if (unnamedAllowed && canLinkUnnamed()) {
        // One new inode and no name: the cheapest start a file can have.
        const int fd = ::open(folderUtf8.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0)
            return openUnnamed(fd, folderUtf8, fileName);
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false; // the folder is gone or unwritable
    }
    return openNamed(folderUtf8, fileName);
}

bool PendingPicture::openUnnamed(int fd, const std::string& folderUtf8, const Text& fileName) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::string reserved = r.closed ? std::string() : claimInMemory(r, folderUtf8, fileName);
    if (reserved.empty()) {
        ::close(fd);
        return false;
    }
    id_ = ++r.lastId;
    r.inFlight.emplace(id_, Files{});
    fd_ = fd;
    unnamed_ = true;
    folder_ = folderUtf8;
    fileName_ = fileName;
    path_ = std::move(reserved);
    writeFailed_ = false;
    return true;
}

bool PendingPicture::openNamed(const std::string& folderUtf8, const Text& fileName) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    FileWork work(r);
    if (!work.begin(lock))
        return false;
    std::string reserved = reserveFreeName(folderUtf8, fileName);
    int fd = -1;
    std::string temporary = reserved.empty() ? std::string() : createTemporary(folderUtf8, fd);
    if (!reserved.empty() && temporary.empty())
        ::unlink(reserved.c_str());
    work.end(lock);
    if (temporary.empty())
        return false;
    id_ = ++r.lastId;
    r.inFlight.emplace(id_, Files{reserved, temporary});
    fd_ = fd;
    unnamed_ = false;
    path_ = std::move(reserved);
    temporary_ = std::move(temporary);
    writeFailed_ = false;
    return true;
}

bool PendingPicture::write(const char* data, std::size_t size) {
    if (fd_ < 0 || writeFailed_)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            writeFailed_ = true;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool PendingPicture::restart() {
    if (fd_ < 0)
        return false;
    writeFailed_ = ::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0;
    return !writeFailed_;
}

bool PendingPicture::commit() {
    if (fd_ < 0)
        return false;
    return unnamed_ ? commitUnnamed() : commitNamed();
}

bool PendingPicture::commitUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    bool linked = false;
    while (!writeFailed_ && r.inFlight.count(id_)) {
        FileWork work(r);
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
    if (r.inFlight.erase(id_) > 0)
        r.names.erase(path_); // once linked, the entry on disk holds the name
    lock.unlock();
    // An unlinked body vanishes as its descriptor closes.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    const std::string linkedPath = linked ? path_ : std::string();
    path_.clear();
    id_ = 0;
    if (linked && !closed) // a late write error: the body may be short
        ::unlink(linkedPath.c_str());
    return linked && closed;
}

bool PendingPicture::commitNamed() {
    // Closed once whatever happens: a second close could hit another thread's descriptor.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    const bool written = closed && !writeFailed_;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    if (r.inFlight.find(id_) == r.inFlight.end())
        return false; // removed at the end of the program
    FileWork work(r);
    if (!work.begin(lock))
        return false; // the end of the program removes both
    const bool renamed = written && ::rename(temporary_.c_str(), path_.c_str()) == 0;
    if (!renamed) {
        ::unlink(temporary_.c_str());
        ::unlink(path_.c_str());
    }
    work.end(lock);
    r.inFlight.erase(id_);
    path_.clear();
    id_ = 0;
    temporary_.clear();
    return renamed;
}

void PendingPicture::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (path_.empty())
        return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto entry = r.inFlight.find(id_);
    if (entry != r.inFlight.end()) {
        if (unnamed_) {
            r.names.erase(path_);
        } else {
            ::unlink(temporary_.c_str());
            ::unlink(path_.c_str());
        }
        r.inFlight.erase(entry);
    }
    path_.clear();
    id_ = 0;
    temporary_.clear();
}

void removePendingPictures() {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.closed = true; // nothing new starts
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
    r.closed = true;
}

void acceptPendingPictures() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.closed = false;
}

std::size_t pendingPictureCount() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.inFlight.size();
}

void setUnnamedPictureFiles(bool allowed) {
    unnamedAllowed = allowed;
}

} // namespace pv
