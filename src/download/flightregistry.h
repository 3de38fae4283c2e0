// The pictures in flight of both ways of writing one, kept in one registry so that the end
// of the program can remove what they have on disk, and so that no two pictures of this
// program ever hold one name. For pendingpicture, unnamedpicture and placeholderpicture only.
#pragma once

#include "core/text.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

namespace pv::flight {

// What a picture in flight has on disk: nothing for an unnamed file (it goes with its
// descriptor), the placeholder and the temporary file otherwise.
struct Files {
    std::string reserved;
    std::string temporary;
};

// Creating, renaming and linking happen outside the lock, so that ten workers do not queue
// for the file system; the end of the program waits for those under way (`busy`), so it
// never races one.
struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::map<std::uint64_t, Files> inFlight;
    // Paths reserved by unnamed pictures: no file holds them, so only this keeps two
    // workers from choosing one name.
    std::unordered_set<std::string> names;
    std::uint64_t lastId = 0;
    int busy = 0; // creations, renames and links under way
    bool closed = false;
};

Registry& registry();

// Counts a file operation as under way while it lives; false from begin() when the program
// is ending and nothing may start.
class FileWork {
public:
    explicit FileWork(Registry& r) : r_(r) {}
    ~FileWork();
    FileWork(const FileWork&) = delete;
    FileWork& operator=(const FileWork&) = delete;
    bool begin(std::unique_lock<std::mutex>& lock);
    // Relocks; the program's end cannot have cleared the registry meanwhile.
    void end(std::unique_lock<std::mutex>& lock);

private:
    void finish();
    Registry& r_;
    bool started_ = false;
};

// Appends all of `data` to `fd`; false when the file would not take it.
bool writeAll(int fd, const char* data, std::size_t size);
// Empties `fd` for a new try.
bool truncateAll(int fd);

// Whether `path` is reserved by a picture in flight (either way). Under the lock.
bool isReserved(const Registry& r, const std::string& path);

// With Identical::skip: the first of `fileName`'s candidates in `folder` before
// `ownPath` (the picture's own reservation) whose file holds exactly the bytes of `body`
// (a descriptor open for reading); or `ownPath` itself when the name is held in memory
// (not `ownPathOnDisk`) and another process has committed the same bytes there since.
// Names reserved by other pictures in flight are passed over; the search ends at the first
// free name. Empty when there is none.
std::string identicalCandidate(const std::filesystem::path& folder, const Text& fileName,
                               const std::string& ownPath, bool ownPathOnDisk, int body);

} // namespace pv::flight
