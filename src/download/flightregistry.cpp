#include "download/flightregistry.h"

#include "download/freename.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pv::flight {

namespace {

// Reads up to `size` bytes at `offset`; the count read, or -1.
ssize_t readAt(int fd, char* data, std::size_t size, off_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Whether the regular file at `path` holds exactly the `size` bytes of `body`.
bool holdsSameBytes(const std::string& path, int body, off_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat entry;
    bool same = ::fstat(fd, &entry) == 0 && S_ISREG(entry.st_mode) && entry.st_size == size;
    constexpr std::size_t piece = 64 * 1024;
    std::vector<char> ours(same ? piece : 0);
    std::vector<char> theirs(same ? piece : 0);
    for (off_t offset = 0; same && offset < size; offset += static_cast<off_t>(piece)) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(piece), size - offset));
        same = readAt(body, ours.data(), want, offset) == static_cast<ssize_t>(want) &&
               readAt(fd, theirs.data(), want, offset) == static_cast<ssize_t>(want) &&
               std::memcmp(ours.data(), theirs.data(), want) == 0;
    }
    ::close(fd);
    return same;
}

} // namespace

Registry& registry() {
    static Registry* r = new Registry; // never freed: workers may outlive static destruction
    return *r;
}

FileWork::~FileWork() {
    if (started_) {
        std::lock_guard lock(r_.mutex);
        finish();
    }
}

bool FileWork::begin(std::unique_lock<std::mutex>& lock) {
    if (r_.closed)
        return false;
    ++r_.busy;
    started_ = true;
    lock.unlock();
    return true;
}

void FileWork::end(std::unique_lock<std::mutex>& lock) {
    lock.lock();
    finish();
}

void FileWork::finish() {
    if (started_ && --r_.busy == 0)
        r_.idle.notify_all();
    started_ = false;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool truncateAll(int fd) {
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
}

bool isReserved(const Registry& r, const std::string& path) {
    if (r.names.count(path))
        return true;
    for (const auto& [id, files] : r.inFlight)
        if (files.reserved == path)
            return true;
    return false;
}

std::string identicalCandidate(const std::filesystem::path& folder, const Text& fileName,
                               const std::string& ownPath, bool ownPathOnDisk, int body) {
    struct stat own;
    if (::fstat(body, &own) != 0)
        return {};
    Registry& r = registry();
    std::string found;
    claimFreeName(folder, fileName, [&](const std::string& path) {
        if (path == ownPath) {
            // Every earlier candidate has been looked at. A name held in memory was free
            // when reserved; another process (another run into the folder) may have
            // committed the same picture under it since. A placeholder is ours.
            struct stat entry;
            if (!ownPathOnDisk && ::lstat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
                entry.st_size == own.st_size && holdsSameBytes(path, body, own.st_size)) {
                found = path;
                return Claim::claimed;
            }
            return Claim::refused;
        }
        bool reserved;
        {
            std::lock_guard lock(r.mutex);
            reserved = isReserved(r, path);
        }
        if (reserved)
            return Claim::taken; // another picture's, not yet a whole file
        struct stat entry;
        if (::lstat(path.c_str(), &entry) != 0)
            return Claim::refused; // the first free name: nothing further can be ours
        if (S_ISREG(entry.st_mode) && entry.st_size == own.st_size &&
            holdsSameBytes(path, body, own.st_size)) {
            found = path;
            return Claim::claimed;
        }
        return Claim::taken;
    });
    return found;
}

} // namespace pv::flight
