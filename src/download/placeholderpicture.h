// The second way of writing a picture, for folders that refuse unnamed files: an empty
// file holds the free name on disk and the body goes into a temporary file that is renamed
// onto it once whole. While in flight both are registered, so that the end of the program
// can remove them even though the transfer is never finished.
#pragma once

#include "download/pendingpicture.h"

#include <cstdint>

namespace pv {

class PlaceholderPicture final : public PendingPicture {
public:
    ~PlaceholderPicture() override { cancel(); }

    bool open(const std::string& folderUtf8, const Text& fileName) override;
    bool write(const char* data, std::size_t size) override;
    bool restart() override;
    Committed commit(Identical identical = Identical::saveAnyway) override;
    void cancel() override;

private:
    int fd_ = -1;
    std::string folder_;
    Text fileName_;
    std::uint64_t id_ = 0; // in the registry of pictures in flight
    std::string temporary_;
    bool writeFailed_ = false;
};

} // namespace pv
