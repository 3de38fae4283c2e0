// The first way of writing a picture: its body goes into an unnamed file in the folder
// (O_TMPFILE) while its free name is held in memory; only a whole body is linked under the
// name, and an unnamed file vanishes on every other end, the end of the program included.
#pragma once

#include "download/pendingpicture.h"

namespace pv {

class UnnamedPicture final : public PendingPicture {
public:
    ~UnnamedPicture() override { cancel(); }

    // false as well when the folder cannot take unnamed files (see takesUnnamedFiles).
    bool open(const std::filesystem::path& folder, const Text& fileName) override;

    // Whether a failed open was the folder refusing unnamed files, rather than the folder
    // being gone or unwritable: then the placeholder way may still work.
    bool refusedUnnamed() const { return refusedUnnamed_; }

private:
    Committed commitBody(const std::string& same) override;
    bool nameHeldOnDisk() const override { return false; }
    void dropReserved() override;

    bool refusedUnnamed_ = false;
};

} // namespace pv
