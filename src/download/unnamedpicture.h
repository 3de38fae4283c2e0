// The first way of writing a picture: its body goes into an unnamed file in the folder
// (O_TMPFILE) while its free name is held in memory; only a whole body is linked under the
// name, and an unnamed file vanishes on every other end, the end of the program included.
#pragma once

#include "download/pendingpicture.h"

#include <cstdint>

namespace pv {

class UnnamedPicture final : public PendingPicture {
public:
    ~UnnamedPicture() override { cancel(); }

    // false as well when the folder cannot take unnamed files (see takesUnnamedFiles).
    bool open(const std::string& folderUtf8, const Text& fileName) override;
    bool write(const char* data, std::size_t size) override;
    bool restart() override;
    Committed commit(Identical identical = Identical::saveAnyway) override;
    void cancel() override;

    // Whether a failed open was the folder refusing unnamed files, rather than the folder
    // being gone or unwritable: then the placeholder way may still work.
    bool refusedUnnamed() const { return refusedUnnamed_; }

private:
    int fd_ = -1;
    std::string folder_; // for the next free name, should the reserved one be taken
    Text fileName_;
    std::uint64_t id_ = 0; // in the registry of pictures in flight
    bool writeFailed_ = false;
    bool refusedUnnamed_ = false;
};

} // namespace pv
