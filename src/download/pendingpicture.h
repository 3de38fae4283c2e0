// A picture being saved, in the spirit of QSaveFile: opened under a free name of its folder,
// written, and only a whole body committed under that name (or the next free one, should
// another program take it meanwhile); anything but a commit leaves no file. Two ways of
// writing one share this interface: UnnamedPicture (an unnamed file linked under its name)
// and PlaceholderPicture (an empty file holding the name, a temporary file renamed onto it).
#pragma once

#include "core/text.h"

#include <cstddef>
#include <string>

namespace pv {

// What became of a picture at its commit.
enum class Committed {
    saved,        // under its free name
    alreadyThere, // a file of its name's candidates had the same bytes: nothing was saved
    failed,       // nothing is left
};

// Whether a commit first looks for a file with the same bytes under the picture's name or
// one of its counter names.
enum class Identical { saveAnyway, skip };

class PendingPicture {
public:
    PendingPicture() = default;
    PendingPicture(const PendingPicture&) = delete;
    PendingPicture& operator=(const PendingPicture&) = delete;
    virtual ~PendingPicture() = default; // each way cancels what was not committed

    // Reserves the first free name for `fileName` (GBK) in `folderUtf8` (ending in "/")
    // and creates the file for the body. false: nothing was created.
    virtual bool open(const std::string& folderUtf8, const Text& fileName) = 0;
    // Appends to the body; false when it could not take all of it.
    virtual bool write(const char* data, std::size_t size) = 0;
    // Empties the body for a new try; the reserved name stays reserved.
    virtual bool restart() = 0;
    // Puts the body under the reserved name; when another program has taken that name
    // meanwhile, under the next free one. With Identical::skip, a file of the name's
    // candidates holding the same bytes makes it alreadyThere instead, and nothing is left.
    virtual Committed commit(Identical identical = Identical::saveAnyway) = 0;
    // Drops the body and the name (nothing when committed or never opened).
    virtual void cancel() = 0;

    // The reserved path (UTF-8), empty before open; after a commit that found the same
    // bytes, the path of that file.
    const std::string& path() const { return path_; }

protected:
    std::string path_;
};

// End of the program: removes the files of every picture in flight, and from now on no
// picture can be opened or committed.
void removePendingPictures();
// Allows pictures to be opened again (a new download run).
void acceptPendingPictures();
// The number of pictures in flight.
std::size_t pendingPictureCount();
// Whether openPendingPicture (openpicture.h) uses unnamed files where the folder allows it (the
// default); tests switch it off to exercise the placeholder way.
void setUnnamedPictureFiles(bool allowed);
bool unnamedPictureFiles();

} // namespace pv
