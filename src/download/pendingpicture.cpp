#include "download/pendingpicture.h"

#include "download/flightregistry.h"

#include <atomic>
#include <unistd.h>

namespace pv {

namespace {
std::atomic<bool> unnamedAllowed{true};
} // namespace

void removePendingPictures() {
    flight::Registry& r = flight::registry();
    std::unique_lock lock(r.mutex);
    r.closed = true; // nothing new starts
    r.idle.wait(lock, [&r] { return r.busy == 0; });
    // Unnamed bodies have nothing on disk: they vanish with their descriptors, at the
    // latest when the process ends.
    for (const auto& [id, files] : r.inFlight) {
        if (!files.temporary.empty())
            ::unlink(files.temporary.c_str());
        if (!files.reserved.empty())
            ::unlink(files.reserved.c_str());
    }
    r.inFlight.clear();
    r.names.clear();
}

void acceptPendingPictures() {
    flight::Registry& r = flight::registry();
    std::lock_guard lock(r.mutex);
    r.closed = false;
}

std::size_t pendingPictureCount() {
    flight::Registry& r = flight::registry();
    std::lock_guard lock(r.mutex);
    return r.inFlight.size();
}

void setUnnamedPictureFiles(bool allowed) {
    unnamedAllowed = allowed;
}

bool unnamedPictureFiles() {
    return unnamedAllowed;
}

} // namespace pv
