#include "gallery/thumbnailstore.h"

#include <QDir>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <string>
#include <unistd.h>

namespace pv {

ThumbnailStore::ThumbnailStore() = default;

ThumbnailStore::~ThumbnailStore() {
    if (fd_ >= 0)
        ::close(fd_);
}

// An unnamed file in the temporary folder; where the file system has no unnamed files, a
// named one unlinked at once.
bool ThumbnailStore::open() {
    if (fd_ >= 0)
        return true;
    if (failed_)
        return false;
    const std::string folder = QDir::tempPath().toStdString();
#ifdef O_TMPFILE
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd_ < 0) {
        std::string name = folder + "/picvora-thumbnails-XXXXXX";
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0)
            ::unlink(name.c_str());
    }
    failed_ = fd_ < 0;
    return !failed_;
}

bool ThumbnailStore::put(const Bytes& bytes, Place& place) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max() || !open())
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(end_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // a full disk: this one stays in memory, the next one tries again
        done += static_cast<std::size_t>(n);
    }
    place = {end_, static_cast<std::uint32_t>(bytes.size())};
    end_ += bytes.size();
    kept_ += bytes.size();
    return true;
}

Bytes ThumbnailStore::get(const Place& place) const {
    if (fd_ < 0 || place.size == 0)
        return {};
    Bytes bytes(place.size, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(place.offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

void ThumbnailStore::release(const Place& place) {
    kept_ -= std::min<std::uint64_t>(kept_, place.size);
    if (kept_ == 0 && end_ > 0 && fd_ >= 0) {
        // Every gallery before this one has gone: its thumbnails' room is given back.
        if (::ftruncate(fd_, 0) == 0)
            end_ = 0;
    }
}

ThumbnailStore& ThumbnailStore::canvases() {
    static ThumbnailStore store;
    return store;
}

} // namespace pv
