#include "download/pendingpicture.h"

#include "download/freename.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <unistd.h>

namespace pv {

namespace {

struct Files {
    std::string reserved;
    std::string temporary;
};

// Files of the pictures in flight, by a number of their own. Creating and renaming them
// happens outside the lock, so that ten workers do not queue for the file system; the end
// of the program waits for those under way (`busy`), so it never races one.
struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::map<std::uint64_t, Files> inFlight;
    std::uint64_t lastId = 0;
    int busy = 0; // creations and renames under way
    bool closed = false;
};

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

} // namespace

PendingPicture::~PendingPicture() {
    discard();
}

bool PendingPicture::open(const std::string& folderUtf8, const Text& fileName) {
    discard();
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
        ::unlink(temporary_.c_str());
        ::unlink(path_.c_str());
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
    for (const auto& [id, files] : r.inFlight) {
        ::unlink(files.temporary.c_str());
        ::unlink(files.reserved.c_str());
    }
    r.inFlight.clear();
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

} // namespace pv
