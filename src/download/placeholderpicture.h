// The second way of writing a picture, for folders that refuse unnamed files: an empty
// file holds the free name on disk and the body goes into a temporary file that is renamed
// onto it once whole. While in flight both are registered, so that the end of the program
// can remove them even though the transfer is never finished.
#pragma once

#include "download/pendingpicture.h"

namespace pv {

class PlaceholderPicture final : public PendingPicture {
public:
    ~PlaceholderPicture() override { cancel(); }

    bool open(const std::filesystem::path& folder, const Text& fileName) override;

private:
    Committed commitBody(const std::string& same) override;
    bool nameHeldOnDisk() const override { return true; }
    void dropReserved() override;

    std::string temporary_;
};

} // namespace pv
