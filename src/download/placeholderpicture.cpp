/*
 * Writes a picture the placeholder way. open works under the registry's lock: it reserves the free
 * name on disk, creates a temporary file beside it, and registers both under a new id. commit
 * closes the body and, under the lock again, either renames the temporary onto the placeholder or
 * unlinks both; cancel unlinks both. Each file change sits between FileWork's begin and end, so
 * removePendingPictures can wait for it before sweeping.
 */
#include "download/placeholderpicture.h"

#include "download/flightregistry.h"
#include "download/freename.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace pv {

namespace {

// An unused ".picvora-XXXXXXXX.part" in the folder, created readable (for the comparison
// with a file already there); its descriptor in `fd`.
std::string createTemporary(const std::string& folderUtf8, int& fd) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    // sizeof letters counts the final null, so the highest index is 37 - 2 = 35, the last letter.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folderUtf8 + ".picvora-";
        for (int i = 0; i < 8; ++i)
            path.push_back(letters[pick(random)]);
        path += ".part";
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return path;
        // Only a clash moves on to another name, up to 100 tries; any other error gives up at
        // once.
        if (errno != EEXIST)
            break;
    }
    fd = -1;
    return {};
}

} // namespace

bool PlaceholderPicture::open(const std::string& folderUtf8, const Text& fileName) {
    cancel();
    flight::Registry& r = flight::registry();
    std::unique_lock lock(r.mutex);
    flight::FileWork work(r);
    if (!work.begin(lock))
        return false;
    std::string reserved = reserveFreeName(folderUtf8, fileName);
    int fd = -1;
    std::string temporary = reserved.empty() ? std::string() : createTemporary(folderUtf8, fd);
    // A name without a body file is no use, so its placeholder is removed at once.
    if (!reserved.empty() && temporary.empty())
        ::unlink(reserved.c_str());
    work.end(lock);
    if (temporary.empty())
        return false;
    // Still under the lock, so the entry exists before any sweep can run; ids start at 1, leaving
    // 0 for none.
    id_ = ++r.lastId;
    r.inFlight.emplace(id_, flight::Files{reserved, temporary});
    fd_ = fd;
    folder_ = folderUtf8;
    fileName_ = fileName;
    path_ = std::move(reserved);
    temporary_ = std::move(temporary);
    writeFailed_ = false;
    return true;
}

bool PlaceholderPicture::write(const char* data, std::size_t size) {
    if (fd_ < 0 || writeFailed_)
        return false;
    writeFailed_ = !flight::writeAll(fd_, data, size);
    return !writeFailed_;
}

bool PlaceholderPicture::restart() {
    if (fd_ < 0)
        return false;
    writeFailed_ = !flight::truncateAll(fd_);
    return !writeFailed_;
}

Committed PlaceholderPicture::commit(Identical identical) {
    if (fd_ < 0)
        return Committed::failed;
    const std::string same = !writeFailed_ && identical == Identical::skip
                                 ? flight::identicalCandidate(folder_, fileName_, path_, true, fd_)
                                 : std::string();
    // Closed once whatever happens: a second close could hit another thread's descriptor.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    // Only a whole body that closed cleanly and matched no file already there is renamed; a match
    // discards the body.
    const bool written = closed && !writeFailed_ && same.empty();
    flight::Registry& r = flight::registry();
    std::unique_lock lock(r.mutex);
    if (r.inFlight.find(id_) == r.inFlight.end()) {
        path_.clear();
        return Committed::failed; // removed at the end of the program
    }
    flight::FileWork work(r);
    if (!work.begin(lock)) {
        path_.clear();
        return Committed::failed; // the end of the program removes both
    }
    // rename replaces the placeholder in one step, so the name never shows a partial body.
    const bool renamed = written && ::rename(temporary_.c_str(), path_.c_str()) == 0;
    if (!renamed) {
        ::unlink(temporary_.c_str());
        ::unlink(path_.c_str());
    }
    work.end(lock);
    r.inFlight.erase(id_);
    id_ = 0;
    temporary_.clear();
    // alreadyThere gives the matching file's path; both of this picture's own files are gone by
    // now.
    if (!same.empty()) {
        path_ = same;
        return Committed::alreadyThere;
    }
    if (!renamed)
        path_.clear();
    return renamed ? Committed::saved : Committed::failed;
}

void PlaceholderPicture::cancel() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (id_ == 0)
        return;
    flight::Registry& r = flight::registry();
    std::lock_guard lock(r.mutex);
    // Nothing erased means the end of the program has already removed both files.
    if (r.inFlight.erase(id_) > 0) {
        ::unlink(temporary_.c_str());
        ::unlink(path_.c_str());
    }
    path_.clear();
    id_ = 0;
    temporary_.clear();
}

} // namespace pv
