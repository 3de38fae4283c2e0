// A picture being saved, in the spirit of QSaveFile: opened under a free name of its folder,
// written, and only a whole body committed under that name (or the next free one, should
// another program take it meanwhile); anything but a commit leaves no file. Two ways of
// writing one share this interface: UnnamedPicture (an unnamed file linked under its name)
// and PlaceholderPicture (an empty file holding the name, a temporary file renamed onto it).
#pragma once

#include "core/text.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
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
    // Each way's destructor cancels what was not committed.
    virtual ~PendingPicture() = default;

    // Reserves the first free name for `fileName` (GBK) in `folder` and creates the file for
    // the body. false: nothing was created.
    virtual bool open(const std::filesystem::path& folder, const Text& fileName) = 0;
    // Appends to the body; false when it could not take all of it.
    bool write(const char* data, std::size_t size);
    // Empties the body for a new try; the reserved name stays reserved.
    bool restart();
    // Puts the body under the reserved name; when another program has taken that name
    // meanwhile, under the next free one. With Identical::skip, a file of the name's
    // candidates holding the same bytes makes it alreadyThere instead, and nothing is left.
    Committed commit(Identical identical = Identical::saveAnyway);
    // Drops the body and the name (nothing when committed or never opened).
    void cancel();

    // The reserved path (UTF-8), empty before open; after a commit that found the same
    // bytes, the path of that file.
    const std::string& path() const { return path_; }

protected:
    // What the way does at the commit of an open picture: `same` is the file of the name's
    // candidates with the same bytes (empty when none was looked for or found); a failed
    // write leaves nothing. The body's descriptor is closed once, whatever happens.
    virtual Committed commitBody(const std::string& same) = 0;
    // Whether the reserved name is held by a file on disk (a placeholder) rather than in
    // memory only: a name held in memory may meanwhile hold another run's identical picture.
    virtual bool nameHeldOnDisk() const = 0;
    // Records a way's successful open: the body's descriptor, where the next free name is
    // looked for, and the registry's id.
    void opened(int fd, const std::filesystem::path& folder, const Text& fileName, std::uint64_t id,
                std::string reserved);
    // What the way leaves on a cancel once the picture's entry in flight is gone: under the
    // registry's lock, before the path is forgotten.
    virtual void dropReserved() = 0;

    std::string path_;
    int fd_ = -1;
    std::filesystem::path folder_; // for the next free name, should the reserved one be taken
    Text fileName_;
    std::uint64_t id_ = 0; // in the registry of pictures in flight
    bool writeFailed_ = false;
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
