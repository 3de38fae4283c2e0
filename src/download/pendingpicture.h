// A picture being saved. Its body goes into an unnamed file in the folder (O_TMPFILE) while
// its free name is held in memory; only a complete body is linked under the name, and an
// unnamed file vanishes on every other end, the end of the program included. Where the
// folder cannot take unnamed files, an empty file holds the name on disk and the body goes
// into a temporary file renamed onto it; while in flight both are registered, so that the
// end of the program can remove them even though the transfer is never finished.
#pragma once

#include "core/text.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pv {

class PendingPicture {
public:
    PendingPicture() = default;
    PendingPicture(const PendingPicture&) = delete;
    PendingPicture& operator=(const PendingPicture&) = delete;
    ~PendingPicture(); // discards what was not committed

    // Reserves the first free name for `fileName` (GBK) in `folderUtf8` (ending in "/")
    // and creates the file for the body. false: nothing was created.
    bool open(const std::string& folderUtf8, const Text& fileName);
    // Appends to the temporary file; false when it could not take all of it.
    bool write(const char* data, std::size_t size);
    // Empties the temporary file for a new try; the reserved name stays reserved.
    bool restart();
    // Puts the body under the reserved name; when another program has taken that name
    // meanwhile, under the next free one. false: nothing is left.
    bool commit();
    // Drops the body and the name (nothing when committed or never opened).
    void discard();

    // The reserved path (UTF-8), empty before open.
    const std::string& path() const { return path_; }

private:
    bool openUnnamed(int fd, const std::string& folderUtf8, const Text& fileName);
    bool openNamed(const std::string& folderUtf8, const Text& fileName);
    bool commitUnnamed();
    bool commitNamed();

    int fd_ = -1;
    bool unnamed_ = false;
    std::string folder_; // for the next free name, should the reserved one be taken
    Text fileName_;
    std::uint64_t id_ = 0; // in the registry of pictures in flight
    std::string path_;
    std::string temporary_; // the named way only
    bool writeFailed_ = false;
};

// End of the program: removes the files of every picture in flight, and from now on no
// picture can be opened or committed.
void removePendingPictures();
// Allows pictures to be opened again (a new download run).
void acceptPendingPictures();
// The number of pictures in flight.
std::size_t pendingPictureCount();
// Whether pictures go into unnamed files where the folder allows it (the default); tests
// switch it off to exercise the named way.
void setUnnamedPictureFiles(bool allowed);

} // namespace pv
