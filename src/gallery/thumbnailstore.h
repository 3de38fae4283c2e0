// Where the canvases keep the bytes of their thumbnails: a temporary file of the process's
// own, unlinked from the start, so that it goes with the process however that ends. A
// thumbnail is read back when its canvas is painted and its decoded picture is not in
// PictureCache; the operating system's page cache keeps recent reads cheap without counting
// against the program. Window thread only.
#pragma once

#include "core/text.h"

#include <cstdint>

namespace pv {

class ThumbnailStore {
public:
    // Where one thumbnail's bytes lie in the file.
    struct Place {
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
    };

    ThumbnailStore();
    ~ThumbnailStore();
    ThumbnailStore(const ThumbnailStore&) = delete;
    ThumbnailStore& operator=(const ThumbnailStore&) = delete;

    // False when no temporary file could be made or written: the caller keeps the bytes.
    bool put(const Bytes& bytes, Place& place);
    // The bytes put at `place`; empty when they cannot be read.
    Bytes get(const Place& place) const;
    // The bytes at `place` are no longer wanted. Once nothing is kept, the file is emptied.
    void release(const Place& place);

    std::uint64_t keptBytes() const { return kept_; }
    std::uint64_t fileBytes() const { return end_; }

    // The store of the window thread's canvases.
    static ThumbnailStore& canvases();

private:
    bool open();

    int fd_ = -1;
    bool failed_ = false;    // no file to be had: not tried again
    std::uint64_t end_ = 0;  // where the next thumbnail goes
    std::uint64_t kept_ = 0; // bytes still wanted
};

} // namespace pv
